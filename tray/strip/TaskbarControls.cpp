/*
 * Works out, from taskbar elements, where the notification area begins and how far right the
 * application buttons reach. Locate makes three passes: it picks the leftmost notification part in
 * the bar's right two thirds, classifies elements to detect a classic task list, and takes the
 * rightmost edge of start, app and qualifying buttons. TaskbarControlsStabilizer runs after
 * Locate; it passes usable results through, bridges brief gaps with the last good button extent,
 * and otherwise schedules re-reads with growing delays. TaskbarShellRules derives the native area
 * and the shown state from shell window rectangles.
 */
#include "tray/strip/TaskbarControls.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Tovra::Tray {

namespace {

bool OneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Case folding covers ASCII letters only.
bool StartsWithIgnoringCase(std::string_view value, std::string_view prefix) {
    if (value.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(value[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Allows 2 pixels of horizontal overhang but needs only vertical overlap; elements of zero or
// negative size never count.
bool Inside(const Bounds& bar, const Bounds& b) {
    return b.Width() > 0 && b.Height() > 0 && b.Left >= bar.Left - 2 && b.Right <= bar.Right + 2 && b.Top < bar.Bottom &&
           b.Bottom > bar.Top;
}

bool IsStart(const TaskbarControl& c) { return c.Id == "StartButton" || c.ClassName == "Start"; }
bool IsFrame(const TaskbarControl& c) {
    return c.Id == "TaskbarFrame" ||
           OneOf(c.ClassName, {"TaskbarFrame", "Taskbar.TaskbarFrame", "Taskbar.TaskbarFrameAutomationPeer"});
}
bool IsModernTaskButton(const TaskbarControl& c) {
    return c.Id == "TaskListButton" ||
           OneOf(c.ClassName, {"TaskListButton", "Taskbar.TaskListButton", "Taskbar.TaskListButtonAutomationPeer",
                               "Taskbar.TaskListLabeledButtonPanel"});
}
bool IsAppButton(const TaskbarControl& c) { return IsModernTaskButton(c) || StartsWithIgnoringCase(c.Id, "appid:"); }
bool IsNotificationPart(const TaskbarControl& c) {
    return OneOf(c.Id, {"SystemTrayFrame", "NotifyIconStack", "ControlCenterButton", "SystemTrayFrameGrid",
                        "NotificationAreaIcons", "ShowHiddenIconsButton", "NotificationCenterButton"}) ||
           (c.ClassName.size() >= 11 && c.ClassName.starts_with("SystemTray.")) ||
           OneOf(c.ClassName, {"SystemTrayFrame", "ChevronIconView", "DynamicContent1", "DynamicContent2", "PeopleBand"});
}
bool IsTaskbarButton(const TaskbarControl& c) {
    return OneOf(c.Id, {"SearchButton", "TaskViewButton", "WidgetsButton", "OverflowButton"});
}
bool IsTaskList(const TaskbarControl& c) { return c.ClassName == "MSTaskListWClass"; }

}  // namespace

std::string ToString(const TaskbarControls& value) {
    std::string text = "TaskbarControls { NotificationArea = ";
    text += value.NotificationArea ? ToString(*value.NotificationArea) : "none";
    text += ", AppButtonsRight = ";
    text += value.AppButtonsRight ? std::to_string(*value.AppButtonsRight) : "none";
    return text + " }";
}

TaskbarControls TaskbarControls::Locate(const Tray::Bounds& bar, const std::optional<Tray::Bounds>& nativeArea,
                                        std::span<const TaskbarControl> controls) {
    // A bar from 0 to 1920 gives 640; the area must start right of that.
    const int third = bar.Left + (bar.Right - bar.Left) / 3;
    std::optional<Tray::Bounds> area;
    if (nativeArea && Inside(bar, *nativeArea) && nativeArea->Left > third) area = nativeArea;
    // The leftmost qualifying part wins: with the native area at 1700 and a part at 1600, the area
    // becomes the part's rectangle at 1600.
    for (const auto& c : controls) {
        if (IsNotificationPart(c) && Inside(bar, c.Bounds) && c.Bounds.Left > third &&
            (!area || c.Bounds.Left < area->Left)) {
            area = c.Bounds;
        }
    }
    if (!area) return {};

    bool anyStart = false, anyFrame = false, anyModern = false, anyApp = false;
    int frameRight = bar.Left;
    const TaskbarControl* taskList = nullptr;
    for (const auto& c : controls) {
        if (!Inside(bar, c.Bounds)) continue;
        anyStart = anyStart || IsStart(c);
        anyModern = anyModern || IsModernTaskButton(c);
        anyApp = anyApp || IsAppButton(c);
        if (IsFrame(c)) {
            anyFrame = true;
            // Only frames that end at or before the area's left edge extend frameRight.
            if (c.Bounds.Right <= area->Left) frameRight = std::max(frameRight, c.Bounds.Right);
        }
        // With several task lists, the widest one is kept.
        if (IsTaskList(c) && (!taskList || c.Bounds.Width() > taskList->Bounds.Width())) taskList = &c;
    }
    // Classic means a task list is present and no modern frame or button is.
    const bool classic = taskList && !anyFrame && !anyModern;

    if (classic) {
        // A toolbar band between the task list and the notification area belongs to the area: the
        // strip goes left of it.
        const int listRight = taskList->Bounds.Right;
        if (listRight > bar.Left && listRight < area->Left) {
            int edge = area->Left;
            for (const auto& c : controls) {
                if (!Inside(bar, c.Bounds)) continue;
                // Finds the leftmost element that starts at the task list's right edge and goes
                // past it. A list ending at 1200, a band at 1210..1400 and an area at 1500 move
                // the area edge to 1210.
                if (c.Bounds.Left >= listRight - 2 && c.Bounds.Right > listRight + 2 && c.Bounds.Left < edge) {
                    edge = std::max(c.Bounds.Left, listRight);
                }
            }
            if (edge < area->Left) area->Left = edge;
        }
    }

    // Classic starts at the task list's left edge, so its empty width does not count as buttons.
    int right = classic ? std::max(bar.Left, taskList->Bounds.Left) : bar.Left;
    for (const auto& c : controls) {
        if (!Inside(bar, c.Bounds)) continue;
        const Tray::Bounds& b = c.Bounds;
        // In classic layouts an element may overlap the area by up to 2 pixels and still count as
        // left of it.
        const bool leftOfArea = classic ? (b.Left < area->Left - 2 || (b.Left < area->Left && b.Right <= area->Left + 2))
                                        : b.Left < area->Left;
        if (IsAppButton(c) || IsStart(c) || (leftOfArea && (IsTaskbarButton(c) || c.Button))) {
            right = std::max(right, b.Right);
        }
    }

    TaskbarControls result{.NotificationArea = area};
    // Without any app or start button, only the notification area is reported and AppButtonsRight
    // stays empty.
    if (!anyApp && !anyStart) return result;
    // Where no branch below matches, AppButtonsRight stays empty and the result is not Usable.
    if (classic || anyApp) result.AppButtonsRight = right;
    else if (anyFrame && right > bar.Left) result.AppButtonsRight = right;
    else if (frameRight > bar.Left) result.AppButtonsRight = std::max(right, frameRight);
    else if (anyFrame) result.AppButtonsRight = right;
    return result;
}

void TaskbarControlsStabilizer::Reset() noexcept {
    lastGood_.reset();
    firstMiss_.reset();
    attempts_ = 0;
    recoveryDue_.reset();
}

TaskbarControlsStabilizer::Result TaskbarControlsStabilizer::Apply(const Bounds& bar, int dpi, bool shown,
                                                                   bool atBottom, const TaskbarControls& controls,
                                                                   std::int64_t nowMs) {
    // A hidden taskbar, or one not at the bottom, passes through and clears all recovery state.
    if (!shown || !atBottom) {
        Reset();
        return Result{.Controls = controls};
    }
    // A usable reading becomes the new reference and cancels any recovery sequence.
    if (controls.Usable()) {
        lastBar_ = bar;
        lastDpi_ = dpi;
        lastGood_ = controls;
        firstMiss_.reset();
        attempts_ = 0;
        recoveryDue_.reset();
        return Result{.Controls = controls};
    }
    const bool changed = bar != lastBar_ || dpi != lastDpi_;
    if (controls.NotificationArea && lastGood_ && !changed) {
        // The earliest miss time is kept; a clock that moved backwards restarts it at now.
        if (!firstMiss_ || nowMs < *firstMiss_) firstMiss_ = nowMs;
        // A first miss at 1000 and now at 2400 give 1400, within 1500, so the last good extent is
        // reused and a reset read follows in 400 ms. At 2600 the grace period has ended.
        if (nowMs - *firstMiss_ <= GraceMs) {
            return Result{.Controls = TaskbarControls{controls.NotificationArea, lastGood_->AppButtonsRight},
                          .RetryAfter = GraceRetryMs,
                          .ResetRead = true};
        }
    }
    lastGood_.reset();
    firstMiss_.reset();
    // A new bar rectangle or DPI restarts the recovery sequence from its first delay.
    if (changed) {
        lastBar_ = bar;
        lastDpi_ = dpi;
        attempts_ = 0;
        recoveryDue_.reset();
    }
    const auto delay = NextRecoveryDelay(nowMs);
    // A re-read resets the read only when one is scheduled.
    return Result{.Controls = controls, .RetryAfter = delay, .ResetRead = delay.has_value()};
}

std::optional<std::uint32_t> TaskbarControlsStabilizer::NextRecoveryDelay(std::int64_t nowMs) noexcept {
    static constexpr std::array<std::uint32_t, 4> Delays{500, 1500, 4000, 10000};
    // While a recovery is pending, the remaining time is returned: due at 5000 and now at 4980
    // gives 20, raised to 50.
    if (recoveryDue_ && *recoveryDue_ > nowMs) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*recoveryDue_ - nowMs, 50, 10000));
    }
    // After four attempts, no more re-reads are scheduled until Reset or a layout change.
    if (attempts_ >= static_cast<int>(Delays.size())) {
        recoveryDue_.reset();
        return std::nullopt;
    }
    // Successive attempts wait 500, 1500, 4000, then 10000 ms.
    const std::uint32_t delay = Delays[static_cast<std::size_t>(attempts_++)];
    recoveryDue_ = nowMs + delay;
    return delay;
}

}  // namespace Tovra::Tray

