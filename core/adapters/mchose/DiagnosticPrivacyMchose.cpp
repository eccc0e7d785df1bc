#include "core/adapters/mchose/DiagnosticPrivacyMchose.h"

#include <algorithm>

#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/mchose/MchoseProtocols.h"

// A reply keeps only the bytes its decoder reads; the keyboard's checksum is recomputed over what
// was kept, so the masked frame still decodes.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

std::vector<std::uint8_t> MchoseMouseReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    namespace P = Adapters::MchoseMouseProtocol;
    if (!P::Allows(request)) return result;
    if (P::TryDecode(reply, request[0])) {
        std::fill(result.begin(), result.end(), 0xFF);
        CopyRange(reply, result, 0, 3);
        CopyRange(reply, result, 10, 12);
    } else if (reply.size() >= 2) {
        // Only whether the receiver had nothing new or said something else.
        result[0] = request[0];
        result[1] = P::IsIdleReply(reply) ? 0xF9 : 0xEE;
    }
    return result;
}

std::vector<std::uint8_t> MchoseKbReply(std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    namespace P = Adapters::MchoseKbProtocol;
    if (!P::TryDecodeBattery(reply)) return result;
    CopyAt(reply, result, {0, 1, 5});
    if (reply[5] == 0) result[6] = reply[6];
    result[19] = P::Checksum(std::span<const std::uint8_t>(result).first(19));
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
