/*
 * Builds hover-card content from the tray model as a single-device card, a sorted list of active
 * devices or an empty card. Build chooses among these from the display mode, the hovered icon key
 * and whether the hover came from the strip. BuildSingle and BuildRow then fill their fields from
 * Presentation helpers and from the model's names, runtime estimates and last-charge times. The
 * status strings come from SingleStatusLine, RuntimeLine, ListRowStatus and ReadAge, which are
 * given the tone and runtime estimate already worked out.
 */
#include "tray/text/HoverCardBuilder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "core/Text.h"
#include "tray/text/Presentation.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray::HoverCardBuilder {

using Core::DateTimeOffset;
using Core::EqualsIgnoreCase;
using Core::LinkState;

namespace {

// Caps the rows shown in a list card; devices beyond the cap appear only in the counts.
constexpr std::size_t MaxRows = 6;

bool IsAsleep(const DeviceStatus& status) { return status.Link == LinkState::Asleep; }
bool ChargingNotFull(const DeviceStatus& status) { return status.IsCharging() && !status.IsFull(); }
bool EstimatedLevel(const DeviceStatus& status) {
    return status.Percentage() && status.Last && status.Last->IsEstimated;
}

HoverCardContent ListCard(TrayModel& model, DateTimeOffset now) {
    std::vector<DeviceStatus> devices;
    // Inactive devices are dropped before sorting, and active ones are moved out of what
    // OrderedDevices yields.
    for (DeviceStatus& status : model.OrderedDevices()) {
        if (status.IsActive()) devices.push_back(std::move(status));
    }
    if (devices.empty()) return Empty();
    // Lowest percentage first, devices with no percentage last through INT_MAX, then device kind,
    // then id ignoring case; 40%, unknown and 15% sort to 15%, 40%, unknown. The stable sort keeps
    // the model's order for ids equal ignoring case.
    std::stable_sort(devices.begin(), devices.end(), [](const DeviceStatus& a, const DeviceStatus& b) {
        const int pa = a.Percentage().value_or(INT_MAX);
        const int pb = b.Percentage().value_or(INT_MAX);
        if (pa != pb) return pa < pb;
        if (a.Device.Kind != b.Device.Kind) return a.Device.Kind < b.Device.Kind;
        return Core::IgnoreCaseLess{}(a.Device.Id, b.Device.Id);
    });

    // The title and TotalActiveCount count every active device, not just the rows shown: 8 active
    // devices give six rows and OverflowCount 2.
    const int count = static_cast<int>(devices.size());
    std::vector<HoverCardRow> rows;
    for (std::size_t i = 0; i < std::min(devices.size(), MaxRows); ++i) {
        rows.push_back(BuildRow(model, devices[i], model.Settings().ThresholdFor(devices[i].Device.Id), now));
    }
    return HoverCardContent{.Kind = HoverCardKind::List,
                            .Title = "Tovra · " + std::to_string(count) + " 台设备",
                            .DeviceKind = Core::DeviceKind::Mouse,
                            .Tone = BatteryTone::Normal,
                            .Rows = std::move(rows),
                            .TotalActiveCount = count,
                            .OverflowCount = std::max(0, count - static_cast<int>(MaxRows)),
                            .Brand = DeviceBrand::Unknown};
}

}  // namespace

HoverCardContent Build(TrayModel& model, std::optional<std::string_view> iconKey, DateTimeOffset now,
                       bool fromStrip) {
    const TrayDisplayMode mode = model.Settings().TrayMode;
    // For a per-device icon in Custom mode, only an active device whose id matches the key
    // ignoring case gets a card; an unknown or inactive id gets the empty card.
    if (!fromStrip && mode == TrayDisplayMode::Custom && iconKey && !iconKey->empty()) {
        // A stale "__single__" callback after switching to per-device icons shows nothing rather
        // than guessing a device.
        if (EqualsIgnoreCase(*iconKey, SingleIconKey)) return Empty();
        for (const DeviceStatus& status : model.OrderedDevices()) {
            if (status.IsActive() && EqualsIgnoreCase(status.Device.Id, *iconKey)) {
                return BuildSingle(model, status, model.Settings().ThresholdFor(status.Device.Id), now);
            }
        }
        return Empty();
    }
    // Outside the strip, only LowestBattery mode shows the list, and Custom mode with no key gets
    // the empty card; a hover from the strip always shows the list, whatever the mode.
    if (!fromStrip && mode != TrayDisplayMode::LowestBattery) return Empty();
    return ListCard(model, now);
}

