/*
 * Produces the tray's short user-facing texts: connection and source labels, ages and the update
 * footer, intervals, kind names and shortened text. Each function reads only its arguments, and
 * elapsed time is measured against the caller's now. Every branch returns either a fixed string or
 * one built from a number.
 */
#include "tray/Presentation.h"

#include <algorithm>
#include <chrono>

#include "core/Text.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"

namespace Tovra::Tray::Presentation {

using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::DeviceKind;
using Core::StartsWithIgnoreCase;
using Core::Diagnostics::IsBlank;

namespace {

// duration_cast truncates toward zero, so 90 s gives 1, -30 s gives 0 and -90 s gives -1.
std::int64_t WholeMinutes(Core::DateTimeOffset since, Core::DateTimeOffset now) {
    return std::chrono::duration_cast<std::chrono::minutes>(now.Utc - since.Utc).count();
}

}  // namespace

std::string Connection(const DeviceIdentity& device) {
    switch (device.Connection) {
        case DeviceConnection::UsbCable: return "USB";
        case DeviceConnection::Bluetooth: return "蓝牙";
        // Receiver, and any value outside the switch, reads "2.4G".
        case DeviceConnection::Receiver: break;
    }
    return "2.4G";
}

std::string SourceLabel(const DeviceIdentity& device) {
    // A label that is present but blank is ignored, so whitespace-only labels fall back to the
    // derived ones. All id prefixes below are matched ignoring case.
    if (device.SourceLabel && !IsBlank(*device.SourceLabel)) return *device.SourceLabel;
    const std::string_view id = device.Id;
    switch (device.Connection) {
        case DeviceConnection::Bluetooth: return device.NameFromHidpp ? "罗技蓝牙" : "Windows 蓝牙";
        case DeviceConnection::UsbCable: return StartsWithIgnoreCase(id, "logitech-") ? "罗技 USB 直连" : "USB 直连";
        // Receiver, and any connection outside the switch, continues to the id-prefix checks,
        // where the first match wins.
        case DeviceConnection::Receiver: break;
    }
    if (StartsWithIgnoreCase(id, "logitech-hidpp:") || StartsWithIgnoreCase(id, "logitech-headset:")) {
        return "罗技无线接收器";
    }
    if (StartsWithIgnoreCase(id, "inzone-h9:")) return "Sony INZONE 接收器";
    if (StartsWithIgnoreCase(id, "ulx:")) return "Finalmouse 接收器";
    if (StartsWithIgnoreCase(id, "razer-")) return "雷蛇无线接收器";
    return "无线接收器";
}

std::string Age(Core::DateTimeOffset since, Core::DateTimeOffset now) {
    // A span that runs backwards (since after now) clamps to "0 分钟".
    return std::to_string(std::max<std::int64_t>(0, WholeMinutes(since, now))) + " 分钟";
}

std::string Updated(std::optional<Core::DateTimeOffset> lastUpdate, Core::DateTimeOffset now, bool querying,
                    bool scanIncomplete) {
    // The checks are ordered: a running query hides an incomplete scan, and an incomplete scan
    // hides a missing or old time stamp.
    if (querying) return "查询中…";
    if (scanIncomplete) return "设备枚举未完成";
    if (!lastUpdate) return "等待更新";
    // A time stamp in the future (clock set back) reads as just updated.
    if (now.Utc - lastUpdate->Utc < std::chrono::minutes(1)) return "刚刚更新";
    return Age(*lastUpdate, now) + "前更新";
}

std::string Interval(int seconds) {
    // 90 gives "90 秒", 120 gives "2 分钟" and 0 gives "0 分钟".
    if (seconds % 60 != 0) return std::to_string(seconds) + " 秒";
    return std::to_string(seconds / 60) + " 分钟";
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

std::string Shorten(std::string_view text, int max) {
    using Core::Diagnostics::Utf16Length;
    using Core::Diagnostics::Utf16Prefix;
    // A negative max counts as 0. Example: with max 5, a 7-unit text keeps 4 units plus "…", which
    // is 5 units in all.
    const std::size_t limit = static_cast<std::size_t>(std::max(max, 0));
    if (Utf16Length(text) <= limit) return std::string(text);
    // Utf16Prefix keeps whole characters only, so a pair that would be split is dropped whole.
    const std::size_t cut = limit > 0 ? limit - 1 : 0;
    return std::string(Utf16Prefix(text, cut)) + "…";
}

}  // namespace Tovra::Tray::Presentation
