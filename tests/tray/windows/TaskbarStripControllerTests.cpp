#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tests/tray/strip/FakeTaskbarTree.h"
#include "tray/app/TaskbarStripController.h"
#include "tray/windows/TaskbarAutomationSession.h"
#include "tray/windows/TaskbarStripHost.h"
#include "tray/windows/TaskbarStripShell.h"
#include "tray/windows/TaskbarStripWindow.h"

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
        strip.lpfnWndProc = &TaskbarStripHost::StripCallback;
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
    // Completes readings until the display shows `kind`: a reading asked for earlier (when the
    // strip comes back from a full-screen pause, say) may still be on its way and arrive first.
    bool CompleteUntil(TaskbarStripController& strip, int kind, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!WaitForGeometry(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
                return false;
            strip.CompleteStripGeometry();
            if (strip.Display().Kind == kind) return true;
        }
        return false;
    }

    HWND window = nullptr;
};

struct Recorder final : IHostTimers {
    void ArmTimer(HostTimer timer, std::uint32_t delay) override { Armed.emplace_back(timer, delay); }
    void KillTimer(HostTimer) override {}
    std::vector<std::string> Lines;
    std::vector<std::pair<HostTimer, std::uint32_t>> Armed;
};

// What the strip asks of the application's hover card.
struct HoverCardCalls final : IStripPopups {
    void ShowHoverCard(const Bounds&) override {}
    void CloseHoverCard() override { Calls.push_back("CloseHoverCard"); }
    void DestroyHoverCard() override { Calls.push_back("DestroyHoverCard"); }
    void DestroyStripHoverCard() override { Calls.push_back("DestroyStripHoverCard"); }
    void RerenderHoverCard() override {}
    bool AnyPopupOpen() const override { return false; }
    std::int64_t LastDismissal() const override { return 0; }
    void RequestTrayAction(int, TrayPoint) override {}
    void ReanchorStripPopup() override {}
    void RerenderPanel() override {}
    std::vector<std::string> Calls;
};

class StripUnderWine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.window); }

    // The strip over the real shell and desktop; the UI Automation session and the shell reading
    // are the real ones unless a test passes others.
    std::unique_ptr<TaskbarStripController> Make(
        const TraySettings& settings,
        std::function<std::unique_ptr<ITaskbarAutomationSession>()> session = nullptr,
        TaskbarShellReader shell = nullptr) {
        desktop = std::make_unique<TaskbarStripHost>(host.window, [this](const std::string& line) { log.Lines.push_back(line); });
        if (!session) session = [] { return std::make_unique<UiaTaskbarSession>(); };
        if (!shell) {
            shell = [](void* taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea) {
                return TaskbarStripShell::TryRead(static_cast<HWND>(taskbar), geometry, nativeArea);
            };
        }
        auto made = std::make_unique<TaskbarStripController>(TaskbarStripController::Parts{
            .Model = &harness.model,
            .Shell = desktop.get(),
            .Desktop = desktop.get(),
            .Timers = &log,
            .Popups = &popups,
            .MakeWindow = TaskbarStripHost::Windows([](HWND owner) {
                return CreateWindowExW(TaskbarStripWindow::ExStyle, TaskbarStripWindow::ClassName, L"Tovra",
                                       TaskbarStripWindow::Style, 0, 0, 0, 0, owner, nullptr, GetModuleHandleW(nullptr),
                                       nullptr);
            }),
            .StartWorker = TaskbarStripController::AutomationWorkers(
                std::move(session), std::move(shell),
                [window = host.window] {
                    return PostMessageW(window, static_cast<UINT>(HostMessage::StripGeometry), 0, 0) != FALSE;
                },
                Core::SystemClock::Instance(), [this](const std::string& line) { log.Lines.push_back(line); }),
            .RefreshIcon =
                [this] {
                    if (strip) strip->RefreshStrip();
                },
            .RereadGameMode = [] {},
            .Log = [this](const std::string& line) { log.Lines.push_back(line); },
            .Clock = &Core::SystemClock::Instance(),
            .Settings = settings});
        desktop->Attach(made.get());
        return made;
    }

    TestHost host;
    Testing::ModelHarness harness;
    HoverCardCalls popups;
    Recorder log;
    std::unique_ptr<TaskbarStripHost> desktop;
    std::unique_ptr<TaskbarStripController> strip;
};

TEST_F(StripUnderWine, FallsBackToTrayIconsWithTheReason) {
    strip = Make(TraySettings{});
    HWND taskbar = TaskbarStripShell::Find();
    strip->RefreshStripGeometry(false, false);
    if (!taskbar) {
        // No shell window at all: the taskbar cannot be found.
        strip->RefreshStrip();
        EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::NoTaskbar);
        EXPECT_TRUE(strip->IconState().IconsWanted());
        return;
    }
    // Found but not read yet: pending, and the icons wait for the reading.
    EXPECT_TRUE(strip->StripGeometryPending());
    EXPECT_GT(strip->PendingRemainingMs(), 0u);
    EXPECT_LE(strip->PendingRemainingMs(), 3000u);
    strip->RefreshStrip();
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::NoTaskbar);
    EXPECT_FALSE(strip->IconState().IconsWanted());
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
    EXPECT_EQ(strip->PendingRemainingMs(), 0u);
    EXPECT_FALSE(strip->Window() && strip->Window()->Visible());
    if (strip->Display().IsFallback()) {
        EXPECT_TRUE(strip->IconState().IconsWanted());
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
    strip->RefreshStrip();
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::UserChoseIcons);
    EXPECT_TRUE(strip->IconState().IconsWanted());
    EXPECT_FALSE(strip->StripGeometryPending());
    EXPECT_FALSE(strip->DisplayLocationFallbackReason());
    EXPECT_FALSE(strip->ShouldRefreshStripOnForeground());
    EXPECT_TRUE(log.Lines.empty());
    // The strip is not shown: its hover card goes at once rather than fading over an empty taskbar.
    EXPECT_EQ(popups.Calls, std::vector<std::string>{"DestroyStripHoverCard"});
}

