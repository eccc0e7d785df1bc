/*
 * Masks a Corsair reply for the diagnostic report. It keeps only the leading bytes the Void Elite
 * or Bragi decoder reads, zeroes the rest, and keeps the reply's length.
 */
#include <algorithm>

#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/adapters/corsair/DiagnosticPrivacyCorsair.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace P = Adapters::CorsairProtocol;

std::vector<std::uint8_t> CorsairReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    const auto* model = P::Find(endpoint.ProductId);
    // Unknown product ids and empty replies come back as all zeros of the reply's length.
    if (!model || reply.empty()) return result;
    std::size_t kept = 0;
    if (model->Protocol == Adapters::CorsairProtocolKind::VoidElite && P::TryDecodeVoidElite(reply)) {
        kept = 5;
    } else {
        // Up to the 16-bit value, report id 0 of a 65-byte reply included.
        const std::uint8_t index = model->Connection == DeviceConnection::UsbCable ? 0 : 1;
        // Seven bytes reach the end of the value in the longest accepted shape: report id 0, then
        // 01 index 02 00, then the two value bytes.
        if (P::TryDecodeBragiValue(reply, index)) kept = 7;
    }
    std::copy_n(reply.begin(), std::min(kept, reply.size()), result.begin());
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
