/*
 * Shapes the collection for a product id from its protocol kind, and answers output requests in
 * that protocol from the public fields. Collection starts from page FF42 with 64-byte reports and
 * changes the page, lengths or interface per kind. The constructor records the input length before
 * the collection is moved into the transport, because inputLength_ is declared first, and it sends
 * every output to Answer.
 */
#include "tests/support/SimulatedCorsair.h"

namespace Tovra::Testing {

using Core::HidInterface;
using K = Core::Adapters::CorsairProtocolKind;
namespace CorsairProtocol = Core::Adapters::CorsairProtocol;

HidInterface SimulatedCorsair::Collection(std::string receiverId, std::uint16_t productId) {
    HidInterface c{.ReceiverId = receiverId, .Path = receiverId + "#corsair", .VendorId = CorsairProtocol::VendorId,
                   .ProductId = productId, .UsagePage = 0xFF42, .Usage = 0x0001, .InputLength = 64,
                   .OutputLength = 64, .FeatureLength = 0};
    switch (CorsairProtocol::Find(productId)->Protocol) {
        case K::VoidElite:
            c.UsagePage = 0xFFC5;
            c.InputLength = 32;
            c.OutputLength = 32;
            c.InterfaceNumber = 3;
            break;
        case K::BragiFramed:
            c.InputLength = 65;
            c.OutputLength = 65;
            break;
        case K::Hs80Usb: c.InterfaceNumber = 3; break;
        case K::VoidV2:
            c.UsagePage = 0xFF00;
            c.InterfaceNumber = 4;
            break;
        case K::BragiBare:
        case K::BragiBareSession: break;
    }
    return c;
}

SimulatedCorsair::SimulatedCorsair(SimulatedTransport& transport, HidInterface collection)
    : inputLength_(collection.InputLength.value_or(0)), device_(&transport.AddHid(std::move(collection))) {
    device_->OnOutput("", [this](std::span<const std::uint8_t> request) { return Answer(request); });
}

std::vector<ByteVector> SimulatedCorsair::Answer(std::span<const std::uint8_t> request) {
    const auto frame = [&](ByteVector bytes) {
        // 65-byte input reports carry report id 0 in front.
        if (inputLength_ == 65) bytes.insert(bytes.begin(), 0x00);
        // Pads to the input length: a six-byte reply becomes 64 bytes, or 65 with the 0x00 in
        // front.
        bytes.resize(std::max(bytes.size(), inputLength_), 0);
        return std::vector<ByteVector>{std::move(bytes)};
    };
    if (request.size() >= 2 && request[0] == 0xC9 && request[1] == 0x64) {
        // Tenths 555 gives 55 percent, truncated; a missing level with status 0 still answers with
        // 0 percent, and this reply never gets the leading 0x00.
        const auto percent = static_cast<std::uint8_t>(Tenths.value_or(0) / 10);
        if (!Tenths && VoidEliteStatus != 0) return {};
        auto reply = ByteVector{0x64, 0x00, percent, 0xB1, VoidEliteStatus};
        reply.resize(std::max(reply.size(), inputLength_), 0);
        return {reply};
    }
    // 00 t 02 p (framed), 00 02 t 02 p (bare, 65 bytes) or 02 t 02 p (bare, 64 bytes).
    std::size_t at = request[0] == 0x02 ? 1 : (request[1] == 0x02 ? 2 : 1);
    const auto target = request[at];
    const auto property = request[at + 2];
    if (request[at + 1] != CorsairProtocol::CMD_GetProperty) return {};
    std::optional<int> value;
    if (property == CorsairProtocol::PROP_WakeA || property == CorsairProtocol::PROP_WakeB) {
        ++warmUps_;
        value = 1;
    }
    // warmUps_ counts wake requests over the object's life and is never reset, so after three of
    // them the level is always answered.
    if (property == CorsairProtocol::PROP_BatteryLevel && (!NeedsWarmUp || warmUps_ >= 3)) value = Tenths;
    if (property == CorsairProtocol::PROP_ChargingState) value = ChargingValue;
    if (!value) return {};
    // Little-endian: 550 (0x226) gives lo 0x26 and hi 0x02.
    const auto lo = static_cast<std::uint8_t>(*value & 0xFF);
    const auto hi = static_cast<std::uint8_t>(*value >> 8);
    // The index is the target minus TGT_Cable unless ForceIndex overrides it; the short form drops
    // it only when it is 1.
    const auto index = ForceIndex.value_or(static_cast<std::uint8_t>(target - CorsairProtocol::TGT_Cable));
    if (ShortReceiverForm && index == 1) return frame({0x01, 0x02, 0x00, lo, hi});
    return frame({0x01, index, 0x02, 0x00, lo, hi});
}

}  // namespace Tovra::Testing
