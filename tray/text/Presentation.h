#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "tray/drawing/IconAppearance.h"
#include "tray/model/DeviceStatus.h"
#include "tray/model/ReminderKeys.h"
#include "tray/records/BatteryTone.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

class TrayModel;

// A notice or banner text in two parts: the headline and the detail under it.
struct TextParts {
    std::string Headline{};
    std::string Detail{};
    bool operator==(const TextParts&) const = default;
};

// Every short text and colour class the windows show for a device or a setting. Pure functions of
// their arguments: no state, no clock (times come in as `now`), UI thread by convention only.
// Texts are Simplified Chinese, byte for byte as the user sees them; parts of one line are joined
// by " · " (U+00B7), a missing level reads "–" (U+2013), or "--" for devices that report their
// battery only when they choose to.
namespace Presentation {

// A threshold argument is the low-battery threshold in percent that applies to the device
// (TraySettings::ThresholdFor).

// The colour class: Idle without a status or without a level worth judging, Charging while
// charging or full, otherwise Low at or below the threshold, Warning up to 15 points above it,
// Normal above that.
BatteryTone Tone(const DeviceStatus& status, int threshold);
BatteryTone Tone(const std::optional<DeviceStatus>& status, int threshold);

// What one tray icon shows, in the inks of the dark or light taskbar.
IconAppearance Icon(const std::optional<DeviceStatus>& status, bool dark, int threshold);

// Lit cells of a meter of `cells` cells (a full device without a level lights them all).
int FilledCells(const DeviceStatus& status, int cells);

// The base status line ("2.4G 已连接", "电量低，该充电了", "已断开 · 上次读数" …).
std::string Status(const DeviceStatus& status, int threshold);
// The status line with the run-time or charge-time estimate: the panel's hero passes compact
// false, its rows true.
std::string Status(const DeviceStatus& status, int threshold, const RuntimeEstimate& runtime, bool compact);

// "80%", "≈80%" for an estimated level, or EmptyValue without a level.
std::string Value(const DeviceStatus& status);
// "--" for a device that reports its battery only when it chooses to, "–" otherwise.
std::string EmptyValue(const DeviceStatus& status);

// "USB", "蓝牙" or "2.4G".
std::string Connection(const Core::DeviceIdentity& device);
// Where a reading comes from ("罗技无线接收器", "Windows 蓝牙", "USB 直连" …); the identity's own
// label wins when it has one.
std::string SourceLabel(const Core::DeviceIdentity& device);

// Whole minutes from `since` to `now`, never negative: "12 分钟".
std::string Age(Core::DateTimeOffset since, Core::DateTimeOffset now);
// The panel footer: "查询中…", "设备枚举未完成", "等待更新", "刚刚更新" or "12 分钟前更新".
std::string Updated(std::optional<Core::DateTimeOffset> lastUpdate, Core::DateTimeOffset now, bool querying,
                    bool scanIncomplete);

// "90 秒", "2 分钟".
std::string Interval(int seconds);

// Setting labels of the panel's settings page.
std::string TrayModeLabel(TrayDisplayMode mode);
std::string ThemeModeLabel(ThemeMode mode);
std::string TaskbarStyleLabel(TaskbarStripStyle style);
std::string TaskbarColorLabel(TaskbarStripColorScheme scheme);
bool ResolveDark(ThemeMode mode, bool systemDark);

// Tooltips, at most 127 UTF-16 units as the notification area takes them. The per-device icon's
// tooltip is the display name and the suffix; the single lowest-battery icon lists the devices in
// use and ends with how many did not fit.
std::string DeviceTooltip(const TrayModel& model, const DeviceStatus& status);
std::string DeviceTooltipSuffix(const DeviceStatus& status, int threshold);
std::string Tooltip(const TrayModel& model);

std::string KindName(Core::DeviceKind kind);
std::string ReminderTitle(Core::DeviceKind kind);
// The reminder notice of one kind for the device; each detail begins with a blank.
TextParts ReminderParts(ReminderKind kind, const DeviceStatus& status, const RuntimeEstimate& runtime);
// The game-entry banner for the device with the lowest battery and the count of other low ones.
TextParts GameEntryBannerParts(const DeviceStatus& status, const RuntimeEstimate& runtime, int othersLow);

// At most `max` UTF-16 units: a longer text keeps max - 1 units and gets "…", never splitting a
// surrogate pair. Callers pass max >= 1 for any text longer than max.
std::string Shorten(std::string_view text, int max);

}  // namespace Presentation
}  // namespace Tovra::Tray
