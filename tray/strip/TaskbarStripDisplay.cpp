/*
 * Turns a taskbar geometry and a strip width into a placement, or into the reason there is none,
 * and then applies the user's location choice, the device count and full-screen suppression on
 * top. Compute tests the taskbar, the notification area, the application buttons and the free room
 * in that order and returns the first reason that fails. Resolve can then override that result.
 * ShowStrip, IsFallback and StripIconState read the final Kind to decide whether the strip or the
 * tray icons appear.
 */
#include "tray/strip/TaskbarStripDisplay.h"

#include <algorithm>

#include "tray/strip/TaskbarStripModel.h"

namespace Tovra::Tray {

bool TaskbarStripDisplay::ShowStrip() const noexcept {
    // NoDevices still shows, because Resolve keeps the placed bounds when it swaps Placed for
    // NoDevices. Empty bounds, such as those from a strip width of 0, hide it.
    return (Kind == Placed || Kind == NoDevices) && Bounds.Width() > 0 && Bounds.Height() > 0;
}

bool TaskbarStripDisplay::IsFallback() const noexcept {
    // This relies on the enum order: values 2 through 6 are the placement failures. TaskbarHidden,
    // FullScreen and NoDevices are not fallbacks, so they do not bring the icons back.
    return (Kind >= NoTaskbar && Kind <= NoRoom) || Kind == WindowUnavailable;
}

std::string_view TaskbarStripDisplay::Actual() const noexcept {
    return Kind == UserChoseIcons || IsFallback() ? "托盘图标" : "任务栏";
}

std::string_view TaskbarStripDisplay::Description() const noexcept {
    switch (Kind) {
    case Placed: return "直读条可用";
    case UserChoseIcons: return "用户选择托盘图标";
    case NoTaskbar: return "找不到主任务栏";
    case NoNotificationArea: return "找不到通知区";
    case NoAppButtonExtent: return "无法确认应用按钮占用范围";
    case NotAtBottom: return "任务栏不在屏幕底部";
    case NoRoom: return "通知区左侧空间不足";
    case NoDevices: return "暂无可显示设备";
    case TaskbarHidden: return "任务栏已隐藏";
    case FullScreen: return "前台全屏";
    default: return "直读条窗口不可用";
    }
}

TaskbarStripDisplay TaskbarStripDisplay::Resolve(TrayDisplayLocation location, const TaskbarStripDisplay& placement,
                                                 bool hasDevices, bool foregroundSuppressed) noexcept {
    if (location == TrayDisplayLocation::TrayIcons) return TaskbarStripDisplay{UserChoseIcons, {}};
    const bool coverable = placement.Kind == Placed || placement.Kind == TaskbarHidden;
    // Only a strip that is placed, or that only lacks a visible taskbar, gives way to full screen.
    // A placement failure keeps its own reason.
    if (foregroundSuppressed && coverable) return TaskbarStripDisplay{FullScreen, {}};
    TaskbarStripDisplay display = placement;
    if (display.Kind == Placed && !hasDevices) display.Kind = NoDevices;
    return display;
}

namespace TaskbarStripPlacement {

TaskbarStripDisplay Compute(const Bounds& monitor, const std::optional<Bounds>& bar,
                            const std::optional<Bounds>& notificationArea, std::optional<int> appButtonsRight,
                            std::uint32_t dpi, int stripWidth, bool shown, bool atBottom) noexcept {
    using D = TaskbarStripDisplay;
    const int s = TaskbarStripLayout::PixelScale(dpi);
    const int h = TaskbarStripLayout::Height * s;
    if (!bar || bar->Width() == 0 || bar->Height() == 0) return D{D::NoTaskbar, {}};
    const Bounds& b = *bar;
    // The bar must be wider than it is tall, start no higher than the monitor's top, overlap it
    // horizontally and reach within 2 pixels of its bottom.
    if (!atBottom || b.Height() >= b.Width() || b.Top < monitor.Top || b.Right <= monitor.Left ||
        b.Left >= monitor.Right || b.Bottom < monitor.Bottom - 2) {
        return D{D::NotAtBottom, {}};
    }
    const int top = b.Top + (b.Height() - h) / 2;
    // If the bar is tall enough for the strip but the centred strip would end below the monitor,
    // the bar is treated as slid out of view.
    if (!shown || (b.Height() >= h && top + h > monitor.Bottom)) return D{D::TaskbarHidden, {}};
    if (!notificationArea || notificationArea->Width() <= 0 || notificationArea->Height() <= 0 ||
        notificationArea->Left <= b.Left || notificationArea->Right > b.Right + 2 || notificationArea->Top >= b.Bottom ||
        notificationArea->Bottom <= b.Top) {
        return D{D::NoNotificationArea, {}};
    }
    if (!appButtonsRight || *appButtonsRight <= b.Left) return D{D::NoAppButtonExtent, {}};
    // This is 4 logical pixels rounded for the dpi: 4 at dpi 96, and (576 + 48) / 96 = 6 at dpi
    // 144.
    const int gap = static_cast<int>((4ull * dpi + 48) / 96);
    const int right = std::min(notificationArea->Left, monitor.Right) - gap;
    const int left = right - stripWidth * s;
    // Example at dpi 96: a notification area at 1700 and a width of 100 give right = 1696 and left
    // = 1596. Buttons ending at 1500 need 1504 <= 1596, so the strip fits. A width of 0 skips this
    // test and yields empty bounds.
    if (b.Height() < h || (stripWidth > 0 && std::max(*appButtonsRight, monitor.Left) + gap > left)) {
        return D{D::NoRoom, {}};
    }
    return D{D::Placed, Bounds{left, top, right, top + h}};
}

TaskbarStripDisplay Place(const TaskbarStripGeometry& geometry, int stripWidth) noexcept {
    return Compute(geometry.Monitor, geometry.Taskbar ? std::optional<Bounds>(geometry.Bar) : std::nullopt,
                   geometry.Controls.NotificationArea, geometry.Controls.AppButtonsRight, geometry.Dpi, stripWidth,
                   geometry.Shown, geometry.AtBottom);
}

}  // namespace TaskbarStripPlacement

bool StripIconState::IconsWanted() const noexcept {
    const bool stripAbsent = Display.Kind == TaskbarStripDisplay::UserChoseIcons || Display.IsFallback();
    return stripAbsent && (!Pending || PendingTimedOut);
}

std::optional<std::uint32_t> StripIconState::RecheckInMs() const noexcept {
    // The max with 1 turns a remaining time of zero into 1 ms.
    if (!Pending || PendingTimedOut) return std::nullopt;
    // The wait counts from finding the taskbar, so refreshes meanwhile do not push the icons out.
    return std::max<std::uint32_t>(PendingRemainingMs, 1);
}

}  // namespace Tovra::Tray
