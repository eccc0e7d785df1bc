#pragma once
#include <cstdint>

namespace Tovra::Tray {

// The colour class of a device status. Values outside the list are treated like Normal by every
// drawing that reads them.
enum class BatteryTone : std::int32_t { Normal = 0, Warning = 1, Low = 2, Charging = 3, Idle = 4 };

}  // namespace Tovra::Tray