// Single cards use a 10-cell gauge where list rows use 5, and always report one active device with
// no overflow.
HoverCardContent BuildSingle(TrayModel& model, const DeviceStatus& status, int threshold, DateTimeOffset now) {
    const BatteryTone tone = Presentation::Tone(status, threshold);
    return HoverCardContent{
        .Kind = HoverCardKind::Single,
        .DeviceKind = status.Device.Kind,
        .DeviceName = model.Name(status.Device),
        .ConnectionTag = Presentation::Connection(status.Device),
        .SourceLabel = Presentation::SourceLabel(status.Device),
        .Percentage = status.Percentage(),
        .IsEstimated = EstimatedLevel(status),
        .ValueText = Presentation::Value(status),
        .Tone = tone,
        .FilledCells = Presentation::FilledCells(status, 10),
        .IsCharging = ChargingNotFull(status),
        .StatusLine = SingleStatusLine(status, tone, now, model.LastCharged(status.Device.Id)),
        .TotalActiveCount = 1,
        .OverflowCount = 0,
        .RuntimeLine = RuntimeLine(status, model.Runtime(status, now)),
        .Brand = DeviceBrandResolver::Resolve(status.Device),
    };
}

HoverCardRow BuildRow(TrayModel& model, const DeviceStatus& status, int threshold, DateTimeOffset now) {
    const BatteryTone tone = Presentation::Tone(status, threshold);
    return HoverCardRow{
        .DeviceId = status.Device.Id,
        .Kind = status.Device.Kind,
        .Name = model.Name(status.Device),
        .StatusText = ListRowStatus(status, tone, model.Runtime(status, now)),
        .Percentage = status.Percentage(),
        .IsEstimated = EstimatedLevel(status),
        .ValueText = Presentation::Value(status),
        .Tone = tone,
        .FilledCells = Presentation::FilledCells(status, 5),
        .IsCharging = ChargingNotFull(status),
        .IsAsleep = IsAsleep(status),
        .Brand = DeviceBrandResolver::Resolve(status.Device),
    };
}

HoverCardContent Empty() {
    return HoverCardContent{.Kind = HoverCardKind::Empty,
                            .Title = "Tovra",
                            .DeviceKind = Core::DeviceKind::Other,
                            .Tone = BatteryTone::Idle,
                            .StatusLine = "暂无在用设备 · 点击打开面板",
                            .Brand = DeviceBrand::Unknown};
}

std::string SingleStatusLine(const DeviceStatus& status, BatteryTone tone, DateTimeOffset now,
                             std::optional<DateTimeOffset> lastCharged) {
    const bool full = status.IsFull();
    const bool charging = status.IsCharging();
    // Charge-state-only devices have no level to show, so the line stops here, and any state that
    // is not full is reported as charging.
    if (status.ChargeStatusOnly) return full ? "已充满 · 电量未知" : "充电中 · 电量未知";

    const bool asleep = IsAsleep(status);
    // When the device was last charged says more than "online" and a read age together, so it
    // replaces both.
    std::optional<std::string> chargedAgo;
    // Only an idle device (not full, not charging, not asleep) whose last charge is not in the
    // future gets the charged-ago text.
    if (!full && !charging && !asleep && lastCharged && *lastCharged <= now) {
        chargedAgo = RuntimeEstimator::ChargedAgo(*lastCharged, now);
    }

    // Order: at most one state word, then the sleep marker, then the charged-ago text, then the
    // read age or the waiting marker. The plain online or estimated word is dropped when the
    // device is asleep or has charged-ago text, so an awake, normal-tone device charged earlier
    // and with a reading shows only the charged-ago text.
    std::vector<std::string> parts;
    if (full) {
        parts.emplace_back("已充满");
    } else if (charging) {
        parts.emplace_back("充电中");
    } else if (tone == BatteryTone::Low) {
        parts.emplace_back("电量低");
    } else if (tone == BatteryTone::Warning) {
        parts.emplace_back("电量偏低");
    } else if (!asleep && !chargedAgo) {
        parts.emplace_back(status.Last && status.Last->IsEstimated ? "电压估算" : "在线");
    }
    if (asleep) parts.emplace_back("休眠中");
    if (chargedAgo) parts.push_back(*chargedAgo);
    if (!status.Last) {
        parts.emplace_back("等待读取");
    } else if (!chargedAgo) {
        parts.push_back(ReadAge(status.Last->ReadAt, now));
    }

    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += " · ";
        line += part;
    }
    return line;
}

