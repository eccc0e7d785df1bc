/*
 * Maps a DeviceStatus and the user's settings to the short texts, tone classes and icon inks the
 * tray windows draw. Tone is the shared classifier: Status, Icon, FilledCells callers and
 * DeviceTooltipSuffix all depend on it, so changing its bands changes colours and wording
 * together. Tooltip texts are measured in UTF-16 units and cut with Shorten to stay within 127
 * units. TrayModel is only read, for names, hidden flags, per-device thresholds and device order.
 */
#include "tray/text/Presentation.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "core/Text.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"
#include "tray/drawing/Color.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray::Presentation {

using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::DeviceKind;
using Core::LinkState;
using Core::ReadIssue;
using Core::StartsWithIgnoreCase;
using Core::Diagnostics::IsBlank;
using Core::Diagnostics::Utf16Length;

namespace {

bool IsPassive(const DeviceStatus& status) { return status.Device.UsesPassiveBatteryReports; }
bool LastIsEstimated(const DeviceStatus& status) { return status.Last && status.Last->IsEstimated; }
int Units(std::string_view text) { return static_cast<int>(Utf16Length(text)); }

// The status-only lines of a device that is not fresh: what its link or last issue says.
std::string StaleStatus(const DeviceStatus& status) {
    // The link is checked first: an Asleep device whose last read timed out still reads "休眠". Only
    // Online and Unknown links fall through to the issue.
    switch (status.Link) {
        case LinkState::Asleep: return IsPassive(status) ? "等待鼠标上报电量" : "休眠";
        case LinkState::Offline: return "已断开";
        case LinkState::Busy: return "接收器被占用";
        case LinkState::Online:
        case LinkState::Unknown: break;
    }
    switch (status.Issue) {
        case ReadIssue::Timeout: return "查询超时";
        case ReadIssue::AccessDenied: return "无法访问接收器";
        case ReadIssue::InvalidResponse: return "读数无效";
        case ReadIssue::IoError: return "读取失败";
        default: break;
    }
    // An Online link with no issue means the read succeeded but gave no level. An Unknown link, or
    // an issue not listed above, gives the undecided text.
    return status.Link == LinkState::Online && status.Issue == ReadIssue::None ? "电量未知" : "状态待确认";
}

// duration_cast truncates toward zero, so 90 seconds count as 1 minute. The result is negative
// when `since` is later than `now`.
std::int64_t WholeMinutes(Core::DateTimeOffset since, Core::DateTimeOffset now) {
    return std::chrono::duration_cast<std::chrono::minutes>(now.Utc - since.Utc).count();
}

}  // namespace

// An absent status has nothing to judge and is always Idle.
BatteryTone Tone(const std::optional<DeviceStatus>& status, int threshold) {
    return status ? Tone(*status, threshold) : BatteryTone::Idle;
}

BatteryTone Tone(const DeviceStatus& status, int threshold) {
    // Charging or full wins before freshness is checked, so even a stale charging device is
    // coloured Charging.
    if (status.IsFull() || status.IsCharging()) return BatteryTone::Charging;
    // A level is worth colouring when it is current, when an Online device is being re-read after
    // waking, or while the device sleeps (its level cannot have changed much).
    const bool judged = status.Fresh || (status.Link == LinkState::Online && status.PendingRefresh) ||
                        status.Link == LinkState::Asleep;
    if (!judged) return BatteryTone::Idle;
    // Worked example with threshold 20: a level of 20 gives Low, 35 gives Warning, and 36 gives
    // Normal.
    const auto percentage = status.Percentage();
    if (!percentage) return BatteryTone::Idle;
    if (*percentage <= threshold) return BatteryTone::Low;
    // Compared in 64 bits: a threshold near INT_MAX must not wrap.
    if (static_cast<std::int64_t>(*percentage) > static_cast<std::int64_t>(threshold) + 15) return BatteryTone::Normal;
    return BatteryTone::Warning;
}

