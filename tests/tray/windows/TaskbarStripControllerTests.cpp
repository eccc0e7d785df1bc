#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tray/windows/TaskbarStripController.h"
#include "tray/windows/TaskbarStripShell.h"

// The strip's orchestration against the real desktop. Under Wine the taskbar window has no
// notification-area child and UI Automation is not registered, so the strip must fall back to the
// tray icons, with the reason the user is shown.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;

class TestHost {
public:
    TestHost() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Tovra.Tests.StripHost";
        RegisterClassExW(&wc);
        WNDCLASSEXW strip{};
        strip.cbSize = sizeof strip;
        strip.lpfnWndProc = &TaskbarStripController::StripCallback;
        strip.hInstance = GetModuleHandleW(nullptr);
        strip.lpszClassName = TaskbarStripWindow::ClassName;
        RegisterClassExW(&strip);
        window = CreateWindowExW(0, wc.lpszClassName, L"Tovra tests", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    }
    ~TestHost() {
        if (window) DestroyWindow(window);
    }
    // Pumps until the worker's geometry message arrives.
    bool WaitForGeometry(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        MSG message{};
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
                if (message.message == static_cast<UINT>(HostMessage::StripGeometry)) return true;
                DispatchMessageW(&message);
            }
            Sleep(20);
        }
        return false;
    }

    HWND window = nullptr;
};

struct Recorder {
    std::vector<std::string> Lines;
    std::vector<std::pair<HostTimer, std::uint32_t>> Armed;
};

class StripUnderWine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.window); }

    std::unique_ptr<TaskbarStripController> Make(const TraySettings& settings) {
        return std::make_unique<TaskbarStripController>(
            StripHostHooks{.Host = host.window,
                           .MakeStripWindow =
                               [](HWND owner) {
                                   return CreateWindowExW(TaskbarStripWindow::ExStyle, TaskbarStripWindow::ClassName,
                                                          L"Tovra", TaskbarStripWindow::Style, 0, 0, 0, 0, owner,
                                                          nullptr, GetModuleHandleW(nullptr), nullptr);
                               },
                           .ArmTimer = [this](HostTimer timer, std::uint32_t delay) { log.Armed.emplace_back(timer, delay); },
                           .KillTimer = [](HostTimer) {},
                           .RefreshIcon = [this] {
                               if (strip) strip->RefreshStrip(harness.model);
                           },
                           .RereadGameMode = [] {},
                           .Log = [this](const std::string& line) { log.Lines.push_back(line); },
                           .NowMs = [] { return static_cast<std::int64_t>(GetTickCount64()); },
                           .CreateSession = nullptr},
            popups, settings);
    }

    TestHost host;
    Testing::ModelHarness harness;
    IStripPopups popups;
    Recorder log;
    std::unique_ptr<TaskbarStripController> strip;
};

