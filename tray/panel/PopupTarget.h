#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tovra::Tray {

// What a click or key in the panel asks the application for. The numbers are fixed.
enum class PopupAction : std::int32_t {
    None = 0, Refresh = 1, Settings = 2, Manage = 3, Later = 4, Dismiss = 5, Close = 6, Back = 7, ExpandSetting = 8,
    TrayMode = 9, Threshold = 10, PollInterval = 11, GameSilent = 12, Autostart = 13, AutoUpdate = 14,
    ShowBluetooth = 15, RuntimeEstimate = 16, Diagnostics = 17, Updates = 18, Rename = 19, TrayToggle = 20,
    Visibility = 21, Remove = 22, TaskbarSettings = 23, OpenDiagnostics = 24, CopyAndFeedback = 25,
    ToggleOffline = 26, Redetect = 27, CheckUpdatesAgain = 28, InstallUpdate = 29, OpenReleasePage = 30,
    CancelUpdate = 31, DisplayLocation = 32, TaskbarStyle = 33, TaskbarColor = 34, Theme = 35, GameEntryReminder = 36,
    FullChargeReminder = 37, DeviceThreshold = 38
};

// An action with its int value and, for per-device actions, the device id; compared ordinally.
// The empty target is (None, 0, no id).
struct PopupTarget {
    PopupAction Action = PopupAction::None;
    std::int32_t Value = 0;
    std::optional<std::string> DeviceId{};
    bool operator==(const PopupTarget&) const = default;
};

std::string ToString(const PopupTarget& target);

}  // namespace Tovra::Tray
