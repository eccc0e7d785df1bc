#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tray/drawing/Geometry.h"

namespace Tovra::Tray {

// One element of the taskbar as UI Automation reports it.
struct TaskbarControl {
    Tray::Bounds Bounds{};
    std::string Id{};         // automation id, empty when absent
    std::string ClassName{};  // empty when absent
    bool Button = false;      // Button, MenuItem or SplitButton

    bool operator==(const TaskbarControl&) const = default;
};

// Where the notification area begins and how far the application buttons reach.
struct TaskbarControls {
    std::optional<Tray::Bounds> NotificationArea{};
    std::optional<int> AppButtonsRight{};

    bool Usable() const noexcept { return NotificationArea && AppButtonsRight; }
    // Works out both from the elements of a Windows 10 or 11 taskbar; the native notification-area
    // rectangle, when given, is the starting point.
    static TaskbarControls Locate(const Tray::Bounds& bar, const std::optional<Tray::Bounds>& nativeArea,
                                  std::span<const TaskbarControl> controls);
    bool operator==(const TaskbarControls&) const = default;
};

// The taskbar as the strip sees it. Taskbar is the shell's window handle, null when none was read.
struct TaskbarStripGeometry {
    void* Taskbar = nullptr;
    Bounds Monitor{};
    Bounds Bar{};
    TaskbarControls Controls{};
    std::uint32_t Dpi = 0;
    bool Shown = false;
    bool AtBottom = false;

    bool operator==(const TaskbarStripGeometry&) const = default;
};

std::string ToString(const TaskbarControls& value);

// Bridges short gaps in the element analysis (the shell rebuilds its tree on every change) and
// schedules re-reads when it stays unusable.
class TaskbarControlsStabilizer {
public:
    static constexpr std::int64_t GraceMs = 1500;
    static constexpr std::uint32_t GraceRetryMs = 400;

    struct Result {
        TaskbarControls Controls{};
        std::optional<std::uint32_t> RetryAfter{};
        bool ResetRead = false;
        bool operator==(const Result&) const = default;
    };

    void Reset() noexcept;
    Result Apply(const Bounds& bar, int dpi, bool shown, bool atBottom, const TaskbarControls& controls,
                 std::int64_t nowMs);
    std::optional<std::uint32_t> NextRecoveryDelay(std::int64_t nowMs) noexcept;

private:
    Bounds lastBar_{};
    int lastDpi_ = 0;
    std::optional<TaskbarControls> lastGood_{};
    std::optional<std::int64_t> firstMiss_{};
    int attempts_ = 0;
    std::optional<std::int64_t> recoveryDue_{};
};

}  // namespace Tovra::Tray

namespace Tovra::Tray::TaskbarShellRules {

// The notification area as the shell's own windows give it: the "TrayNotifyWnd" rectangle,
// widened left over the bands ("DynamicContent2", "DynamicContent1", "PeopleBand") that sit in the
// right two thirds of the bar.
std::optional<Bounds> NativeArea(const Bounds& bar, const std::optional<Bounds>& trayNotify,
                                 std::span<const std::optional<Bounds>> bands) noexcept;

// Whether a visible taskbar is on screen: always without auto-hide; with it, when it is not slid
// more than 2 pixels below the monitor and more than 4 DIP of it show.
bool Shown(bool visible, bool autoHide, const Bounds& bar, const Bounds& monitor, std::uint32_t dpi) noexcept;

}  // namespace Tovra::Tray::TaskbarShellRules
