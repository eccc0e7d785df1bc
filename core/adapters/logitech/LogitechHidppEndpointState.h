#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/DeviceRecords.h"
#include "core/adapters/logitech/HidppProtocol.h"

// The memory of one Logitech HID++ endpoint that polls and the push listener share: one slot per
// device index and the battery query cached for each. Everything in it is guarded by Lock; the
// adapter's map of endpoint states has a lock of its own, never taken while holding this one.
namespace Tovra::Core::Adapters {

struct LogitechSlotState {
    std::optional<BatteryReading> Last{};          // the last reading stored by a poll or a battery event
    std::optional<DeviceIdentity> SavedIdentity{};  // seen in this slot before the program started
    std::optional<std::string> ModelKey{};          // unit or model key learnt for the device
    std::optional<std::string> QueryKey{};          // key of the cached battery query
    std::int32_t Generation = 0;  // raised on every connection or disconnection report
    std::int32_t Holds = 0;       // 1 once the last online reading was handed out for a silent device
    bool Offline = false;         // the last connection report said disconnected
    bool EventSeen = false;       // a connection report arrived since the last online reading

    bool operator==(const LogitechSlotState&) const = default;
};

class LogitechEndpointState {
public:
    std::mutex Lock;
    // Entry 0 for device index 0xFF (a single device), entries 1..6 for receiver slots.
    std::array<LogitechSlotState, 7> Slots{};
    std::map<std::pair<std::string, std::uint8_t>, BatteryQuery> Queries{};
    // A well-formed reply to a first ping was seen; until then an unverified collection gets no
    // listener. Written by polls, read by listeners when they start.
    std::atomic<bool> Verified{false};

    // Callers hold Lock.
    LogitechSlotState& Slot(std::uint8_t deviceIndex);
    std::optional<BatteryQuery> Query(std::uint8_t deviceIndex);
    void SetQuery(std::uint8_t deviceIndex, std::optional<std::string> key, std::optional<BatteryQuery> query);
};

}  // namespace Tovra::Core::Adapters
