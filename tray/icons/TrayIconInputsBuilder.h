#pragma once
#include "tray/icons/TrayIconPlan.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

// What the notification-area icons show for the model right now: each tray device with its
// appearance (at its own low-battery threshold) and tooltip, whether one lowest-battery icon
// replaces them, the combined tooltip, and the look of the icon shown while no device is known.
TrayIconInputs BuildTrayIconInputs(const TrayModel& model, bool darkTaskbar);

}  // namespace Tovra::Tray
