#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/adapters/corsair/CorsairProtocol.h"
#include "tests/support/SimulatedTransport.h"

// A Corsair receiver or cable-connected device answering in the protocol of its model row
// (CorsairProtocol): the Void Elite status query, or Bragi get-property requests in any of the
// three framings. The fields are the device's state; change them between reads.
namespace Tovra::Testing {

class SimulatedCorsair {
public:
    std::optional<int> Tenths = 550;        // battery level in tenths of a percent; nullopt: silent
    std::optional<int> ChargingValue = 2;   // property 0x10 (1 charging, 2 not); nullopt: silent
    std::uint8_t VoidEliteStatus = 1;       // byte 4 of the Void Elite reply: 0 off, 4 and 5 charging
    bool NeedsWarmUp = false;               // the level is answered only after the three warm-up requests
    bool ShortReceiverForm = false;         // receiver replies as 01 02 00 lo hi (no index byte)
    std::optional<std::uint8_t> ForceIndex; // the index byte replies carry, whatever was asked

    // The vendor collection the adapter serves for a product id of the table.
    static Core::HidInterface Collection(std::string receiverId, std::uint16_t productId);

    SimulatedCorsair(SimulatedTransport& transport, Core::HidInterface collection);
    SimulatedHidDevice& Device() { return *device_; }

private:
    std::vector<ByteVector> Answer(std::span<const std::uint8_t> request);
    std::size_t inputLength_;
    int warmUps_ = 0;
    SimulatedHidDevice* device_;
};

}  // namespace Tovra::Testing