IconAppearance Icon(const std::optional<DeviceStatus>& status, bool dark, int threshold) {
    const Palette palette = Palette::Create(dark);
    const BatteryTone tone = Tone(status, threshold);
    // Percentage is set only for a non-Idle tone, so an idle icon draws no level number.
    IconAppearance icon{.Tone = tone};
    if (status && tone != BatteryTone::Idle) icon.Percentage = status->Percentage();
    switch (tone) {
        // In the dark taskbar, Normal uses opaque white. Idle keeps the palette ink at alpha 140,
        // and every other tone takes its status colour.
        case BatteryTone::Normal: icon.FillInk = dark ? Color{0xFFFFFF, 255} : palette.Ink; break;
        case BatteryTone::Idle: icon.FillInk = Color{palette.Ink.Rgb, 140}; break;
        default: icon.FillInk = palette.Status(tone); break;
    }
    if (status) icon.Kind = status->Device.Kind;
    icon.DimInk = dark ? Color{0xFFFFFF, 71} : Color{0x000000, 56};
    // A charging device that gives no level still shows that it charges: half full, or full.
    if (tone == BatteryTone::Charging && !icon.Percentage) icon.FillPercentage = status->IsFull() ? 100 : 50;
    return icon;
}

int FilledCells(const DeviceStatus& status, int cells) {
    const auto percentage = status.Percentage();
    if (status.IsFull() && !percentage) return cells;
    // Rounds half up. With 5 cells, 47% gives (235 + 50) / 100 = 2 and 50% gives 3. A missing
    // level on a device that is not full lights nothing.
    return (percentage.value_or(0) * cells + 50) / 100;
}

std::string Status(const DeviceStatus& status, int threshold) {
    // Devices that report only charge state never reach the level-based texts.
    if (status.ChargeStatusOnly) return status.IsFull() ? "已充满" : "充电中";
    if (IsPassive(status) && status.IsCharging() && !status.IsFull()) return "充电中";
    if (status.Fresh) {
        switch (Tone(status, threshold)) {
            case BatteryTone::Warning: return "电量偏低";
            case BatteryTone::Low: return "电量低，该充电了";
            case BatteryTone::Charging: return status.IsFull() ? "已充满" : "充电中";
            default: break;
        }
        // A fresh Normal or Idle device ends here and names its link, for example "2.4G 已连接".
        return Connection(status.Device) + (LastIsEstimated(status) ? " 已连接 · 电量估算" : " 已连接");
    }
    // A stale device gets only its link or issue text, with a marker added when an earlier reading
    // exists.
    std::string text = StaleStatus(status);
    if (status.Last) text += " · 上次读数";
    return text;
}

// Starts from the base line and returns it unchanged whenever the estimate cannot apply to the
// device's current state.
std::string Status(const DeviceStatus& status, int threshold, const RuntimeEstimate& runtime, bool compact) {
    std::string base = Status(status, threshold);
    if (runtime.Kind == RuntimeEstimateKind::None) return base;
    const BatteryTone tone = Tone(status, threshold);

    // A charge-time estimate is shown only when it is Ready and the device is fresh, charging and
    // not yet full. In compact form it replaces the base text entirely.
    if (runtime.IsChargeTime) {
        if (runtime.Kind != RuntimeEstimateKind::Ready || !status.Fresh || tone != BatteryTone::Charging ||
            status.IsFull()) {
            return base;
        }
        std::string t = ChargeEstimator::Format(runtime.Hours, false);
        return compact ? t : base + " · " + t;
    }

    std::optional<std::string> t;
    if (runtime.Kind == RuntimeEstimateKind::Ready) t = RuntimeEstimator::Format(runtime.Hours);
    // Among stale devices, only a sleeping one that does not report passively keeps its run-time
    // estimate, because its level is judged steady while it sleeps.
    if (!status.Fresh) {
        if (status.Link == LinkState::Asleep && !IsPassive(status) && t) {
            return compact ? "休眠 · 预计" + *t : "休眠 · 上次读数 · 预计可用" + *t;
        }
        return base;
    }
    // Warning and Low swap the base text for a shorter label followed by the estimate. Charging
    // shows an estimate only when the device is full and the caller asked for the non-compact
    // form.
    switch (tone) {
        case BatteryTone::Warning: return t ? "电量偏低 · " + *t : base;
        case BatteryTone::Low: return t ? "电量低 · " + *t : base;
        case BatteryTone::Charging:
            return status.IsFull() && t && !compact ? "已充满 · 满电预计可用" + *t : base;
        default: break;
    }
    // A fresh Normal or Idle device without a Ready estimate reads as still estimating. Compact
    // drops the connection prefix.
    std::string text = t ? "预计可用" + *t : std::string("可用时间估算中");
    return compact ? text : Connection(status.Device) + " 已连接 · " + text;
}

