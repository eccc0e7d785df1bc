#pragma once
#include <optional>

#include "core/Enums.h"

// When a low-battery or full-charge reminder has run its course. A reminder key lives for one
// discharge or one charge: removing it early lets the next reading create it again (and wipes a
// reminder the user dismissed), so these rules wait for a clear sign that the episode is over.
namespace Tovra::Tray::ReminderRules {

// Levels jitter by a point or two between readings (more when estimated from the voltage), so a
// reading of 15, 16, 15 at threshold 15 is still one discharge. It ends when the device charges
// or its level is more than this many points above the threshold.
inline constexpr int LowBatteryClearMargin = 5;

// A charger keeps a full battery topped up: 100 Charging, 100 NotCharging, 99 Charging, ... is
// still one charge. It ends when the level falls below this, which a device only does once it
// is off the charger and in use (or drained and charging anew); a device that reports no level
// ends it by reporting NotCharging.
inline constexpr int FullChargeClearBelow = 95;

inline bool EndsDischarge(std::optional<int> percentage, bool chargingOrFull, int threshold) {
    return chargingOrFull || (percentage && *percentage > threshold + LowBatteryClearMargin);
}

inline bool EndsCharge(std::optional<int> percentage, Core::ChargingState charging) {
    if (!percentage) return charging == Core::ChargingState::NotCharging;
    return *percentage < FullChargeClearBelow;
}

}  // namespace Tovra::Tray::ReminderRules
