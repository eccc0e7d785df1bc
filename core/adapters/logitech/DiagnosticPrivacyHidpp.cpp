/*
 * Masks a HID++ reply for the diagnostic report. It builds an all-zero copy the size of the reply
 * and copies back only the bytes the decoders read. A reply that does not match its request stays
 * all zeros. An error reply keeps bytes 0 to 5, and a register read keeps only its battery bytes.
 * Root-feature lookups record the announced feature id in the caller's map, so a later reply on
 * that feature index can be cut to the length its feature's decoder reads.
 */
#include <algorithm>

#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/logitech/DiagnosticPrivacyLogitech.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

using Adapters::HidppFeature;
namespace P = Adapters::LogitechHidppProtocol;

namespace {

// How many leading bytes of a feature reply the decoders read (header included).
std::size_t HidppKeptLength(HidppFeature feature, std::uint8_t function) {
    // `function` is the high nibble of request byte 3. A result of 4 keeps no payload, because
    // HidppReply copies bytes 4 to kept-1 only when kept exceeds 4.
    switch (static_cast<std::uint16_t>(feature)) {
        case 0x0003: return 17;  // unit identifier and model ids; the identifier is zeroed again below
        case 0x0005: return function == 1 ? 4 : 5;  // never the name's characters, only its length or type
        case 0x1000:
        case 0x1001:
        case 0x1F20: return 7;
        case 0x1004: return function == 0 ? 6 : 8;
        default: return 4;
    }
}

}  // namespace

std::vector<std::uint8_t> HidppReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                     Adapters::HidppFeatureMap& features) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    // A request shorter than a short report, or a reply that answers something else, leaves the
    // result all zeros.
    if (request.size() < P::ShortLength || !P::Matches(reply, request)) return result;
    if (P::IsErrorReply(reply)) {
        CopyRange(reply, result, 0, 5);
        return result;
    }
    // Bytes 0 to 3 are the header: report id, device index, feature index or sub id, and function
    // with software id.
    CopyRange(reply, result, 0, 3);
    const std::uint8_t device = request[1];
    if (request[0] == P::ShortReportId) {
        if (request[2] != P::SUB_GetShortRegister) return result;
        // These keep the same bytes TryRegisterBattery reads: 4 and 5 for the coarse level, and 4
        // and 6 for the percentage.
        if (request[3] == P::REG_BatteryLevel) CopyRange(reply, result, 4, 5);
        if (request[3] == P::REG_BatteryPercent) {
            CopyRange(reply, result, 4, 4);
            CopyRange(reply, result, 6, 6);
        }
        return result;
    }
    if (request[2] == P::RootFeatureIndex) {
        CopyRange(reply, result, 4, 6);
        // The key is reply index * 256 + device. For example, a lookup of 0x1000 on device 2
        // answered with index 0x06 stores 0x0602 → Battery. A ping is not a lookup, so its reply
        // is not recorded.
        if (!P::IsPing(request) && P::IsFeatureIndex(reply[4]))
            features[(static_cast<std::uint32_t>(reply[4]) << 8) | device] =
                static_cast<HidppFeature>((request[4] << 8) | request[5]);
        return result;
    }
    const auto found = features.find((static_cast<std::uint32_t>(request[2]) << 8) | device);
    // An index with no recorded lookup keeps only the header.
    if (found == features.end()) return result;
    const bool shortReply = reply[0] == P::ShortReportId;
    // The cap is the frame's own length, so a short reply never keeps more than 7 bytes. For
    // example, Unified function 1 keeps 8, which is bytes 4 to 7.
    const auto kept = std::min(HidppKeptLength(found->second, request[3] >> 4), shortReply ? P::ShortLength : P::LongLength);
    if (kept > 4) CopyRange(reply, result, 4, kept - 1);
    if (found->second == HidppFeature::DeviceInfo) {
        // Bytes 5..8 are the unit's serial identifier: only its digest may leave the machine.
        for (std::size_t i = 5; i <= (shortReply ? 6u : 8u) && i < result.size(); ++i) result[i] = 0;
    }
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
