#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimulatedTransport.h"

// ASUS ROG devices as their collections answer battery queries: a keyboard and a mouse (output
// reports, 12 01 / 12 07), the ROG Strix Go 2.4 headset (feature report FF) and an OMNI receiver
// with a paired mouse and keyboard. Fields are read at every answer; change them between reads.
namespace Tovra::Testing {

// Keyboard on its receiver or cable: interface 1, vendor page 0xFF00, usage 1, 65-byte reports.
class SimulatedAsusKeyboard {
public:
    std::optional<int> Level = 80;  // nullopt: the keyboard answers FF AA (standby)
    bool Charging = false;
    bool LateLayout = false;       // the level 10 places after the command byte instead of 5
    bool WithoutReportId = false;  // the reply arrives without its leading 00
    bool Silent = false;

    static Core::HidInterface Collection(std::string receiverId, std::uint16_t productId);
    SimulatedAsusKeyboard(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedHidDevice& Device() { return *device_; }

private:
    SimulatedHidDevice* device_;
};

// Mouse on its receiver or cable, on the collection its model row names; the value is in the
// mouse's own scale (a percentage, or a step 0 to 4).
class SimulatedAsusMouse {
public:
    std::optional<int> Value = 80;  // nullopt: an all-zero reply after the report id (asleep)
    bool Charging = false;
    bool Silent = false;

    static Core::HidInterface Collection(std::string receiverId, std::uint16_t productId);
    SimulatedAsusMouse(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedHidDevice& Device() { return *device_; }

private:
    SimulatedHidDevice* device_;
};

// The Strix Go 2.4 receiver (18D6) or cable (18D7): a 64-byte feature report FF.
class SimulatedAsusHeadset {
public:
    static Core::HidInterface Collection(std::string receiverId, std::uint16_t productId);
    // A battery frame (hex): 1B, the charging byte at +8 (0A when charging), millivolts
    // little-endian at +10; with or without the leading FF report id.
    static std::string Frame(int millivolts, bool chargeFlag, bool withReportId = true);

    SimulatedAsusHeadset(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    // What a get-feature returns after the battery query was written; the frame must begin with FF.
    void Answers(const std::string& frame);
    // What a get-feature returns without a query before it (also after one when Answers was not called).
    void Idle(const std::string& frame);
    SimulatedHidDevice& Device() { return *device_; }

private:
    SimulatedHidDevice* device_;
};

// An OMNI receiver (0B05:1ACE, interface 2): control 0xFF02 (report 1), mouse 0xFF01 (report 3),
// keyboard 0xFF00 (report 2), each 64-byte reports.
class SimulatedAsusOmni {
public:
    std::vector<std::uint16_t> Paired{0x1B65, 0x1A85};  // product ids in the pair list
    bool PairListSilent = false;
    std::optional<int> MouseLevel = 70;  // nullopt: silent; 0 with no charging flag is standby
    bool MouseCharging = false;
    std::optional<int> KeyboardLevel = 90;  // nullopt: silent
    bool KeyboardCharging = false;
    bool KeyboardLateLayout = false;  // the level at byte 11 (the Byte11 firmware)

    static Core::HidInterface Collection(std::string receiverId, std::uint16_t usagePage);
    // The receiver with the collections of the given usage pages, in that order.
    SimulatedAsusOmni(SimulatedTransport& transport, std::string receiverId,
                      std::vector<std::uint16_t> usagePages = {0xFF02, 0xFF01, 0xFF00});
    std::vector<Core::HidInterface> Collections() const { return collections_; }
    SimulatedHidDevice* Device(std::uint16_t usagePage);

private:
    std::vector<Core::HidInterface> collections_;
    std::vector<std::pair<std::uint16_t, SimulatedHidDevice*>> devices_;
};

}  // namespace Tovra::Testing
