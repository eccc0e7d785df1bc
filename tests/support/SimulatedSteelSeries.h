#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/adapters/steelseries/SteelSeriesProtocol.h"
#include "tests/support/SimulatedTransport.h"

// A SteelSeries USB receiver with one headset or mouse behind it, answering each model family's
// request in that family's own level encoding (percent, 25 % steps, 5 % steps, the Arctis 9 raw
// scale, eighths). The fields are read at every answer; change them between reads.
namespace Tovra::Testing {

class SimulatedSteelSeries {
public:
    bool Connected = true;  // false: the receiver reports the device off (a Rival 3 then stays silent)
    int Percentage = 50;    // encoded the family's way (steps round down)
    bool Charging = false;
    bool Silent = false;                 // the receiver answers nothing
    bool LeadingZero = false;            // replies keep a 00 report id in front (where the family allows one)
    bool PlainPercent = false;           // Aerox: a plain percentage instead of 5 % steps; Rival 3: the AA layout
    std::optional<int> RightBud;         // GameBuds: the right bud's level when it is in the case-out state
    std::optional<std::string> Garbage;  // a frame (hex) sent before every answer

    // The collection the model's row describes: vendor page, 64-byte reports, the row's interface
    // (3 when any is allowed).
    static Core::HidInterface Collection(std::string receiverId, std::uint16_t productId);

    SimulatedSteelSeries(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedSteelSeries(SimulatedTransport& transport, Core::HidInterface collection);
    SimulatedHidDevice& Device() { return *device_; }

private:
    std::vector<ByteVector> Answer(std::span<const std::uint8_t> request) const;
    ByteVector Reply(std::span<const std::uint8_t> request) const;
    Core::Adapters::SteelSeriesProtocolKind kind_;
    SimulatedHidDevice* device_;
};

}  // namespace Tovra::Testing
