/*
 * Tests placement and display state for the taskbar strip. TaskbarStripPlacement::Compute sets a
 * strip of given width just left of the notification area on a bottom taskbar, or returns the
 * reason it cannot, always with empty bounds. TaskbarStripDisplay::Resolve then combines that
 * result with the user's chosen location, whether any devices exist and whether a full-screen
 * window is in front. Place wraps Compute with defaults for a 96-dpi, shown, bottom taskbar on a
 * 1920×1080 monitor, so each case changes one argument.
 */
#include <gtest/gtest.h>

#include "tray/strip/TaskbarStripDisplay.h"

using namespace Tovra::Tray;
using D = TaskbarStripDisplay;

namespace {

const Bounds Monitor{0, 0, 1920, 1080};
const Bounds DisplayBar{0, 1032, 1920, 1080};
const Bounds Area{1700, 1032, 1920, 1080};

// Arguments follow Compute's order, except that the monitor comes last so most calls can omit it.
D Place(std::optional<Bounds> bar = DisplayBar, std::optional<Bounds> area = Area, std::optional<int> extent = 948,
        std::uint32_t dpi = 96, int width = 42, bool shown = true, bool atBottom = true, Bounds monitor = Monitor) {
    return TaskbarStripPlacement::Compute(monitor, bar, area, extent, dpi, width, shown, atBottom);
}

}  // namespace

TEST(TaskbarStripPlacement, PlacedLeftOfTheNotificationArea) {
    // At 96 dpi the strip's right edge sits 4 px left of the area (1700 − 4 = 1696) and its left
    // is 1696 − 42 = 1654; the 22-px height is centred on the bar's middle 1056, giving
    // 1045..1067.
    EXPECT_EQ(Place(), (D{D::Placed, Bounds{1654, 1045, 1696, 1067}}));
    // 144 dpi: scale 2, 44 high, gap 6, twice as wide.
    EXPECT_EQ(Place(DisplayBar, Area, 948, 144), (D{D::Placed, Bounds{1610, 1034, 1694, 1078}}));
    // A notification area reaching past the monitor is cut at the monitor edge.
    EXPECT_EQ(Place(Bounds{0, 1032, 1920, 1080}, Bounds{1700, 1032, 1922, 1080}).Kind, D::Placed);
}

TEST(TaskbarStripPlacement, EveryReason) {
    struct Case { const char* Name; D Display; int Kind; };
    // A bar that reaches past the monitor's bottom (1108 > 1080) counts as hidden even when shown
    // is true, while a bar lifted off the bottom is NotAtBottom; a 40-px bar is too low for the
    // 44-px strip at 144 dpi.
    const Case cases[] = {
        {"no bar", Place(std::nullopt), D::NoTaskbar},
        {"empty bar", Place(Bounds{0, 1080, 1920, 1080}), D::NoTaskbar},
        {"not at bottom", Place(DisplayBar, Area, 948, 96, 42, true, false), D::NotAtBottom},
        {"vertical bar", Place(Bounds{0, 0, 48, 1080}), D::NotAtBottom},
        {"above the monitor", Place(Bounds{0, -10, 1920, 38}), D::NotAtBottom},
        {"other monitor", Place(Bounds{1920, 1032, 3840, 1080}), D::NotAtBottom},
        {"lifted", Place(Bounds{0, 1000, 1920, 1040}), D::NotAtBottom},
        {"hidden", Place(DisplayBar, Area, 948, 96, 42, false), D::TaskbarHidden},
        {"slid below", Place(Bounds{0, 1060, 1920, 1108}, Area, 948, 96, 42, true, true, Bounds{0, 0, 1920, 1080}), D::TaskbarHidden},
        {"no area", Place(DisplayBar, std::nullopt), D::NoNotificationArea},
        {"area at bar left", Place(DisplayBar, Bounds{0, 1032, 200, 1080}), D::NoNotificationArea},
        {"area past bar", Place(DisplayBar, Bounds{1700, 1032, 1923, 1080}), D::NoNotificationArea},
        {"area above bar", Place(DisplayBar, Bounds{1700, 900, 1920, 1032}), D::NoNotificationArea},
        {"no extent", Place(DisplayBar, Area, std::nullopt), D::NoAppButtonExtent},
        {"extent at bar left", Place(DisplayBar, Area, 0), D::NoAppButtonExtent},
        {"extent too far", Place(DisplayBar, Area, 1651), D::NoRoom},
        {"bar too low", Place(Bounds{0, 1040, 1920, 1080}, Bounds{1700, 1040, 1920, 1080}, 948, 144), D::NoRoom},
    };
    // Every failure reason must also clear the bounds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Display.Kind, c.Kind);
        EXPECT_EQ(c.Display.Bounds, Bounds{});
    }
    // 1650 + 4 = 1654, the strip's left edge; one pixel more, as in the "extent too far" case,
    // gives NoRoom.
    EXPECT_EQ(Place(DisplayBar, Area, 1650).Kind, D::Placed);  // the extent may reach right up to the gap
}

