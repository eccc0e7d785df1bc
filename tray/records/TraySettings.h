#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/records/StringMap.h"

namespace Tovra::Tray {

// The numbers are saved in "config.json" when a value has no member name: never renumber.
enum class TrayDisplayLocation : std::int32_t { Taskbar = 0, TrayIcons = 1 };
enum class TaskbarStripStyle : std::int32_t { Auto = 0, Frameless = 1, Capsule = 2, Badges = 3, Meter = 4 };
enum class TaskbarStripColorScheme : std::int32_t {
    Auto = 0, Light = 1, Dark = 2, HighContrast = 3, Monochrome = 4, IceBlue = 5, Sakura = 6, Amber = 7, NeonGreen = 8
};
enum class ThemeMode : std::int32_t { Auto = 0, Light = 1, Dark = 2 };
// LegacyPerDevice is what older versions wrote; it is read and always normalised to Custom.
enum class TrayDisplayMode : std::int32_t { Custom = 0, LowestBattery = 1, LegacyPerDevice = 2 };

// The user's settings: the content of "config.json". A value record: every operation returns a
// copy (equal to the source when nothing changed). Records read from the file may hold any enum
// number, any integers and exact-compare maps; Normalize() repairs all of that, and the rest of
// the program only sees normalised records, whose two maps compare device ids ignoring case.
struct TraySettings {
    static constexpr std::array<int, 3> PollChoices{30, 60, 120};
    static constexpr std::array<int, 5> ThresholdChoices{5, 10, 15, 20, 30};

    TrayDisplayLocation DisplayLocation = TrayDisplayLocation::Taskbar;
    TaskbarStripStyle TaskbarStyle = TaskbarStripStyle::Auto;
    TaskbarStripColorScheme TaskbarColor = TaskbarStripColorScheme::Auto;
    ThemeMode Theme = ThemeMode::Auto;
    TrayDisplayMode TrayMode = TrayDisplayMode::Custom;
    std::int32_t LowBatteryThreshold = 15;  // percent
    std::int32_t PollSeconds = 60;
    std::int32_t GamePollSeconds = 300;
    bool GameSilent = true;
    bool ShowBluetoothDevices = true;
    bool StartWithWindows = true;
    std::optional<bool> AutoCheckUpdates{};  // none means on
    std::optional<bool> WelcomeShown{};      // only an explicit false shows the first-use guide
    bool ShowRuntimeEstimate = false;
    bool FullChargeReminder = false;
    std::optional<bool> GameEntryReminder{};  // none means on
    StringMap<std::int32_t> DeviceThresholds{KeyComparison::IgnoreCase};
    std::vector<std::string> GameProcessNames{};  // without ".exe"
    StringMap<std::string> DeviceAliases{KeyComparison::IgnoreCase};
    std::vector<std::string> HiddenDeviceIds{};
    std::vector<std::string> TrayExcludedDeviceIds{};

    bool AutoUpdateEnabled() const noexcept { return AutoCheckUpdates.value_or(true); }
    bool GameEntryReminderEnabled() const noexcept { return GameEntryReminder.value_or(true); }

    // The device's own low-battery threshold, else the general one.
    std::int32_t ThresholdFor(std::string_view deviceId) const;
    // No entry -> 5 -> 10 -> 15 -> 20 -> 30 -> no entry; a value that is no choice is removed.
    TraySettings CycleDeviceThreshold(std::string_view deviceId) const;
    bool IsInTray(std::string_view deviceId) const;
    TraySettings ToggleTrayDevice(std::string_view deviceId) const;
    // Sets the cleaned alias, or removes it when the cleaned text is empty.
    TraySettings WithAlias(std::string_view deviceId, std::string_view alias) const;
    // Forgets every per-device choice made for the id.
    TraySettings WithoutDevice(std::string_view deviceId) const;
    TraySettings Normalize() const;

    // White space collapsed to single spaces, control and invisible formatting characters removed,
    // at most 64 user-perceived characters. Invalid UTF-8 becomes U+FFFD.
    static std::string CleanAlias(std::string_view alias);

    bool operator==(const TraySettings&) const = default;
};

std::string_view ToString(TrayDisplayLocation value);
std::string_view ToString(TaskbarStripStyle value);
std::string_view ToString(TaskbarStripColorScheme value);
std::string_view ToString(ThemeMode value);
std::string_view ToString(TrayDisplayMode value);

}  // namespace Tovra::Tray