std::string Value(const DeviceStatus& status) {
    const auto percentage = status.Percentage();
    if (!percentage) return EmptyValue(status);
    // The "≈" comes from the last reading's own estimated flag, not from the status as a whole.
    return (LastIsEstimated(status) ? "≈" : "") + std::to_string(*percentage) + "%";
}

std::string EmptyValue(const DeviceStatus& status) { return IsPassive(status) ? "--" : "–"; }

// Receiver, and any value not listed, reads "2.4G".
std::string Connection(const DeviceIdentity& device) {
    switch (device.Connection) {
        case DeviceConnection::UsbCable: return "USB";
        case DeviceConnection::Bluetooth: return "蓝牙";
        case DeviceConnection::Receiver: break;
    }
    return "2.4G";
}

std::string SourceLabel(const DeviceIdentity& device) {
    // A label that is present but blank is ignored, and the name is derived instead.
    if (device.SourceLabel && !IsBlank(*device.SourceLabel)) return *device.SourceLabel;
    const std::string_view id = device.Id;
    switch (device.Connection) {
        case DeviceConnection::Bluetooth: return device.NameFromHidpp ? "罗技蓝牙" : "Windows 蓝牙";
        case DeviceConnection::UsbCable: return StartsWithIgnoreCase(id, "logitech-") ? "罗技 USB 直连" : "USB 直连";
        case DeviceConnection::Receiver: break;
    }
    // For receivers, the prefixes are matched without regard to case, and the first match wins.
    if (StartsWithIgnoreCase(id, "logitech-hidpp:") || StartsWithIgnoreCase(id, "logitech-headset:")) {
        return "罗技无线接收器";
    }
    if (StartsWithIgnoreCase(id, "inzone-h9:")) return "Sony INZONE 接收器";
    if (StartsWithIgnoreCase(id, "ulx:")) return "Finalmouse 接收器";
    if (StartsWithIgnoreCase(id, "razer-")) return "雷蛇无线接收器";
    return "无线接收器";
}

std::string Age(Core::DateTimeOffset since, Core::DateTimeOffset now) {
    // Clamping at 0 keeps a clock that was set back from showing negative minutes.
    return std::to_string(std::max<std::int64_t>(0, WholeMinutes(since, now))) + " 分钟";
}

std::string Updated(std::optional<Core::DateTimeOffset> lastUpdate, Core::DateTimeOffset now, bool querying,
                    bool scanIncomplete) {
    // The checks run in priority order: an active query hides an incomplete scan, which in turn
    // hides a missing timestamp.
    if (querying) return "查询中…";
    if (scanIncomplete) return "设备枚举未完成";
    if (!lastUpdate) return "等待更新";
    // A time stamp in the future (clock set back) reads as just updated.
    if (now.Utc - lastUpdate->Utc < std::chrono::minutes(1)) return "刚刚更新";
    return Age(*lastUpdate, now) + "前更新";
}

std::string Interval(int seconds) {
    // Worked example: 90 gives "90 秒", 120 gives "2 分钟", and 0 gives "0 分钟".
    if (seconds % 60 != 0) return std::to_string(seconds) + " 秒";
    return std::to_string(seconds / 60) + " 分钟";
}

std::string TrayModeLabel(TrayDisplayMode mode) {
    return mode == TrayDisplayMode::LowestBattery ? "只显示电量最低的一台" : "自定义";
}

std::string ThemeModeLabel(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Light: return "明亮模式";
        case ThemeMode::Dark: return "深色模式";
        case ThemeMode::Auto: break;
    }
    return "自动切换";
}

std::string TaskbarStyleLabel(TaskbarStripStyle style) {
    switch (style) {
        case TaskbarStripStyle::Frameless: return "极简无框";
        case TaskbarStripStyle::Capsule: return "磨砂胶囊";
        case TaskbarStripStyle::Badges: return "分块徽章";
        case TaskbarStripStyle::Meter: return "底栏格条";
        case TaskbarStripStyle::Auto: break;
    }
    return "自动融入";  // normalised settings never hold another value; read it as Auto
}