TEST(TaskbarStripPlacement, FromGeometry) {
    // The geometry's fields match Place's defaults, so Place(geometry, 42) must equal Place() once
    // a taskbar is set.
    TaskbarStripGeometry geometry{nullptr, Monitor, DisplayBar, TaskbarControls{Area, 948}, 96, true, true};
    EXPECT_EQ(TaskbarStripPlacement::Place(geometry, 42).Kind, D::NoTaskbar);  // no taskbar window read
    int window = 0;
    geometry.Taskbar = &window;
    EXPECT_EQ(TaskbarStripPlacement::Place(geometry, 42), Place());
}

TEST(TaskbarStripDisplay, Resolve) {
    const D placed{D::Placed, Bounds{1654, 1045, 1696, 1067}};
    // The user's choice of tray icons overrides a good placement and drops its bounds.
    EXPECT_EQ(D::Resolve(TrayDisplayLocation::TrayIcons, placed, true, false), (D{D::UserChoseIcons, {}}));
    EXPECT_EQ(D::Resolve(TrayDisplayLocation::Taskbar, placed, true, false), placed);
    // No devices keeps the placed bounds, unlike the other reasons.
    EXPECT_EQ(D::Resolve(TrayDisplayLocation::Taskbar, placed, false, false), (D{D::NoDevices, placed.Bounds}));
    // A full-screen window hides a placed strip (and a hidden one) without bringing back icons.
    const auto suppressed = D::Resolve(TrayDisplayLocation::Taskbar, placed, true, true);
    EXPECT_EQ(suppressed, (D{D::FullScreen, {}}));
    EXPECT_FALSE(suppressed.IsFallback());
    EXPECT_EQ(D::Resolve(TrayDisplayLocation::Taskbar, D{D::TaskbarHidden, {}}, true, true).Kind, D::FullScreen);
    // Full screen replaces Placed and TaskbarHidden, but NoRoom stays as it is.
    EXPECT_EQ(D::Resolve(TrayDisplayLocation::Taskbar, D{D::NoRoom, {}}, true, true).Kind, D::NoRoom);
}

TEST(TaskbarStripDisplay, KindsAndTexts) {
    struct Case { int Kind; bool Fallback; const char* Actual; const char* Text; };
    // The position in this table fixes each kind's integer value. Kinds 2 to 6 and 10 are
    // fallbacks and share the same Actual text as UserChoseIcons; kinds 10 and 11 share a
    // description and differ only in the fallback flag.
    const Case cases[] = {
        {0, false, "任务栏", "直读条可用"},           {1, false, "托盘图标", "用户选择托盘图标"},
        {2, true, "托盘图标", "找不到主任务栏"},       {3, true, "托盘图标", "找不到通知区"},
        {4, true, "托盘图标", "无法确认应用按钮占用范围"}, {5, true, "托盘图标", "任务栏不在屏幕底部"},
        {6, true, "托盘图标", "通知区左侧空间不足"},   {7, false, "任务栏", "暂无可显示设备"},
        {8, false, "任务栏", "任务栏已隐藏"},         {9, false, "任务栏", "前台全屏"},
        {10, true, "托盘图标", "直读条窗口不可用"},     {11, false, "任务栏", "直读条窗口不可用"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        const D display{c.Kind, Bounds{0, 0, 10, 10}};
        EXPECT_EQ(display.IsFallback(), c.Fallback);
        EXPECT_EQ(display.Actual(), c.Actual);
        EXPECT_EQ(display.Description(), c.Text);
        // Only Placed and NoDevices show the strip.
        EXPECT_EQ(display.ShowStrip(), c.Kind == 0 || c.Kind == 7);
    }
    // Even a Placed kind does not show a strip with zero width.
    EXPECT_FALSE((D{D::Placed, Bounds{5, 5, 5, 10}}.ShowStrip()));
}
