/*
 * Simulates a SteelSeries receiver. Every output report written to the device is answered from the
 * simulator's public fields, in the encoding of the protocol kind that the product id's model row
 * names. The constructor adds the device to the transport and registers a catch-all output rule on
 * it. Each write then goes to Answer, which asks Reply for at most one frame and wraps it with the
 * optional garbage frame and the optional 00 report id. The fields are read at every write, so a
 * test can change them between reads.
 */
#include "tests/support/SimulatedSteelSeries.h"

#include <stdexcept>

namespace Tovra::Testing {

using Kind = Core::Adapters::SteelSeriesProtocolKind;

namespace {

// Unknown product ids throw, so neither Collection nor the constructor can build a device that has
// no protocol kind.
const Core::Adapters::SteelSeriesModel& ModelOf(std::optional<std::uint16_t> productId) {
    const auto* model = Core::Adapters::SteelSeriesProtocol::Find(productId);
    if (!model) throw std::invalid_argument("no SteelSeries model for this product id");
    return *model;
}

// Keeps only the low eight bits; Percentage values outside 0..255 wrap.
std::uint8_t Byte(int value) {
    return static_cast<std::uint8_t>(value);
}

// Matches the first two request bytes only; a request shorter than two bytes never matches.
bool Is(std::span<const std::uint8_t> request, std::uint8_t b0, std::uint8_t b1) {
    return request.size() >= 2 && request[0] == b0 && request[1] == b1;
}

}  // namespace

// The path is derived only from the receiver id, so a second simulator on the same receiver id
// gets the same path, and AddHid replaces the first device.
Core::HidInterface SimulatedSteelSeries::Collection(std::string receiverId, std::uint16_t productId) {
    const auto& model = ModelOf(productId);
    return Core::HidInterface{.ReceiverId = receiverId,
                              .Path = receiverId + "#steelseries",
                              .VendorId = 0x1038,
                              .ProductId = productId,
                              .UsagePage = model.UsagePage.value_or(0xFF00),
                              .Usage = model.Usage.value_or(0x0001),
                              .InputLength = 64,
                              .OutputLength = 64,
                              .FeatureLength = 0,
                              .InterfaceNumber = model.Interfaces.empty() ? std::uint8_t{3} : model.Interfaces.front()};
}

SimulatedSteelSeries::SimulatedSteelSeries(SimulatedTransport& transport, std::string receiverId,
                                           std::uint16_t productId)
    : SimulatedSteelSeries(transport, Collection(std::move(receiverId), productId)) {}

// The catch-all rule captures `this`, so the simulator must stay at its address for as long as the
// device can receive writes.
SimulatedSteelSeries::SimulatedSteelSeries(SimulatedTransport& transport, Core::HidInterface collection)
    : kind_(ModelOf(collection.ProductId).Protocol), device_(&transport.AddHid(std::move(collection))) {
    device_->OnOutput("", [this](std::span<const std::uint8_t> request) { return Answer(request); });
}

// Silent suppresses even the garbage frame. The garbage frame is still sent when Reply has nothing
// for the request. LeadingZero leaves replies that start with 06 untouched; otherwise Nova 7's B0
// 03 32 03 becomes 00 B0 03 32 03.
std::vector<ByteVector> SimulatedSteelSeries::Answer(std::span<const std::uint8_t> request) const {
    std::vector<ByteVector> frames;
    if (Silent) return frames;
    if (Garbage) frames.push_back(Bytes(*Garbage));
    auto reply = Reply(request);
    if (reply.empty()) return frames;
    if (LeadingZero && reply[0] != 0x06) reply.insert(reply.begin(), 0x00);
    frames.push_back(std::move(reply));
    return frames;
}

// `step` is in 25 % units and rounds down: 50 gives 2, and 99 gives 3. An unrecognized request
// returns an empty reply, which Answer does not queue.
ByteVector SimulatedSteelSeries::Reply(std::span<const std::uint8_t> request) const {
    const auto level = Byte(Percentage);
    const auto step = Byte(Percentage / 25);
    switch (kind_) {
        case Kind::Nova7:
            if (!Is(request, 0x00, 0xB0)) return {};
            return Connected ? ByteVector{0xB0, 0x03, level, Byte(Charging ? 0x01 : 0x03)}
                             : ByteVector{0xB0, 0x01, 0x00, 0x00};
        case Kind::Nova7Discrete:
            if (!Is(request, 0x00, 0xB0)) return {};
            return Connected ? ByteVector{0xB0, 0x03, step, Byte(Charging ? 0x02 : 0x03)}
                             : ByteVector{0xB0, 0x03, 0x00, 0x00};
        case Kind::Nova5:
            if (!Is(request, 0x00, 0xB0)) return {};
            return Connected ? ByteVector{0xB0, 0x03, 0x00, level, Byte(Charging ? 1 : 0)}
                             : ByteVector{0xB0, 0x02, 0x00, 0x00, 0x00};
        case Kind::Arctis7Plus:
            if (!Is(request, 0x00, 0xB0)) return {};
            return Connected ? ByteVector{0xB0, 0x03, step, Byte(Charging ? 1 : 0)}
                             : ByteVector{0xB0, 0x01, 0x00, 0x00};
        // The left status follows Connected. The right status is 03 whenever RightBud holds a
        // value, and its level then goes in the last byte, otherwise 0.
        case Kind::GameBuds: {
            if (!Is(request, 0x00, 0xB0)) return {};
            const std::uint8_t left = Connected ? 0x03 : 0x01;
            const std::uint8_t right = RightBud ? 0x03 : 0x01;
            return ByteVector{0xB0, 0x00, 0x00, left, right, level, Byte(RightBud.value_or(0))};
        }
        case Kind::Arctis1:
            if (!Is(request, 0x06, 0x12)) return {};
            return Connected ? ByteVector{0x06, 0x12, 0x00, level} : ByteVector{0x06, 0x12, 0x01, 0x00};
        case Kind::Arctis7:
        case Kind::Arctis7_2018:
            // These models use two queries: 06 14 returns the link status, and 06 18 returns the
            // plain percentage, or 0 when the device is off.
            if (Is(request, 0x06, 0x14)) return ByteVector{0x06, 0x14, Byte(Connected ? 0x03 : 0x01), 0x00};
            if (!Is(request, 0x06, 0x18)) return {};
            return ByteVector{0x06, 0x18, Byte(Connected ? Percentage : 0), 0x00};
        case Kind::Arctis9:
            // Example: 50 % gives 100 + 2700 / 100 = 127.
            if (!Is(request, 0x00, 0x20)) return {};
            // The base station counts from 100 (empty) to 154 (full).
            return Connected ? ByteVector{0xAA, 0x01, 0x00, Byte(100 + Percentage * 54 / 100), Byte(Charging ? 1 : 0)}
                             : ByteVector{0x55, 0x00, 0x00, 0x00, 0x00};
        case Kind::ArctisProWireless:
            // Each of these replies is a single byte: the status (04 connected, 02 off) or the 25
            // % step.
            if (Is(request, 0x41, 0xAA)) return ByteVector{Byte(Connected ? 0x04 : 0x02)};
            if (Is(request, 0x40, 0xAA)) return ByteVector{step};
            return {};
        case Kind::NovaProWireless: {
            if (!Is(request, 0x06, 0xB0)) return {};
            ByteVector reply(16, 0);
            reply[0] = 0x06;
            reply[1] = 0xB0;
            // Eighths rounded down: 50 % gives 4. Byte 15 carries 1 for off, 2 for charging, and 8
            // otherwise.
            reply[6] = Byte(Percentage * 8 / 100);
            reply[15] = Byte(!Connected ? 1 : Charging ? 2 : 8);
            return reply;
        }
        case Kind::AeroxMouse: {
            if (!Is(request, 0x00, 0xD2)) return {};
            if (!Connected) return ByteVector{0xD2, 0x00};
            // The 5 % step is offset by one: 50 % gives 11, and charging sets bit 7, giving 0x8B.
            const int value = PlainPercent ? Percentage : Percentage / 5 + 1;
            return ByteVector{0xD2, Byte(value | (Charging ? 0x80 : 0x00))};
        }
        case Kind::Rival3Mouse:
            // A Rival 3 answers only 00 AA 01 while connected; otherwise it queues nothing.
            if (!Connected || request.size() < 3 || !Is(request, 0x00, 0xAA) || request[2] != 0x01) return {};
            if (PlainPercent) return ByteVector{0xAA, level, 0x00, Byte(Charging ? 1 : 0)};
            return ByteVector{level, 0x00, Byte(Charging ? 1 : 0)};
    }
    return {};
}

}  // namespace Tovra::Testing
