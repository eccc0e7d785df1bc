/*
 * Simulates a headset dongle whose replies follow the protocol kind found in the model table by
 * vendor and product id. Collection and CompanionOf build the HID collections. The constructor
 * adds them to the transport and routes both output writes and feature writes through Answer,
 * which reads the public state fields at the moment each request arrives. For Cloud3S the output
 * handler can also echo the request first or direct answers to the companion. Answer frames are
 * zero-padded up to the main collection's input length.
 */
#include "tests/support/SimulatedHyperXHeadset.h"

#include <stdexcept>

namespace Tovra::Testing {

using Core::ChargingState;
using Core::HidInterface;
using K = Core::Adapters::HyperXProtocolKind;
namespace HyperXHeadsetProtocol = Core::Adapters::HyperXHeadsetProtocol;

namespace {

// Throws std::invalid_argument when the model table has no row of this kind, so Collection throws
// too.
std::uint16_t FirstPidOf(K kind) {
    for (const auto& model : HyperXHeadsetProtocol::Models())
        if (model.Protocol == kind) return model.Pid;
    throw std::invalid_argument("no HyperX model of this kind");
}

// Returns 0 for a pid missing from the table.
std::uint16_t VendorOf(std::uint16_t pid) {
    for (const auto& model : HyperXHeadsetProtocol::Models())
        if (model.Pid == pid) return model.VendorId;
    return 0;
}

// Unknown maps to nullopt, which makes every kind stay silent on its charging request. The
// trailing return covers values outside the listed enumerators.
std::optional<std::uint8_t> StateByte(ChargingState state) {
    switch (state) {
        case ChargingState::NotCharging: return 0;
        case ChargingState::Charging: return 1;
        case ChargingState::Full: return 2;
        case ChargingState::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

HidInterface SimulatedHyperXHeadset::Collection(std::string receiverId, K kind) {
    const auto pid = FirstPidOf(kind);
    HidInterface c{.ReceiverId = receiverId, .Path = receiverId + "#hyperx", .VendorId = VendorOf(pid), .ProductId = pid,
                   .InterfaceNumber = 3};
    // Each call resets FeatureLength to 0, so Cloud3 must set its 64-byte feature length after
    // calling shape.
    const auto shape = [&](std::uint16_t page, std::uint16_t usage, std::uint16_t input, std::uint16_t output) {
        c.UsagePage = page;
        c.Usage = usage;
        c.InputLength = input;
        c.OutputLength = output;
        c.FeatureLength = 0;
    };
    switch (kind) {
        case K::Cloud2Hp: shape(0xFF90, 0x0303, 20, 52); break;
        case K::Cloud2Kingston: shape(0xFF13, 0x0001, 32, 62); break;
        case K::CloudFlight: shape(0xFF53, 0x0303, 32, 20); break;
        case K::CloudAlpha: shape(0xFF43, 0x0202, 31, 31); break;
        case K::Cloud3:
            shape(0xFF13, 0x0001, 64, 64);
            c.FeatureLength = 64;
            break;
        case K::Cloud3S:
            shape(0xFF00, 0x0001, 64, 64);
            c.OutputReportIds = "0C";
            break;
    }
    return c;
}

// The companion keeps the main collection's ids but gets its own path and interface 4. It is
// input-only with no output report ids.
HidInterface SimulatedHyperXHeadset::CompanionOf(const HidInterface& main) {
    auto c = main;
    c.Path = main.ReceiverId + "#hyperx-input";
    c.UsagePage = 0xFF13;
    c.Usage = 0x0002;
    c.InputLength = 32;
    c.OutputLength = 0;
    c.FeatureLength = 0;
    c.InterfaceNumber = 4;
    c.OutputReportIds.reset();
    return c;
}

// Find's result is dereferenced unchecked, so the collection's vendor and product ids must match a
// model row. A collection with no input length gives inputLength_ 0, which turns off padding.
SimulatedHyperXHeadset::SimulatedHyperXHeadset(SimulatedTransport& transport, HidInterface collection)
    : kind_(HyperXHeadsetProtocol::Find(collection.VendorId, collection.ProductId)->Protocol),
      inputLength_(collection.InputLength.value_or(0)) {
    if (kind_ == K::Cloud3S) companion_ = &transport.AddHid(CompanionOf(collection));
    device_ = &transport.AddHid(std::move(collection));
    // To stays null unless AnswerOnCompanion is set. The echo is inserted at the front, ahead of
    // any garbage frame.
    device_->OnOutputTimed("", [this](std::span<const std::uint8_t> request) {
        std::vector<SimulatedHidDevice::TimedFrame> frames;
        for (auto& frame : Answer(request))
            frames.push_back({.Frame = std::move(frame), .To = AnswerOnCompanion ? companion_ : nullptr});
        if (EchoRequest)
            frames.insert(frames.begin(), SimulatedHidDevice::TimedFrame{.Frame = ByteVector(request.begin(), request.end())});
        return frames;
    });
    // Feature writes return Answer directly, so EchoRequest and AnswerOnCompanion do not affect
    // them.
    device_->OnFeatureWriteInput("", [this](std::span<const std::uint8_t> request) { return Answer(request); });
}

std::vector<ByteVector> SimulatedHyperXHeadset::Answer(std::span<const std::uint8_t> request) const {
    std::vector<ByteVector> frames;
    // The garbage frame goes out only together with a real answer. Every silent branch returns an
    // empty vector, which drops it.
    if (Garbage) frames.push_back(Padded(*Garbage, inputLength_));
    const auto reply = [&](ByteVector bytes) {
        // Resizing only grows the frame, so an answer longer than the input length keeps its full
        // size.
        bytes.resize(std::max(bytes.size(), inputLength_), 0);
        frames.push_back(std::move(bytes));
        return frames;
    };
    const auto level = static_cast<std::uint8_t>(Level.value_or(0));
    const auto state = StateByte(Charging);
    switch (kind_) {
        case K::Cloud2Hp:
        case K::Cloud2Kingston: {
            const bool kingston = kind_ == K::Cloud2Kingston;
            // The command byte is read at offset 15 for the Cloud2Kingston kind and at offset 3
            // for Cloud2Hp. A level reply is the head, the command, three zeros and the level.
            const auto command = request[kingston ? 15 : 3];
            const ByteVector head = kingston ? ByteVector{0x0B, 0x5A, 0xBB} : ByteVector{0x06, 0xFF, 0xBB};
            auto bytes = head;
            bytes.push_back(command);
            if (command == HyperXHeadsetProtocol::CMD_Cloud2Level && Level) {
                bytes.insert(bytes.end(), {0x00, 0x00, 0x00, level});
                return reply(bytes);
            }
            if (command == HyperXHeadsetProtocol::CMD_Cloud2Charging && state) {
                bytes.push_back(*state);
                return reply(bytes);
            }
            return {};
        }
        case K::CloudFlight: {
            // Only whether Level is set matters here, not its value. The reply ignores the
            // request, and the voltage is big-endian: 3800 mV gives bytes 0E D8.
            if (!Level && !Off) return {};
            const int mv = Off ? 0 : Millivolts;
            return reply({0x21, 0xFF, 0x05, static_cast<std::uint8_t>(mv >> 8), static_cast<std::uint8_t>(mv)});
        }
        case K::CloudAlpha:
            // The connection byte is 1 when Off and 2 otherwise. AnswersConnection = false makes
            // the connection query go unanswered.
            if (request[2] == HyperXHeadsetProtocol::CMD_AlphaConnection && AnswersConnection) return reply({0x21, 0xBB, 0x03, static_cast<std::uint8_t>(Off ? 1 : 2)});
            if (request[2] == HyperXHeadsetProtocol::CMD_AlphaLevel && Level) return reply({0x21, 0xBB, 0x0B, level});
            if (request[2] == HyperXHeadsetProtocol::CMD_AlphaCharging && state) return reply({0x21, 0xBB, 0x0C, *state});
            return {};
        case K::Cloud3:
            // Off is checked before Level, so an Off headset reports the no-level form even when
            // Level is set.
            if (request[1] == HyperXHeadsetProtocol::CMD_Cloud3Level && Off) return reply({0x66, 0x89, 0x00, 0x00, 0x00});
            if (request[1] == HyperXHeadsetProtocol::CMD_Cloud3Level && Level) return reply({0x66, 0x89, 0x01, 0x00, level});
            if (request[1] == HyperXHeadsetProtocol::CMD_Cloud3Charging && state) return reply({0x66, 0x8A, *state});
            return {};
        case K::Cloud3S: {
            const auto command = request[5];
            std::optional<std::uint8_t> value;
            if (command == HyperXHeadsetProtocol::CMD_Cloud3SLevel && Level) value = level;
            // A charging state of Unknown leaves value empty, so no frame is sent.
            if (command == HyperXHeadsetProtocol::CMD_Cloud3SCharging) value = state;
            if (!value) return {};
            // The short form marks level with 0x01 and charging with 0x0A, while the long form
            // below echoes the command byte itself.
            if (ShortForm)
                return reply({0x0D, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(command == HyperXHeadsetProtocol::CMD_Cloud3SLevel ? 0x01 : 0x0A),
                              *value});
            return reply({0x0C, 0x02, 0x03, 0x01, 0x00, command, *value});
        }
    }
    return {};
}

}  // namespace Tovra::Testing