// A readable taskbar of 1280 × 1024 (a fake shell and element tree over Wine's real taskbar window):
// the strip is placed left of the notification area, gives way to a full-screen window, and falls
// back to the icons and recovers with one log line each.
TEST_F(StripUnderWine, PlacesFallsBackAndRecovers) {
    HWND taskbar = TaskbarStripShell::Find();
    if (!taskbar) GTEST_SKIP() << "no taskbar window";
    Testing::FakeTree tree;
    const auto element = [](int left, int right, std::string id) {
        return TaskbarControl{Bounds{left, 976, right, 1024}, std::move(id), "", true};
    };
    tree.Controls = {element(1100, 1280, "SystemTrayFrame")};  // the application buttons are not there yet
    std::atomic<bool> atBottom{true};
    strip = Make(
        TraySettings{}, [&tree] { return std::make_unique<Testing::FakeSession>(tree); },
        [&atBottom](void* window, TaskbarStripGeometry& geometry, std::optional<Bounds>& native) {
            geometry = TaskbarStripGeometry{window, Bounds{0, 0, 1280, 1024}, Bounds{0, 976, 1280, 1024}, {}, 96, true,
                                            atBottom.load()};
            native = Bounds{1100, 976, 1280, 1024};
            return true;
        });
    strip->RefreshStripGeometry(false, false);
    ASSERT_TRUE(host.WaitForGeometry(30s));
    strip->CompleteStripGeometry();
    // No extent within the first second: still pending, a re-read is due in 500 ms, nothing logged.
    EXPECT_TRUE(strip->StripGeometryPending());
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::NoTaskbar);
    EXPECT_FALSE(strip->IconState().IconsWanted());
    ASSERT_FALSE(log.Armed.empty());
    EXPECT_EQ(log.Armed.back(), std::make_pair(HostTimer::StripRetry, 520u));

    tree.Change({element(0, 48, "StartButton"), element(48, 500, "appid:Explorer"), element(1100, 1280, "SystemTrayFrame")});
    strip->HandleStripRetryTimer();
    ASSERT_TRUE(host.WaitForGeometry(30s));
    strip->CompleteStripGeometry();
    EXPECT_FALSE(strip->StripGeometryPending());
    // No devices: the placeholder (35 wide) 4 pixels left of the notification area, centred in the bar.
    EXPECT_EQ(strip->Display(), (TaskbarStripDisplay{TaskbarStripDisplay::NoDevices, Bounds{1061, 989, 1096, 1011}}));
    ASSERT_TRUE(strip->Window());
    EXPECT_TRUE(strip->Window()->Visible());
    EXPECT_FALSE(strip->IconState().IconsWanted());
    EXPECT_EQ(log.Armed.back(), std::make_pair(HostTimer::BackdropSample, 450u));

    harness.Poll({Testing::Level(Testing::Device("logitech:1"), 85, Testing::Start())}, Testing::Start());
    strip->RefreshStrip();
    EXPECT_EQ(strip->Display(), (TaskbarStripDisplay{TaskbarStripDisplay::Placed, Bounds{1054, 989, 1096, 1011}}));

    strip->SetSuppressed(true);  // a full-screen window covers the taskbar
    strip->RefreshStrip();
    EXPECT_EQ(strip->Display().Kind, TaskbarStripDisplay::FullScreen);
    EXPECT_FALSE(strip->Window()->Visible());
    EXPECT_FALSE(strip->IconState().IconsWanted());
    strip->SetSuppressed(false);
    strip->RefreshStrip();
    EXPECT_TRUE(strip->Window()->Visible());
    EXPECT_TRUE(log.Lines.empty());

    atBottom = false;  // the taskbar moved to another edge
    strip->RefreshStripGeometry(true, false);
    EXPECT_TRUE(host.CompleteUntil(*strip, TaskbarStripDisplay::NotAtBottom, 30s));
    EXPECT_TRUE(strip->IconState().IconsWanted());
    EXPECT_FALSE(strip->Window()->Visible());
    EXPECT_EQ(strip->DisplayLocationFallbackReason(), std::string("任务栏不在屏幕底部"));
    atBottom = true;
    strip->RefreshStripGeometry(true, false);
    EXPECT_TRUE(host.CompleteUntil(*strip, TaskbarStripDisplay::Placed, 30s));
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"任务栏直读条临时回退：任务栏不在屏幕底部", "任务栏直读条已恢复"}));
    strip->DisposeStrip();
    EXPECT_FALSE(strip->Window());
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