namespace Tovra::Tray::TaskbarShellRules {

std::optional<Bounds> NativeArea(const Bounds& bar, const std::optional<Bounds>& trayNotify,
                                 std::span<const std::optional<Bounds>> bands) noexcept {
    if (!trayNotify) return std::nullopt;
    Bounds area = *trayNotify;
    const int third = bar.Left + bar.Width() / 3;
    for (const auto& band : bands) {
        if (!band) continue;
        // A band widens the area left only if it starts in the right two thirds, ends within 2
        // pixels of the bar's right edge and overlaps it vertically.
        if (band->Left > third && band->Right <= bar.Right + 2 && band->Top < bar.Bottom && band->Bottom > bar.Top &&
            band->Left < area.Left) {
            area.Left = band->Left;
        }
    }
    return area;
}

// An invisible bar is never shown, and a visible bar without auto-hide always is.
bool Shown(bool visible, bool autoHide, const Bounds& bar, const Bounds& monitor, std::uint32_t dpi) noexcept {
    if (!visible) return false;
    if (!autoHide) return true;
    if (bar.Bottom > monitor.Bottom + 2) return false;
    const std::int64_t onScreen = static_cast<std::int64_t>(monitor.Bottom) - bar.Top;
    // At 96 DPI the threshold is 4 pixels ((384+48)/96); at 144 DPI it is 6.
    return onScreen > static_cast<std::int64_t>((4ull * dpi + 48) / 96);
}

}  // namespace Tovra::Tray::TaskbarShellRules
