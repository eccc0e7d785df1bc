#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "tests/support/SimulatedTransport.h"

// A HyperX dongle answering in the dialect of its model (HyperXHeadsetProtocol). The fields are
// the headset's state as the dongle reports it; change them between reads.
//
//   SimulatedTransport transport;
//   SimulatedHyperXHeadset cloud3(transport, SimulatedHyperXHeadset::Collection("r", HyperXProtocolKind::Cloud3));
//   cloud3.Level = 55;
//
// Cloud III dongles answer output and feature requests alike. A Cloud III S dongle has a second,
// input-only collection (Companion) on which it may answer instead of its main collection.
namespace Tovra::Testing {

class SimulatedHyperXHeadset {
public:
    std::optional<int> Level = 80;                               // nullopt: silent on the level request
    Core::ChargingState Charging = Core::ChargingState::NotCharging;  // Unknown: silent on the charging request
    bool Off = false;  // Cloud Flight 0 mV, Cloud Alpha "not connected", Cloud III "no level yet"
    int Millivolts = 3800;                // Cloud Flight's voltage while on
    std::optional<std::string> Garbage;   // a frame (hex) sent before every answer
    bool AnswersConnection = true;        // Cloud Alpha: answers the connection query
    bool EchoRequest = false;             // Cloud III S: the request read back before the answer
    bool AnswerOnCompanion = false;       // Cloud III S: the answer arrives on the companion
    bool ShortForm = false;               // Cloud III S: answer in the 0D form

    // The collection the adapter serves for a kind, with the first model row of that kind.
    static Core::HidInterface Collection(std::string receiverId, Core::Adapters::HyperXProtocolKind kind);
    // The Cloud III S dongle's input-only collection beside `main`.
    static Core::HidInterface CompanionOf(const Core::HidInterface& main);

    // Adds `collection` (and, for a Cloud III S model, its companion) to the transport.
    SimulatedHyperXHeadset(SimulatedTransport& transport, Core::HidInterface collection);

    SimulatedHidDevice& Device() { return *device_; }
    SimulatedHidDevice& Companion() { return *companion_; }  // Cloud III S only

private:
    std::vector<ByteVector> Answer(std::span<const std::uint8_t> request) const;
    Core::Adapters::HyperXProtocolKind kind_;
    std::size_t inputLength_;
    SimulatedHidDevice* device_;
    SimulatedHidDevice* companion_ = nullptr;
};

}  // namespace Tovra::Testing