std::string TaskbarColorLabel(TaskbarStripColorScheme scheme) {
    switch (scheme) {
        case TaskbarStripColorScheme::Light: return "暖白亮彩";
        case TaskbarStripColorScheme::Dark: return "墨黑深彩";
        case TaskbarStripColorScheme::HighContrast: return "高对比";
        case TaskbarStripColorScheme::Monochrome: return "极简纯色";
        case TaskbarStripColorScheme::IceBlue: return "冰蓝赛博";
        case TaskbarStripColorScheme::Sakura: return "樱花粉";
        case TaskbarStripColorScheme::Amber: return "复古琥珀";
        case TaskbarStripColorScheme::NeonGreen: return "荧光绿";
        case TaskbarStripColorScheme::Auto: break;
    }
    return "自动适配";
}

bool ResolveDark(ThemeMode mode, bool systemDark) {
    switch (mode) {
        case ThemeMode::Light: return false;
        case ThemeMode::Dark: return true;
        case ThemeMode::Auto: break;
    }
    // Auto, and any value not listed, follows the system setting.
    return systemDark;
}

std::string DeviceTooltipSuffix(const DeviceStatus& status, int threshold) {
    // Asleep is checked before activity, so a sleeping device is never described as disconnected.
    if (status.Link == LinkState::Asleep) {
        if (IsPassive(status)) return status.Last ? " · 等待上报 · 上次 " + Value(status) : " · 等待上报电量";
        return status.Last ? " · 休眠中 · 上次 " + Value(status) : " · 休眠中";
    }
    if (!status.IsActive()) return status.Last ? " · 已断开 · 上次 " + Value(status) : " · 已断开";
    const BatteryTone tone = Tone(status, threshold);
    // A device in use whose level is not worth judging shows its last reading, if it has one.
    if (tone == BatteryTone::Idle) return status.Last ? " · 上次 " + Value(status) : " · 电量未知";
    if (!status.Percentage()) {
        if (tone == BatteryTone::Charging) return status.IsFull() ? " · 已充满" : " · 充电中";
        return " · 电量未知";
    }
    // Worked example: a fresh 18% reading with threshold 20 gives " 18% 电量低".
    std::string suffix = " " + Value(status);
    switch (tone) {
        case BatteryTone::Warning: suffix += " 电量偏低"; break;
        case BatteryTone::Low: suffix += " 电量低"; break;
        case BatteryTone::Charging: suffix += status.IsFull() ? " 已充满" : " 充电中"; break;
        default: break;
    }
    return suffix;
}

std::string DeviceTooltip(const TrayModel& model, const DeviceStatus& status) {
    const std::string name = model.Name(status.Device);
    const std::string suffix = DeviceTooltipSuffix(status, model.Settings().ThresholdFor(status.Device.Id));
    // The name gets whatever the suffix leaves of 127 units, but never fewer than 4.
    return Shorten(name, std::max(127 - Units(suffix), 4)) + suffix;
}