std::string RuntimeLine(const DeviceStatus& status, const RuntimeEstimate& runtime) {
    // Charge-time estimates describe time to full and never use the full-battery prefix; None
    // gives an empty line.
    if (runtime.IsChargeTime) {
        switch (runtime.Kind) {
            case RuntimeEstimateKind::Estimating: return "充满时间估算中";
            case RuntimeEstimateKind::Ready: return "预计" + ChargeEstimator::Format(runtime.Hours, false);
            case RuntimeEstimateKind::None: break;
        }
        return {};
    }
    switch (runtime.Kind) {
        case RuntimeEstimateKind::Estimating: return "预计可用时间估算中";
        case RuntimeEstimateKind::Ready: break;
        case RuntimeEstimateKind::None: return {};
    }
    const std::string t = RuntimeEstimator::Format(runtime.Hours);
    if (status.IsFull()) return "满电预计可用" + t;
    // Near the 999-hour cap the day count adds nothing ("超过 999 小时" already says enough).
    if (runtime.HasDays && runtime.Hours < 995) return "预计可用" + t + "，够用" + RuntimeEstimator::FormatDays(runtime.Days);
    return "预计可用" + t;
}

std::string ListRowStatus(const DeviceStatus& status, BatteryTone tone, const RuntimeEstimate& runtime) {
    const bool ready = runtime.Kind == RuntimeEstimateKind::Ready;
    // The compact charge time is shown only for a ready estimate on a fresh reading of a device
    // that is charging and not full; a stale reading on a charging device falls back to the plain
    // status.
    if (runtime.IsChargeTime && ready && status.Fresh && ChargingNotFull(status)) {
        return ChargeEstimator::Format(runtime.Hours, true);
    }
    // With no estimate, or when the device is asleep, full or charging, the line uses the
    // estimate-free overload, so no runtime text appears.
    if (runtime.Kind == RuntimeEstimateKind::None || IsAsleep(status) || status.IsFull() || status.IsCharging()) {
        return ListRowStatus(status, tone);
    }
    if (ready && !runtime.IsChargeTime) return "可用" + RuntimeEstimator::Format(runtime.Hours);
    // Past the ready discharge case, a tone warning takes precedence, and only a normal tone says
    // the runtime is still being estimated.
    if (tone == BatteryTone::Warning) return "电量偏低";
    if (tone == BatteryTone::Low) return "电量低";
    return "可用时间估算中";
}

std::string ListRowStatus(const DeviceStatus& status, BatteryTone tone) {
    // Sleep is checked before full and charging, so a sleeping device never reports those, but low
    // tones keep their warning alongside the sleep marker.
    if (IsAsleep(status)) {
        if (tone == BatteryTone::Warning) return "电量偏低 · 休眠中";
        if (tone == BatteryTone::Low) return "电量低 · 休眠中";
        return "休眠中";
    }
    if (status.IsFull()) return "已充满";
    if (status.IsCharging()) return "充电中";
    if (tone == BatteryTone::Warning) return "电量偏低";
    if (tone == BatteryTone::Low) return "电量低";
    return "在线 · " + Presentation::Connection(status.Device);
}

std::string ReadAge(DateTimeOffset readAt, DateTimeOffset now) {
    // duration_cast truncates, so 90 seconds reads as 1 minute; anything under a minute, or a
    // reading stamped after now, reads as just read.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now.Utc - readAt.Utc).count();
    if (minutes <= 0) return "刚刚读取";
    return std::to_string(minutes) + " 分钟前读取";
}

}  // namespace Tovra::Tray::HoverCardBuilder
