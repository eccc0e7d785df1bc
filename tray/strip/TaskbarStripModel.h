#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Enums.h"
#include "tray/drawing/Geometry.h"
#include "tray/records/BatteryTone.h"

namespace Tovra::Tray {

class TrayModel;
struct DeviceStatus;

// What one segment of the taskbar strip shows.
struct TaskbarStripDevice {
    Core::DeviceKind Kind = Core::DeviceKind::Other;
    std::optional<int> Percentage{};  // absent without a level and for idle devices
    BatteryTone Tone = BatteryTone::Normal;
    bool ShowBolt = false;
    bool IsPlaceholder = false;  // stands in for an empty device list
    bool IsFull = false;

    // "--" without a level, else the level clamped to 0..100 and "%".
    std::string Text() const;
    bool operator==(const TaskbarStripDevice&) const = default;

    static constexpr TaskbarStripDevice Placeholder() {
        return TaskbarStripDevice{Core::DeviceKind::Other, std::nullopt, BatteryTone::Idle, false, true, false};
    }
    // The devices of the model's tray choice, in display order.
    static std::vector<TaskbarStripDevice> Build(const TrayModel& model);
    static TaskbarStripDevice From(const DeviceStatus& status, int threshold);
    static std::vector<TaskbarStripDevice> WithPlaceholder(std::vector<TaskbarStripDevice> devices);
};

std::string ToString(const TaskbarStripDevice& value);

// Where a segment's parts sit, in logical pixels of the 22-pixel-high strip.
struct TaskbarStripSegment {
    TaskbarStripDevice Device{};
    IconRect Icon{};
    std::optional<IconRect> Bolt{};
    IconRect Text{};
    std::optional<IconRect> Separator{};

    constexpr int Left() const noexcept { return Icon.X - 4; }
    constexpr int Right() const noexcept { return Text.X + Text.Width + 4; }
    constexpr int Width() const noexcept { return Right() - Left(); }
    bool operator==(const TaskbarStripSegment&) const = default;
};

struct TaskbarStripLayout {
    static constexpr int Height = 22;

    int Width = 0;
    std::vector<TaskbarStripSegment> Segments{};

    static TaskbarStripLayout Build(std::span<const TaskbarStripDevice> devices);
    // Whole physical pixels per logical pixel for a dpi: (dpi + 48) / 96 within 1..8.
    static int PixelScale(std::uint32_t dpi) noexcept;
    bool operator==(const TaskbarStripLayout&) const = default;
};

}  // namespace Tovra::Tray
