/*
 * Simulates a headset receiver's HID collection whose output rule replies with 64-byte frames
 * chosen by product id and by request bytes. Collection describes the endpoint, and the
 * constructor registers Answer as a catch-all output rule. Answer reads the public optional fields
 * at request time, so a test can change or clear them after construction.
 */
#include "tests/support/SimulatedLogitechHeadset.h"

namespace Tovra::Testing {

HidInterface SimulatedLogitechHeadset::Collection(std::string receiverId, std::uint16_t productId) {
    // Only 0x0B1C gets its own usage page, usage and interface number; every other product id
    // shares the 0xFFA0 layout on interface 3.
    const bool astro = productId == 0x0B1C;
    return HidInterface{.ReceiverId = receiverId, .Path = receiverId + "#headset", .VendorId = 0x046D,
                        .ProductId = productId, .UsagePage = static_cast<std::uint16_t>(astro ? 0xFF32 : 0xFFA0),
                        .Usage = static_cast<std::uint16_t>(astro ? 0x0074 : 0x0001), .InputLength = 64,
                        .OutputLength = 64, .FeatureLength = 0,
                        .InterfaceNumber = static_cast<std::uint8_t>(astro ? 8 : 3)};
}

SimulatedLogitechHeadset::SimulatedLogitechHeadset(SimulatedTransport& transport, std::string receiverId,
                                                   std::uint16_t productId)
    : productId_(productId), device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {
    // The rule captures this, so the object must stay at its address for as long as the transport
    // can still call the rule.
    device_->OnOutput("", [this](std::span<const std::uint8_t> request) { return Answer(request); });
}

std::vector<ByteVector> SimulatedLogitechHeadset::Answer(std::span<const std::uint8_t> request) const {
    std::vector<ByteVector> frames;
    // The garbage frame is queued first, even when no answer follows it.
    if (Garbage) frames.push_back(Padded(*Garbage, 64));
    const auto frame = [](ByteVector bytes) {
        bytes.resize(64, 0);
        return bytes;
    };
    const auto level = Level.value_or(0);
    switch (productId_) {
        case 0x0B1C:
            if (Level && request[0] == 0x02) frames.push_back(frame({0x02, 0x0C, 0x09, 0x00, 0x06, 0x0C, level, 0x00, Status}));
            return frames;
        case 0x0B21:
            if (Level && request[0] == 0x50)
                frames.push_back(frame({0x50, 0x23, 0x0B, 0x00, 0x03, 0x10, 0x00, 0x06, 0x00, 0x07, 0x0A, 0x00, level, Status}));
            return frames;
        default: break;
    }
    const ByteVector prefix = productId_ == 0x0AF7 ? ByteVector{0x51} : ByteVector{0x50, 0x23};
    const std::size_t p = prefix.size();
    // For 0x0AF7 this fixed request is matched before the Centurion kinds are checked, and it
    // never falls through to them.
    if (productId_ == 0x0AF7 && request[1] == 0x08 && request[4] == 0x1A) {  // the fixed request
        if (Level) frames.push_back(frame({0x51, 0x0B, 0x00, 0x03, 0x10, 0x00, 0x06, 0x00, 0x04, 0x0A, level, 0x00, Status}));
        return frames;
    }
    // Builds the prefix, then the payload length plus one, then 0x00, then the payload; for 0x0AF7
    // with BridgeIndex 0x02 the bridge answer starts 51 04 00 00 01 02.
    const auto centurion = [&](ByteVector payload) {
        ByteVector bytes = prefix;
        bytes.push_back(static_cast<std::uint8_t>(payload.size() + 1));
        bytes.push_back(0x00);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return frame(bytes);
    };
    // The kind byte sits right after the prefix, at index 1 for 0x0AF7 and at index 2 otherwise;
    // the feature and level answers echo request bytes counted from it.
    const std::uint8_t kind = request[p];
    if (kind == 0x05 && BridgeIndex) frames.push_back(centurion({0x00, 0x01, *BridgeIndex}));
    if (kind == 0x0A && FeatureIndex) frames.push_back(centurion({request[p + 2], 0x10, 0x00, 0x04, 0x00, 0x00, 0x01, *FeatureIndex}));
    if (kind == 0x08 && Level)
        frames.push_back(centurion({request[p + 2], 0x10, 0x00, 0x06, 0x00, request[p + 7], 0x01, level, 0x00, Status}));
    return frames;
}

}  // namespace Tovra::Testing
