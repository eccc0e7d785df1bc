#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/SimulatedTransport.h"

// A Logitech or ASTRO headset receiver speaking 64-byte vendor reports: the Centurion bridge
// (G PRO X 2 LIGHTSPEED 0AF7, G522 0B18) or one fixed battery request (ASTRO A50 Gen 5 0B1C,
// G325 0B21). Each field is what the receiver answers; clear one to make that step silent.
namespace Tovra::Testing {

class SimulatedLogitechHeadset {
public:
    std::optional<std::uint8_t> BridgeIndex = 0x02;   // kind 0 answer
    std::optional<std::uint8_t> FeatureIndex = 0x0B;  // kind 1 answer (0: the headset has no 0x0104)
    std::optional<std::uint8_t> Level = 0x50;         // battery answer (Centurion and fixed)
    std::uint8_t Status = 0x00;                       // Centurion status byte, or the fixed charging byte
    std::optional<std::string> Garbage;               // a frame (hex) sent before every answer

    static HidInterface Collection(std::string receiverId, std::uint16_t productId);

    SimulatedLogitechHeadset(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedHidDevice& Device() { return *device_; }

private:
    std::vector<ByteVector> Answer(std::span<const std::uint8_t> request) const;
    std::uint16_t productId_;
    SimulatedHidDevice* device_;
};

}  // namespace Tovra::Testing
