#include "core/adapters/logitech/LogitechHeadsetProtocol.h"
#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/logitech/DiagnosticPrivacyLogitech.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace L = Adapters::LogitechHeadsetProtocol;

std::vector<std::uint8_t> LogitechHeadsetReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                               std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    if (!endpoint.ProductId) return result;
    const std::uint16_t product = *endpoint.ProductId;
    if (L::TryFixedBattery(reply, product)) {
        if (product == 0x0B1C) {
            CopyRange(reply, result, 0, 6);
            CopyRange(reply, result, 8, 8);
        } else if (product == 0x0B21) {
            CopyRange(reply, result, 0, 10);
            CopyRange(reply, result, 12, 13);
        } else {
            CopyRange(reply, result, 0, 10);
            CopyRange(reply, result, 12, 12);
        }
        return result;
    }
    if ((product != 0x0AF7 && product != 0x0B18) || request.size() != L::FrameLength) return result;
    // The Centurion prefix is one byte (0x0AF7) or two (0x0B18); the request kind follows it.
    const std::size_t o = product == 0x0AF7 ? 1 : 2;
    const int kind = request[o] == 0x05 ? L::KindBridge
                     : request[o] == 0x08 ? L::KindRead
                     : request[o] == 0x0A ? L::KindFeatureIndex
                                          : -1;
    if (kind < 0) return result;
    const auto payload = L::TryCenturion(reply, product, kind, request[o + 2], kind == L::KindRead ? request[o + 7] : 0);
    if (!payload || payload->empty()) return result;
    // The payload is the tail of the frame's declared length; the reply's own length byte places it,
    // so the end is checked before anything is copied.
    const std::size_t end = o + 1 + reply[o];
    if (end < payload->size()) return result;
    const std::size_t start = end - payload->size();
    const std::size_t kept = kind == L::KindRead ? 3 : 1;
    CopyRange(reply, result, 0, start + kept - 1);
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
