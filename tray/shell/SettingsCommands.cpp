/*
 * Turns a panel command into a settings change built from a copy of the model's current settings.
 * Global switches flip one field. Per-device commands are first checked against the model and then
 * delegated to model or settings helpers.
 */
#include "tray/shell/SettingsCommands.h"

#include "tray/model/TrayModel.h"

namespace Tovra::Tray::SettingsCommands {

std::optional<SettingsChange> For(const PopupTarget& target, const TrayModel& model) {
    TraySettings next = model.Settings();
    switch (target.Action) {
    case PopupAction::GameSilent:
        next.GameSilent = !next.GameSilent;
        return SettingsChange{ next };
    case PopupAction::Autostart:
        next.StartWithWindows = !next.StartWithWindows;
        return SettingsChange{ next };
    case PopupAction::AutoUpdate:
        // Flips the effective value that AutoUpdateEnabled reports, not the stored field, so the
        // result is the opposite of the state in effect.
        next.AutoCheckUpdates = !next.AutoUpdateEnabled();
        return SettingsChange{ next };
    case PopupAction::ShowBluetooth:
        next.ShowBluetoothDevices = !next.ShowBluetoothDevices;
        return SettingsChange{ next };
    case PopupAction::RuntimeEstimate:
        next.ShowRuntimeEstimate = !next.ShowRuntimeEstimate;
        return SettingsChange{ next };
    default:
        break;
    }
    // A control drawn before its device went (removed, or forgotten by a poll) writes nothing for it.
    if (!target.DeviceId || model.Find(*target.DeviceId) == nullptr) return std::nullopt;
    const std::string& id = *target.DeviceId;
    switch (target.Action) {
    case PopupAction::TrayToggle:
        return SettingsChange{ model.ToggleTrayDevice(id) };
    case PopupAction::Visibility:
        return SettingsChange{ model.ToggleVisibility(id) };
    case PopupAction::Remove:
        if (!model.CanRemove(id)) return std::nullopt;
        // Removal also carries the id as RemovedDevice, next to the settings without that device.
        return SettingsChange{ next.WithoutDevice(id), id };
    case PopupAction::DeviceThreshold:
        return SettingsChange{ next.CycleDeviceThreshold(id) };
    default:
        return std::nullopt;
    }
}

}  // namespace Tovra::Tray::SettingsCommands
