/*
 * Formats a popup target as text, with the action as its number and "null" standing for a missing
 * device id.
 */
#include "tray/panel/PopupTarget.h"

namespace Tovra::Tray {

std::string ToString(const PopupTarget& target) {
    return "PopupTarget { Action = " + std::to_string(static_cast<int>(target.Action)) +
           ", Value = " + std::to_string(target.Value) + ", DeviceId = " + target.DeviceId.value_or("null") + " }";
}

}  // namespace Tovra::Tray
