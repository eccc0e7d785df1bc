/*
 * Masks a HyperX reply for the diagnostic report. The model is looked up by the endpoint's vendor
 * and product id. When one of its protocol's decoders accepts the reply, the leading bytes those
 * decoders read are kept. Everything else is zeroed, and an unknown model or an empty reply gives
 * all zeros.
 */
#include <algorithm>

#include "core/adapters/hyperx/DiagnosticPrivacyHyperX.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

namespace P = Adapters::HyperXHeadsetProtocol;
using K = Adapters::HyperXProtocolKind;
using Bytes = std::span<const std::uint8_t>;

// How many leading bytes the decoders of a kind read, when one of them takes the reply.
std::size_t KeptLength(K protocol, Bytes reply) {
    // Folds over the decoders with ||, so evaluation stops at the first decoder that accepts the
    // reply.
    const auto any = [&](auto... decoders) { return (decoders(reply).has_value() || ...); };
    switch (protocol) {
        case K::Cloud2Hp: return any(P::TryDecodeCloud2HpLevel, P::TryDecodeCloud2HpCharging) ? 8 : 0;
        case K::Cloud2Kingston: return any(P::TryDecodeCloud2KingstonLevel, P::TryDecodeCloud2KingstonCharging) ? 8 : 0;
        case K::CloudFlight: return any(P::TryDecodeCloudFlight) ? 5 : 0;
        case K::CloudAlpha:
            return any(P::TryDecodeCloudAlphaConnected, P::TryDecodeCloudAlphaLevel, P::TryDecodeCloudAlphaCharging) ? 4
                                                                                                                   : 0;
        case K::Cloud3: return any(P::TryDecodeCloud3Level, P::TryDecodeCloud3Charging) ? 5 : 0;
        case K::Cloud3S: return any(P::TryDecodeCloud3SLevel, P::TryDecodeCloud3SCharging) ? 7 : 0;
    }
    // Reached only for a protocol value outside the listed enumerators, so nothing is kept.
    return 0;
}

}  // namespace

std::vector<std::uint8_t> HyperXReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    const auto* model = P::Find(endpoint.VendorId, endpoint.ProductId);
    if (!model || reply.empty()) return result;
    // A 64-byte reply accepted on Cloud3S keeps 7 bytes followed by 57 zeros. The min stops a
    // reply shorter than the kept length from being read past its end.
    const auto kept = std::min(KeptLength(model->Protocol, reply), reply.size());
    std::copy_n(reply.begin(), kept, result.begin());
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
