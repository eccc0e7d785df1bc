#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/DeviceRecords.h"
#include "core/Time.h"

namespace Tovra::Tray {

// Every short text and colour class the windows show for a device or a setting. Pure functions of
// their arguments: no state, no clock (times come in as `now`), UI thread by convention only.
// Texts are Simplified Chinese, byte for byte as the user sees them; parts of one line are joined
// by " · " (U+00B7), a missing level reads "–" (U+2013), or "--" for devices that report their
// battery only when they choose to.
namespace Presentation {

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

std::string KindName(Core::DeviceKind kind);
std::string ReminderTitle(Core::DeviceKind kind);

// At most `max` UTF-16 units: a longer text keeps max - 1 units and gets "…", never splitting a
// surrogate pair. Callers pass max >= 1 for any text longer than max.
std::string Shorten(std::string_view text, int max);

}  // namespace Presentation
}  // namespace Tovra::Tray