TEST_F(StripUnderWine, FallsBackToTrayIconsWithTheReason) {
    strip = Make(TraySettings{});
    HWND taskbar = TaskbarStripShell::Find();
    strip->RefreshStripGeometry(false, false);
    if (!taskbar) {
        // No shell window at all: the taskbar cannot be found.
        strip->RefreshStrip(harness.model);
        EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::NoTaskbar);
        EXPECT_TRUE(strip->IconsWanted());
        return;
    }
    // Found but not read yet: pending, and the icons wait for the reading.
    EXPECT_TRUE(strip->StripGeometryPending());
    strip->RefreshStrip(harness.model);
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::NoTaskbar);
    EXPECT_FALSE(strip->IconsWanted());
    EXPECT_FALSE(strip->DisplayLocationFallbackReason());

    ASSERT_TRUE(host.WaitForGeometry(30s));
    strip->CompleteStripGeometry();
    TaskbarStripGeometry geometry{};
    std::optional<Bounds> native;
    ASSERT_TRUE(TaskbarStripShell::TryRead(taskbar, geometry, native));
    EXPECT_FALSE(native);  // Wine's taskbar has no "TrayNotifyWnd"
    // Wine 8's own taskbar window is hidden with an empty rectangle: no usable main taskbar. Were
    // it a real bar, the missing notification area would be the reason.
    const int expected = geometry.Bar.Width() == 0 || geometry.Bar.Height() == 0 ? TaskbarStripDisplay::NoTaskbar
                         : !geometry.AtBottom || geometry.Bar.Height() >= geometry.Bar.Width()
                             ? TaskbarStripDisplay::NotAtBottom
                         : !geometry.Shown ? TaskbarStripDisplay::TaskbarHidden
                                           : TaskbarStripDisplay::NoNotificationArea;
    EXPECT_EQ(strip->Display().Kind, expected) << ToString(geometry.Bar) << " shown " << geometry.Shown;
    EXPECT_FALSE(strip->StripGeometryPending());
    EXPECT_FALSE(strip->Window() && strip->Window()->Visible());
    if (strip->Display().IsFallback()) {
        EXPECT_TRUE(strip->IconsWanted());
        EXPECT_EQ(strip->DisplayLocationFallbackReason(), std::string(strip->Display().Description()));
        const std::string fallback = "任务栏直读条临时回退：" + std::string(strip->Display().Description());
        EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), fallback), log.Lines.end());
    }
    // UI Automation is missing under Wine: the worker says so once and keeps running.
    bool automationFailed = false;
    for (const auto& line : log.Lines) automationFailed |= line.rfind("读取任务栏布局失败", 0) == 0;
    EXPECT_TRUE(automationFailed);
    EXPECT_TRUE(strip->ShouldRefreshStripOnForeground());
    strip->DisposeStrip();
}

TEST_F(StripUnderWine, TrayIconsChosenStopsTracking) {
    TraySettings settings{};
    settings.DisplayLocation = TrayDisplayLocation::TrayIcons;
    strip = Make(settings);
    strip->RefreshStripGeometry(false, false);
    strip->RefreshStrip(harness.model);
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::UserChoseIcons);
    EXPECT_TRUE(strip->IconsWanted());
    EXPECT_FALSE(strip->StripGeometryPending());
    EXPECT_FALSE(strip->DisplayLocationFallbackReason());
    EXPECT_FALSE(strip->ShouldRefreshStripOnForeground());
    EXPECT_TRUE(log.Lines.empty());
}

TEST(TaskbarStripWindow, ShowsPixelsAndSkipsUnchangedUpdates) {
    TestHost host;
    HWND window = CreateWindowExW(TaskbarStripWindow::ExStyle, TaskbarStripWindow::ClassName, L"Tovra",
                                  TaskbarStripWindow::Style, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    ASSERT_TRUE(window);
    TaskbarStripWindow strip(window, nullptr);
    const std::vector devices{TaskbarStripDevice{Core::DeviceKind::Mouse, 85, BatteryTone::Normal, false, false, false}};
    const auto layout = TaskbarStripLayout::Build(devices);
    const auto palette = TaskbarStripPalette::Create(true);
    const Bounds bounds{100, 100, 100 + layout.Width, 122};
    strip.Update(devices, layout, bounds, palette, 1, false);
    EXPECT_TRUE(strip.Visible());
    EXPECT_EQ(strip.VisibleRect(), bounds);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & 0x08080088, 0x08080088);
    strip.Update(devices, layout, bounds, palette, 1, false);
    EXPECT_EQ(strip.Uploads(), 1);  // same content and rectangle: the window is not touched
    EXPECT_TRUE(strip.Contains(POINT{100, 100}));
    EXPECT_FALSE(strip.Contains(POINT{100 + layout.Width, 100}));
    // Press and release make a click; a release alone does not.
    EXPECT_FALSE(strip.PointerButton(false, false));
    EXPECT_FALSE(strip.PointerButton(false, true));
    EXPECT_TRUE(strip.PointerButton(false, false));
    strip.Hide();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(strip.Contains(POINT{100, 100}));
    strip.Dispose();
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace Tovra::Tray::Windows
