/*
 * Exercises Win32TrayShell under a real TrayIconManager and TrayIconDriver on a test host window.
 * Icons are added, redrawn, re-added after the shell forgets them and removed, and ShellKnows
 * checks each step against what the notification area holds. The remaining tests cover the
 * small-icon metric and where a window anchors by the taskbar. They compare DefaultTaskbarAnchor
 * with DesktopRules::TaskbarAnchor, worked out from the taskbar window's own rectangle and
 * monitor.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/tray/icons/IconSamples.h"
#include "tests/tray/windows/NotifyArea.h"
#include "tray/icons/TrayIconManager.h"
#include "tray/shell/DesktopRules.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TrayIconRenderer.h"
#include "tray/windows/Win32TrayShell.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Windows;
using Testing::IconSamples;

namespace {

using Tovra::Tray::Windows::NotifyArea::ShellKnows;
constexpr std::uint32_t CallbackMessage = Tovra::Tray::Windows::NotifyArea::IconCallbackMessage;

// Dispatches every message already queued for this thread without waiting, so whatever was posted
// during a Refresh has been handled before the checks run.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class Win32TrayShellTest : public Tovra::Tray::Windows::NotifyArea::IconHostTest {
protected:
    Win32TrayShellTest() : IconHostTest(L"Tovra.Tests.TrayHost") {}
};

// The empty appearance is what the combined icon shows when the device list is empty.
TrayIconInputs Inputs(std::vector<TrayIconDevice> devices) {
    return TrayIconInputs{ .Devices = std::move(devices), .EmptyAppearance = IconSamples[5].Appearance };
}

}  // namespace

TEST_F(Win32TrayShellTest, IconsAreAddedUpdatedReaddedAndRemoved) {
    Win32TrayShell shell(host.Get());
    std::vector<std::string> log;
    TrayIconManager manager(shell, CallbackMessage,
                            [&](std::string_view message, const std::exception& e) {
                                log.push_back(std::string(message) + ": " + e.what());
                            });
    std::vector<std::uint32_t> timer;
    TrayIconDriver driver(manager, TrayIconTimer{ [&](std::uint32_t ms) { timer.push_back(ms); }, [] {} },
                          [&](std::string_view line) { log.emplace_back(line); }, {});

    // No device: the one combined icon with its dash.
    EXPECT_EQ(driver.Refresh(Inputs({})), TrayIconDriver::Outcome::Synced);
    Pump();
    EXPECT_TRUE(manager.AllRegistered());
    // Id 1 is the combined icon; the device icons further down get their ids from
    // TrayIconPlan::StableId.
    EXPECT_TRUE(ShellKnows(host.Get(), 1));
    const int size = manager.Find(SingleIconKey)->Size();
    EXPECT_GE(size, 8);
    EXPECT_NE(manager.Find(SingleIconKey)->Image(), 0u);

    // Two devices: one icon each; the combined icon leaves.
    const auto mouse = TrayIconDevice{ "hid:046d:c539:mouse", IconSamples[0].Appearance, "鼠标 72%" };
    const auto keyboard = TrayIconDevice{ "hid:046d:c547:kbd", IconSamples[1].Appearance, "键盘 80%" };
    driver.Refresh(Inputs({ mouse, keyboard }));
    Pump();
    const std::uint32_t mouseId = TrayIconPlan::StableId(mouse.Id), keyboardId = TrayIconPlan::StableId(keyboard.Id);
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), keyboardId));
    EXPECT_FALSE(ShellKnows(host.Get(), 1));

    // A new level redraws the mouse icon only.
    const IconHandle keyboardImage = manager.Find(keyboard.Id)->Image();
    auto lower = mouse;
    lower.Appearance.Percentage = 35;
    driver.Refresh(Inputs({ lower, keyboard }));
    EXPECT_EQ(manager.Find(mouse.Id)->Appearance(), lower.Appearance);
    EXPECT_EQ(manager.Find(keyboard.Id)->Image(), keyboardImage);

    // Explorer restarts and forgets the icons; "TaskbarCreated" brings every one back.
    for (std::uint32_t id : { mouseId, keyboardId }) {
        // Deleting through the shell directly, past the manager, leaves the manager believing both
        // icons are still registered, as after a shell restart.
        shell.Notify({ .Command = NotifyCommand::Delete, .Id = id });
    }
    EXPECT_FALSE(ShellKnows(host.Get(), mouseId));
    driver.OnTaskbarCreated();
    // OnTaskbarCreated only marks every icon unregistered; the next Refresh is what adds them to
    // the shell again.
    EXPECT_FALSE(manager.AnyRegistered());
    driver.Refresh(Inputs({ lower, keyboard }));
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), keyboardId));

    // The keyboard leaves the plan.
    driver.Refresh(Inputs({ lower }));
    EXPECT_FALSE(ShellKnows(host.Get(), keyboardId));
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));

    // Hide takes every icon off the shell and out of the manager, leaving a count of 0.
    driver.Hide();
    EXPECT_FALSE(ShellKnows(host.Get(), mouseId));
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(timer.empty());
}

TEST_F(Win32TrayShellTest, SmallIconMetricAndAnchor) {
    Win32TrayShell shell(host.Get());
    const Bounds anchor = shell.TaskbarAnchor();
    // The default anchor is a 1 by 1 rectangle, a point rather than an area.
    EXPECT_EQ(anchor.Width(), 1);
    EXPECT_EQ(anchor.Height(), 1);
    EXPECT_EQ(shell.SmallIconMetric(anchor), GetSystemMetrics(SM_CXSMICON));  // 96 dpi under Wine
    // A supplied anchor function replaces the default, and TaskbarAnchor returns its bounds
    // unchanged.
    Win32TrayShell anchored(host.Get(), [] { return Bounds{ 5, 6, 7, 8 }; });
    EXPECT_EQ(anchored.TaskbarAnchor(), (Bounds{ 5, 6, 7, 8 }));
}

// Without a click point a window sits by the taskbar's notification corner, worked out from the
// taskbar window and its monitor (Wine's taskbar has no notification-area child to aim at); the
// cursor is the last resort only.
TEST_F(Win32TrayShellTest, TaskbarAnchorSitsByTheTaskbarNotAtTheCursor) {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    HWND own = nullptr;
    // A window of the taskbar's class, 40 pixels tall along the bottom of the screen, gives
    // DefaultTaskbarAnchor a taskbar to find by class name.
    if (taskbar == nullptr) {  // no shell taskbar in this session: one of the same class at the bottom
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Shell_TrayWnd";
        RegisterClassExW(&windowClass);
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        own = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, height - 40, width, 40, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(own, nullptr);
        taskbar = own;
    }
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(taskbar, &rect));
    MONITORINFO info{};
    ASSERT_TRUE(Desktop::TryGetMonitor(MonitorFromWindow(taskbar, MONITOR_DEFAULTTONEAREST), info));
    const Bounds monitor = Desktop::MonitorBounds(info), work = Desktop::WorkBounds(info);
    const Bounds expected = DesktopRules::TaskbarAnchor(Bounds{ rect.left, rect.top, rect.right, rect.bottom }, monitor, work);
    // The cursor is parked 3 pixels in from the monitor's top-left corner, so an anchor taken from
    // the cursor would be the 1 by 1 box at (Left+3, Top+3), which a check below rules out.
    SetCursorPos(monitor.Left + 3, monitor.Top + 3);

    const Bounds anchor = DefaultTaskbarAnchor();
    // The window is only needed while the anchor is worked out, so it is destroyed before the
    // checks.
    if (own) DestroyWindow(own);
    EXPECT_EQ(anchor, expected);
    EXPECT_NE(anchor, (Bounds{ monitor.Left + 3, monitor.Top + 3, monitor.Left + 4, monitor.Top + 4 }));
    EXPECT_GE(anchor.Left, monitor.Left);
    EXPECT_LT(anchor.Left, monitor.Right);
    EXPECT_GE(anchor.Top, monitor.Top);
    EXPECT_LT(anchor.Top, monitor.Bottom);
}
