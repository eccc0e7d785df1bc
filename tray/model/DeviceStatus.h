#pragma once
#include <optional>
#include <string>

#include "core/DeviceRecords.h"
#include "tray/records/TraySettings.h"
#include "tray/records/TrayState.h"

namespace Tovra::Tray {

// One device's current status as every view shows it. The computed members are not stored and
// take no part in equality.
struct DeviceStatus {
    Core::DeviceIdentity Device{};
    Core::LinkState Link = Core::LinkState::Unknown;
    Core::ReadIssue Issue = Core::ReadIssue::None;  // of the last applied reading or presence change
    Core::ChargingState Charging = Core::ChargingState::Unknown;
    std::optional<SavedBattery> Last{};  // the last valid reading kept for the device
    bool Fresh = false;                  // Last was read while Online and has not expired
    bool PendingRefresh = false;         // woke from sleep; a re-read was asked for
    bool ChargeStatusOnly = false;       // a charging state arrived without a level

    std::optional<int> Percentage() const noexcept;
    bool IsCharging() const noexcept;
    bool IsFull() const noexcept;
    bool IsOnline() const noexcept { return Link == Core::LinkState::Online; }
    bool IsActive() const noexcept { return Link == Core::LinkState::Online || Link == Core::LinkState::Asleep; }

    bool operator==(const DeviceStatus&) const = default;
};

std::string ToString(const DeviceStatus& value);

enum class RuntimeEstimateKind : std::int32_t { None = 0, Estimating = 1, Ready = 2 };

// A run time, or a time to full when IsChargeTime. The all-zero value means nothing to show.
struct RuntimeEstimate {
    RuntimeEstimateKind Kind = RuntimeEstimateKind::None;
    double Hours = 0;
    bool HasDays = false;
    double Days = 0;
    bool IsChargeTime = false;

    static constexpr RuntimeEstimate Estimating() { return {RuntimeEstimateKind::Estimating, 0, false, 0, false}; }
    static constexpr RuntimeEstimate ChargeEstimating() { return {RuntimeEstimateKind::Estimating, 0, false, 0, true}; }
    bool operator==(const RuntimeEstimate&) const = default;
};

}  // namespace Tovra::Tray
