#include <algorithm>

#include "core/adapters/hyperx/DiagnosticPrivacyHyperX.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

namespace HyperXHeadsetProtocol = Adapters::HyperXHeadsetProtocol;
using K = Adapters::HyperXProtocolKind;
using Bytes = std::span<const std::uint8_t>;

// How many leading bytes the decoders of a kind read, when one of them takes the reply.
std::size_t KeptLength(K protocol, Bytes reply) {
    const auto any = [&](auto... decoders) { return (decoders(reply).has_value() || ...); };
    switch (protocol) {
        case K::Cloud2Hp: return any(HyperXHeadsetProtocol::TryDecodeCloud2HpLevel, HyperXHeadsetProtocol::TryDecodeCloud2HpCharging) ? 8 : 0;
        case K::Cloud2Kingston: return any(HyperXHeadsetProtocol::TryDecodeCloud2KingstonLevel, HyperXHeadsetProtocol::TryDecodeCloud2KingstonCharging) ? 8 : 0;
        case K::CloudFlight: return any(HyperXHeadsetProtocol::TryDecodeCloudFlight) ? 5 : 0;
        case K::CloudAlpha:
            return any(HyperXHeadsetProtocol::TryDecodeCloudAlphaConnected, HyperXHeadsetProtocol::TryDecodeCloudAlphaLevel, HyperXHeadsetProtocol::TryDecodeCloudAlphaCharging) ? 4
                                                                                                                   : 0;
        case K::Cloud3: return any(HyperXHeadsetProtocol::TryDecodeCloud3Level, HyperXHeadsetProtocol::TryDecodeCloud3Charging) ? 5 : 0;
        case K::Cloud3S: return any(HyperXHeadsetProtocol::TryDecodeCloud3SLevel, HyperXHeadsetProtocol::TryDecodeCloud3SCharging) ? 7 : 0;
    }
    return 0;
}

}  // namespace

std::vector<std::uint8_t> HyperXReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    const auto* model = HyperXHeadsetProtocol::Find(endpoint.VendorId, endpoint.ProductId);
    if (!model || reply.empty()) return result;
    const auto kept = std::min(KeptLength(model->Protocol, reply), reply.size());
    std::copy_n(reply.begin(), kept, result.begin());
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
