#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/Time.h"
#include "tray/model/DeviceStatus.h"
#include "tray/records/BatteryTone.h"
#include "tray/text/HoverCardContent.h"

namespace Tovra::Tray {

class TrayModel;

// Decides which hover card to show and fills it from the model at a given instant. Takes the
// model by non-const reference because the shown estimates are held steady inside it. UI thread.
namespace HoverCardBuilder {

// The key of the single lowest-battery icon.
inline constexpr std::string_view SingleIconKey = "__single__";

// iconKey: the device id of the hovered icon, or SingleIconKey. fromStrip: the pointer rests on
// the taskbar strip, which always shows the list card.
HoverCardContent Build(TrayModel& model, std::optional<std::string_view> iconKey, Core::DateTimeOffset now,
                       bool fromStrip);

HoverCardContent BuildSingle(TrayModel& model, const DeviceStatus& status, int threshold, Core::DateTimeOffset now);
HoverCardRow BuildRow(TrayModel& model, const DeviceStatus& status, int threshold, Core::DateTimeOffset now);
HoverCardContent Empty();

// "电量低 · 上次充电 3 小时前", "在线 · 5 分钟前读取", "休眠中 · 刚刚读取" …
std::string SingleStatusLine(const DeviceStatus& status, BatteryTone tone, Core::DateTimeOffset now,
                             std::optional<Core::DateTimeOffset> lastCharged);
// "预计可用约 48 小时，够用约 6 天", "充满时间估算中" …; empty without an estimate.
std::string RuntimeLine(const DeviceStatus& status, const RuntimeEstimate& runtime);
std::string ListRowStatus(const DeviceStatus& status, BatteryTone tone, const RuntimeEstimate& runtime);
std::string ListRowStatus(const DeviceStatus& status, BatteryTone tone);
// "刚刚读取" or "12 分钟前读取".
std::string ReadAge(Core::DateTimeOffset readAt, Core::DateTimeOffset now);

}  // namespace HoverCardBuilder
}  // namespace Tovra::Tray