std::string Tooltip(const TrayModel& model) {
    struct Line {
        std::string Name;
        std::string Suffix;
    };
    const auto lineOf = [&model](const DeviceStatus& status) {
        return Line{model.Name(status.Device), DeviceTooltipSuffix(status, model.Settings().ThresholdFor(status.Device.Id))};
    };

    std::vector<Line> lines;
    // The lowest device comes first. Other active devices follow, shown before hidden, online
    // before offline, then by rising level with no level last. stable_sort keeps the model's order
    // among ties.
    const std::optional<DeviceStatus> lowest = model.LowestTrayDevice();
    if (lowest) lines.push_back(lineOf(*lowest));
    std::vector<DeviceStatus> others;
    for (const DeviceStatus& status : model.OrderedDevices()) {
        // Comparing against `lowest` keeps that device from being listed twice.
        if (status.IsActive() && !(lowest && status == *lowest)) others.push_back(status);
    }
    std::stable_sort(others.begin(), others.end(), [&model](const DeviceStatus& a, const DeviceStatus& b) {
        const bool hiddenA = model.IsHidden(a.Device.Id);
        const bool hiddenB = model.IsHidden(b.Device.Id);
        if (hiddenA != hiddenB) return !hiddenA;
        if (a.IsOnline() != b.IsOnline()) return a.IsOnline();
        return a.Percentage().value_or(INT_MAX) < b.Percentage().value_or(INT_MAX);
    });
    for (const DeviceStatus& status : others) lines.push_back(lineOf(status));

    if (lines.empty()) return "Tovra · 点击打开面板";
    const int n = static_cast<int>(lines.size());
    const auto overflow = [](int k) { return k <= 0 ? std::string() : "\n另有 " + std::to_string(k) + " 台"; };

    // The first line is always included. Its budget also reserves room for an overflow line
    // counting all the other lines, in case none of them fit.
    std::string text = Shorten(lines[0].Name, std::max(127 - Units(lines[0].Suffix) - Units(overflow(n - 1)), 4)) +
                       lines[0].Suffix;
    int appended = 1;
    for (int i = 1; i < n; ++i) {
        const Line& line = lines[static_cast<std::size_t>(i)];
        // The limit here is 126 because the joining newline takes one unit. Worked example: with
        // text at 60 units, a 10-unit suffix and the 7-unit overflow "\n另有 2 台", room is 49.
        const int room = 126 - Units(text) - Units(line.Suffix) - Units(overflow(n - i - 1));
        // A name cut to a few letters tells nothing: count the device in the overflow instead.
        if (room < std::min(Units(line.Name), 8)) break;
        text += '\n';
        text += Shorten(line.Name, room);
        text += line.Suffix;
        ++appended;
    }
    // Every line not appended is counted in the overflow tail.
    return text + overflow(n - appended);
}

std::string KindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Mouse: return "鼠标";
        case DeviceKind::Headset: return "耳机";
        case DeviceKind::Keyboard: return "键盘";
        case DeviceKind::Other: break;
    }
    return "设备";
}

std::string ReminderTitle(DeviceKind kind) { return KindName(kind) + "该充电了"; }

TextParts ReminderParts(ReminderKind kind, const DeviceStatus& status, const RuntimeEstimate& runtime) {
    const DeviceKind deviceKind = status.Device.Kind;
    switch (kind) {
        case ReminderKind::Predicted:
            // The headline states the prediction. The detail gives the estimated hours only when
            // the estimate is Ready.
            return {KindName(deviceKind) + "按你的用法撑不过今天",
                    runtime.Kind == RuntimeEstimateKind::Ready ? " 预计可用" + RuntimeEstimator::Format(runtime.Hours)
                                                               : std::string(" 建议找空充电")};
        case ReminderKind::FullCharge: return {KindName(deviceKind) + "已充满", " 可以拔线了"};
        case ReminderKind::LowBattery: break;
    }
    return {ReminderTitle(deviceKind), " 只剩 " + Value(status)};
}

TextParts GameEntryBannerParts(const DeviceStatus& status, const RuntimeEstimate& runtime, int othersLow) {
    std::string r;
    if (runtime.Kind == RuntimeEstimateKind::Ready) r = "预计可用" + RuntimeEstimator::Format(runtime.Hours);
    const std::string others = "另有 " + std::to_string(othersLow) + " 台电量低";
    std::string detail;
    if (!r.empty()) {
        // There are four shapes, depending on whether an estimate is Ready and whether othersLow
        // is above zero. The count of other low devices appears only when it is positive.
        detail = othersLow > 0 ? r + " · " + others : r + "，建议先插线";
    } else {
        detail = othersLow > 0 ? "建议先插线再开局 · " + others : std::string("建议先插线再开局");
    }
    return {" 只剩 " + Value(status), detail};
}

std::string Shorten(std::string_view text, int max) {
    using Core::Diagnostics::Utf16Length;
    using Core::Diagnostics::Utf16Prefix;
    // A negative max is treated as 0. Worked example: a 7-unit text with max 5 keeps 4 units plus
    // "…". If a surrogate pair straddles the cut, it keeps 3 units plus "…".
    const std::size_t limit = static_cast<std::size_t>(std::max(max, 0));
    if (Utf16Length(text) <= limit) return std::string(text);
    // Utf16Prefix keeps whole characters only, so a pair that would be split is dropped whole.
    const std::size_t cut = limit > 0 ? limit - 1 : 0;
    return std::string(Utf16Prefix(text, cut)) + "…";
}

}  // namespace Tovra::Tray::Presentation
