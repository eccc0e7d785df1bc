#pragma once
#include <optional>
#include <vector>

#include "core/DeviceRecords.h"

// What the tray model hands to the diagnostic report about the devices it has known. Captured on
// the UI thread and read on a worker, so these are plain values.
namespace Tovra::Core::Diagnostics {

struct DiagnosticReadingSample {
    DateTimeOffset At{};
    std::int32_t Percentage = 0;  // 0..100
    bool IsEstimated = false;
    ChargingState Charging = ChargingState::Unknown;

    bool operator==(const DiagnosticReadingSample&) const = default;
};

struct DiagnosticDeviceHistory {
    DeviceIdentity Device{};
    DateTimeOffset FirstSeen{};
    std::optional<DateTimeOffset> LastOnline{};  // none when never online
    SharedList<DiagnosticReadingSample> RecentReadings{};  // oldest first; the tray passes at most 5

    bool operator==(const DiagnosticDeviceHistory&) const = default;
};

std::string ToString(const DiagnosticReadingSample& value);
std::string ToString(const DiagnosticDeviceHistory& value);

}  // namespace Tovra::Core::Diagnostics
