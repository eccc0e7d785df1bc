#pragma once
#include <optional>
#include <string>

#include "tray/panel/PopupTarget.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

class TrayModel;

// A settings change a panel command asks for, to be handed to TryChangeSettings.
struct SettingsChange {
    TraySettings Settings{};
    std::optional<std::string> RemovedDevice{};
    bool operator==(const SettingsChange&) const = default;
};

namespace SettingsCommands {
// The change behind a switch (game silence, autostart, automatic updates, Bluetooth devices,
// run-time estimate) or a per-device command (tray inclusion, visibility, removal, threshold),
// made from the current settings. None for every other action, for a per-device action without a
// device id or for a device the model no longer has, and for removing a device that may not be
// removed (one that is not offline).
std::optional<SettingsChange> For(const PopupTarget& target, const TrayModel& model);
}  // namespace SettingsCommands

}  // namespace Tovra::Tray
