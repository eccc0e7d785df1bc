#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tests/tray/windows/PopupTestWindows.h"
#include "tests/tray/windows/RealWindowSession.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/PanelGeometry.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/InlineEdit.h"
#include "tray/windows/PopupWindow.h"

// The panel window under Wine, which has no DirectComposition: a failed panel is logged with the
// application's texts and its window destroyed; with a recording composition the window's own
// logic (scale, placement, page motions, input) runs for real.
namespace Tovra::Tray::Windows {
namespace {

using namespace Testing;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

LPARAM Point(float x, float y, float scale) {
    const auto px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
    return MAKELPARAM(px, py);
}

class PanelWindow : public PopupTestWindows {
protected:
    std::unique_ptr<PopupWindow> Panel(int page, std::optional<std::string> key = std::nullopt) {
        auto panel = std::make_unique<PopupWindow>(PopupWindow::Setup{ .Model = &h.model,
                                                                       .Window = MakeWindow(PopupWindow::InteractiveExStyle),
                                                                       .Anchor = anchor,
                                                                       .Page = page,
                                                                       .ReminderKey = std::move(key),
                                                                       .Compositions = Recording(),
                                                                       .Logo = logo,
                                                                       .Ticks = [this] { return ticks; } });
        PopupWindow::RenderInputs inputs{};
        inputs.Now = At(1min);
        panel->Render(inputs);
        return panel;
    }
    void Devices(int online, int offline) {
        std::vector<BatteryReading> readings, gone;
        for (int i = 0; i < online; ++i) readings.push_back(Level(Device("m:" + std::to_string(i), "Mouse"), 30 + i, Start()));
        for (int i = 0; i < offline; ++i) {
            const auto device = Device("g:" + std::to_string(i), "Gone");
            readings.push_back(Level(device, 50, At(-1h)));
            gone.push_back(Link(device, LinkState::Offline, Start()));
        }
        h.Targeted(readings, Start());
        if (!gone.empty()) h.Targeted(gone, Start());
    }

    ModelHarness h;
    std::vector<std::uint8_t> logo = std::vector<std::uint8_t>(Glyphs::LogoBytes, 0);
    Bounds anchor{ 900, 740, 924, 764 };
    std::int64_t ticks = 1000;
};

Bounds WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return Bounds{ r.left, r.top, r.right, r.bottom };
}


// The panel as the program opens, renders and closes it: the application's window orchestration over
// the real panel window.
class PanelInTheApplication : public PopupTestWindows {
protected:
    void Launch(CompositionFactory compositions, int level = 72) {
        session = std::make_unique<RealWindowSession>(
            ConfigJson(), [this](DWORD exStyle) { return MakeWindow(exStyle); }, std::move(compositions));
        session->Logo = logo;
        session->devices.Add("a", "Viper", level);
        session->Start();
        session->FinishPoll();
    }
    void TearDown() override {
        session.reset();  // its windows go before the test's own clean-up
        PopupTestWindows::TearDown();
    }
    // The key of the low-battery reminder that is due now.
    std::optional<std::string> DueReminder() const {
        return session->model->ReadyReminderKey(ToLocal(session->zone, session->clock.UtcNow()), false);
    }
    bool WindowAlive(HWND window) const { return window && IsWindow(window); }

    std::unique_ptr<RealWindowSession> session;
    std::vector<std::uint8_t> logo = std::vector<std::uint8_t>(Glyphs::LogoBytes, 0);
};

bool FailedForWantOfDirectComposition(const std::optional<std::string>& error) {
    return error && (StartsWith(*error, "创建 DirectComposition 设备失败（") || StartsWith(*error, "创建设备图形上下文失败（"));
}

}  // namespace

TEST_F(PanelInTheApplication, CompositionFailureIsLoggedAndTheWindowDestroyed) {
    Launch(DirectCompositionFactory(), 8);
    RealWindowSession& s = *session;
    // The due reminder's notice may already have tried to show after the poll; it fails the same way.
    s.windows->DestroyPopup();
    const bool shown = s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main);
    if (shown) GTEST_SKIP() << "this system has DirectComposition";
    EXPECT_TRUE(FailedForWantOfDirectComposition(s.ErrorOf("刷新面板失败"))) << s.ErrorOf("刷新面板失败").value_or("");
    ASSERT_FALSE(s.PanelWindows.empty());
    EXPECT_FALSE(WindowAlive(s.PanelWindows.back()));
    EXPECT_EQ(s.windows->Panel(), nullptr);

    // A reminder notice that fails comes again a minute later.
    const auto key = DueReminder();
    ASSERT_TRUE(key);
    EXPECT_FALSE(s.windows->ShowPopup(key, std::nullopt, PanelPages::Main));
    EXPECT_FALSE(WindowAlive(s.PanelWindows.back()));
    ASSERT_TRUE(s.windows->Notices().ReminderRetry());
    EXPECT_EQ(*s.windows->Notices().ReminderRetry(), s.clock.UtcNow() + std::chrono::seconds(60));
}

TEST_F(PanelInTheApplication, LostDeviceIsRebuiltOnceThenGivenUp) {
    int attempts = 0, losses = 1;
    const CompositionFactory recording = Recording();
    Launch([&](HWND window, float scale) -> std::unique_ptr<Composition> {
        ++attempts;
        if (losses-- > 0) throw ComError(static_cast<std::int32_t>(0x887A0005u), "创建设备图形上下文失败（0x887A0005）");
        return recording(window, scale);
    });
    RealWindowSession& s = *session;
    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main));
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(s.Logged("显示面板"));
    EXPECT_FALSE(s.Logged("刷新面板失败"));

    losses = 2;
    EXPECT_FALSE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main));
    EXPECT_EQ(attempts, 4);
    EXPECT_TRUE(s.Logged("显卡设备重置后刷新面板仍失败"));
    EXPECT_EQ(s.windows->Panel(), nullptr);
    EXPECT_FALSE(WindowAlive(s.PanelWindows.back()));
}

TEST_F(PanelInTheApplication, ShownPanelsAreLoggedPlacedAndClosed) {
    Launch(Recording());
    RealWindowSession& s = *session;
    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main));
    EXPECT_TRUE(s.Logged("显示面板"));
    PopupWindow& panel = *s.Panel();
    EXPECT_TRUE(IsWindowVisible(panel.Window()));
    EXPECT_EQ(GetWindowLongW(panel.Window(), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);

    // Without an icon or the strip to sit by, the panel sits by the taskbar's corner, where the
    // placement puts a panel of the scene's height.
    const Bounds anchor = s.ports.TaskbarAnchor();
    MONITORINFO info{};
    const RECT area{anchor.Left, anchor.Top, anchor.Right, anchor.Bottom};
    ASSERT_TRUE(Desktop::TryGetMonitor(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), info));
    const float scale = panel.Scale();
    const Bounds expected = PopupPlacement::Place(
        anchor, Desktop::MonitorBounds(info), Desktop::WorkBounds(info), Motion::Pixels(344, scale),
        Motion::Pixels(panel.Scene()->DisplayHeight(), scale), Motion::Pixels(12, scale), false, ReadTaskbarEdge());
    EXPECT_EQ(WindowRect(panel.Window()), expected);
    EXPECT_EQ(record->Root->Clip, (PointF{static_cast<float>(Motion::Pixels(344, scale)),
                                          static_cast<float>(Motion::Pixels(panel.Scene()->DisplayHeight(), scale))}));

    HWND window = panel.Window();
    s.windows->ClosePopup();
    EXPECT_EQ(s.log.back(), "收起面板");
    if (s.Panel()) {  // animations on: the close timer destroys it after the fade
        EXPECT_EQ(s.ports.ArmedFor(HostTimer::PanelClose), std::optional<std::uint32_t>(TrayWindows::PanelCloseMs));
        EXPECT_TRUE(s.Panel()->Closing());
        ASSERT_TRUE(s.Fire(HostTimer::PanelClose));
        EXPECT_EQ(s.Panel(), nullptr);
    } else {
        EXPECT_EQ(s.ports.ArmedFor(HostTimer::Work), std::optional<std::uint32_t>(TrayWindows::AfterWindowMs));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(record->Released);
}

TEST_F(PanelInTheApplication, NoticesOpenWithoutActivationAndGoWhenNoLongerDue) {
    Launch(Recording(), 8);
    RealWindowSession& s = *session;
    const auto key = DueReminder();
    ASSERT_TRUE(key);
    HWND before = GetForegroundWindow();
    ASSERT_TRUE(s.windows->ShowPopup(key, std::nullopt, PanelPages::Main));
    EXPECT_TRUE(s.Logged("显示低电量提醒"));
    PopupWindow& notice = *s.Panel();
    EXPECT_EQ(notice.Page(), 3);
    EXPECT_TRUE(notice.IsNotice());
    EXPECT_NE(GetWindowLongW(notice.Window(), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    EXPECT_EQ(GetForegroundWindow(), before);
    EXPECT_FALSE(notice.TryReclaimFocus());
    // The notice sits in the work area's bottom-right corner.
    const Bounds anchor = s.ports.TaskbarAnchor();
    MONITORINFO info{};
    const RECT area{anchor.Left, anchor.Top, anchor.Right, anchor.Bottom};
    ASSERT_TRUE(Desktop::TryGetMonitor(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), info));
    const Bounds work = Desktop::WorkBounds(info);
    const Bounds rect = WindowRect(notice.Window());
    EXPECT_LE(rect.Right, work.Right);
    EXPECT_LE(rect.Bottom, work.Bottom);
    EXPECT_GT(rect.Right, work.Right - Motion::Pixels(40, notice.Scale()));
    EXPECT_EQ(notice.BeginClose(), false);  // notices close at once

    // Answered elsewhere (dismissed): the next render takes the notice away.
    ASSERT_TRUE(s.windows->ShowPopup(key, std::nullopt, PanelPages::Main));
    ASSERT_TRUE(s.model->AnswerReminder(*key, std::nullopt));
    HWND window = s.Panel()->Window();
    s.windows->RenderPopup(false);
    EXPECT_EQ(s.windows->Panel(), nullptr);
    EXPECT_FALSE(IsWindow(window));

    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Welcome));
    EXPECT_TRUE(s.Logged("显示首次使用引导"));
    EXPECT_NE(GetWindowLongW(s.Panel()->Window(), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
}

// The panel loses activation to the taskbar right after it opened (the shell finishing the click
// that opened it): the application takes the foreground back. With the rename box open it does not,
// and the panel closes as on any loss of focus.
TEST_F(PanelInTheApplication, FocusLostToTheTaskbarIsTakenBackOnlyWithoutARenameBox) {
    Launch(Recording());
    RealWindowSession& s = *session;
    s.Ticks = [&s] { return s.clock.TickMs(); };
    s.ports.taskbarWindow = 0x7A5C;
    const auto loseToTaskbar = [&s] {
        return s.windows->PanelProcedure(s.Panel()->Handle(), WM_ACTIVATE, WA_INACTIVE,
                                         static_cast<std::int64_t>(s.ports.taskbarWindow));
    };

    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main));
    s.Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(loseToTaskbar(), std::optional<std::intptr_t>(0));
    EXPECT_TRUE(s.Logged("面板刚显示即失焦（其他程序），重新激活"));
    ASSERT_NE(s.Panel(), nullptr);
    EXPECT_FALSE(s.Panel()->Closing());
    s.windows->DestroyPopup();

    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Devices));
    s.windows->PopupCommand(PopupTarget{ PopupAction::Rename, 0, "test:a" });
    ASSERT_NE(s.Panel(), nullptr);
    ASSERT_TRUE(s.Panel()->HasRenameBox());
    s.Advance(std::chrono::milliseconds(100));
    EXPECT_EQ(loseToTaskbar(), std::optional<std::intptr_t>(0));
    EXPECT_TRUE(s.Logged("面板失焦关闭（msg=0x0006，前台 其他程序）"));
    EXPECT_TRUE(s.Panel() == nullptr || s.Panel()->Closing()) << "the panel closes";
}

// Where the session's recorded panel is simpler than the real one: the real rename box opens only
// for a device the model knows, keeps an Esc when a click elsewhere follows, and the real pages
// slide, so Back from the updates page arrives while the page is still moving.
TEST_F(PanelInTheApplication, RenameBoxAndPageMotionsOfTheRealPanel) {
    Launch(Recording());
    RealWindowSession& s = *session;
    s.Ticks = [&s] { return s.clock.TickMs(); };
    const std::string config = s.Config();
    const TraySettings settings = s.model->Settings();

    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Devices));
    s.windows->PopupCommand(PopupTarget{ PopupAction::Rename, 0, "test:gone" });
    EXPECT_FALSE(s.Panel()->HasRenameBox()) << "no box for a device the model does not know";
    EXPECT_FALSE(s.Logged("打开改名输入框失败"));

    s.windows->PopupCommand(PopupTarget{ PopupAction::Rename, 0, "test:a" });
    ASSERT_TRUE(s.Panel()->HasRenameBox());
    HWND edit = s.Panel()->RenameBox()->Edit();
    SetWindowTextW(edit, L"我的鼠标");
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);  // the box posts its cancel
    HWND window = s.Panel()->Window();
    s.windows->PanelProcedure(s.Panel()->Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));  // commits, but Esc came first
    MSG finish{};
    if (PeekMessageW(&finish, window, InlineEdit::FinishMessage, InlineEdit::FinishMessage, PM_REMOVE)) {
        s.windows->PanelProcedure(reinterpret_cast<std::uintptr_t>(window), finish.message, finish.wParam, finish.lParam);
    }
    ASSERT_NE(s.Panel(), nullptr);
    EXPECT_FALSE(s.Panel()->HasRenameBox());
    EXPECT_EQ(s.Config(), config) << "the name stays";
    EXPECT_EQ(s.model->Settings(), settings);
    s.windows->DestroyPopup();

    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Settings));
    s.windows->PopupCommand(PopupTarget{ PopupAction::Updates });
    ASSERT_EQ(s.Panel()->Page(), PanelPages::Updates);
    s.Advance(std::chrono::milliseconds(100));
    s.windows->PanelProcedure(s.Panel()->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(s.Panel()->Page(), PanelPages::Settings) << "back where the updates page was opened from";
    s.Advance(std::chrono::milliseconds(400));
    s.windows->PanelProcedure(s.Panel()->Handle(), WM_TIMER, PopupWindow::AnimationTimer, 0);
    EXPECT_FALSE(s.Panel()->InTransition());
    ASSERT_NE(s.Panel()->Scene(), nullptr);
    EXPECT_EQ(s.Panel()->Scene()->Page(), PanelPages::Settings);
    EXPECT_TRUE(s.Panel()->Scene()->HasSettingsModel());
}

TEST_F(PanelWindow, PressAndReleaseOnOneButtonReturnItsTarget) {
    Devices(3, 2);
    auto panel = Panel(0);
    panel->Show();
    const float s = panel->Scale();
    EXPECT_EQ(panel->PointerButton(Point(100, 150, s), true), PopupTarget{});  // empty space
    EXPECT_EQ(panel->PointerButton(Point(270, 20, s), false), PopupTarget{});
    EXPECT_EQ(panel->PointerButton(Point(270, 20, s), true), PopupTarget{});
    EXPECT_EQ(GetCapture(), panel->Window());
    EXPECT_EQ(panel->PointerButton(Point(271, 21, s), false).Action, PopupAction::Refresh);
    EXPECT_NE(GetCapture(), panel->Window());
    EXPECT_EQ(panel->Key(VK_ESCAPE).Action, PopupAction::Close);
    panel->Key(VK_TAB);
    EXPECT_EQ(panel->Key(VK_RETURN).Action, PopupAction::Refresh);
}

TEST_F(PanelWindow, FocusIsReclaimedOnceAndOnlyRightAfterOpening) {
    Devices(1, 0);
    auto late = Panel(0);
    late->Show();
    ticks += 401;
    EXPECT_FALSE(late->TryReclaimFocus());

    auto panel = Panel(0);
    panel->Show();
    ticks += 100;
    EXPECT_TRUE(panel->TryReclaimFocus());
    EXPECT_TRUE(panel->TryReclaimFocus());  // still pending
    MSG message{};
    EXPECT_TRUE(PeekMessageW(&message, panel->Window(), PopupWindow::ReclaimMessage, PopupWindow::ReclaimMessage,
                             PM_REMOVE));
    panel->ReclaimHandled();
    EXPECT_FALSE(panel->TryReclaimFocus());  // once per panel
}

// The rename box holds the focus the user gave it: while it is open the panel never asks for the
// foreground back, even right after opening; once it is closed the one reclaim is still there.
TEST_F(PanelWindow, FocusIsNotAskedBackWhileTheRenameBoxIsOpen) {
    Devices(1, 0);
    auto panel = Panel(2);
    panel->Show();
    const auto& buttons = panel->Scene()->Buttons();
    const auto rename = std::find_if(buttons.begin(), buttons.end(),
                                     [](const auto& box) { return box.Target.Action == PopupAction::Rename; });
    ASSERT_NE(rename, buttons.end());
    panel->StartEdit(rename->Target);
    ASSERT_NE(panel->RenameBox(), nullptr);
    ticks += 100;
    EXPECT_FALSE(panel->TryReclaimFocus());
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, panel->Window(), PopupWindow::ReclaimMessage, PopupWindow::ReclaimMessage,
                              PM_REMOVE));

    panel->FinishEdit(false, false);
    EXPECT_TRUE(panel->TryReclaimFocus());
}

TEST_F(PanelWindow, WheelAndArrowsScrollTheRows) {
    Devices(40, 0);  // more rows than the tallest screen shows
    auto panel = Panel(0);
    PopupScene& scene = *panel->Scene();
    ASSERT_GT(scene.MaxOffset(), 0);
    panel->Key(VK_DOWN);
    EXPECT_EQ(scene.ScrollOffset(), 1);
    panel->Wheel(-60);
    EXPECT_EQ(scene.ScrollOffset(), 1);
    panel->Wheel(-60);
    EXPECT_EQ(scene.ScrollOffset(), 2);
    panel->Wheel(60);
    panel->Wheel(-60);  // a change of direction starts over
    EXPECT_EQ(scene.ScrollOffset(), 2);
    panel->Key(VK_UP);
    EXPECT_EQ(scene.ScrollOffset(), 1);
}

TEST_F(PanelWindow, PageChangesSlideAndTurningBackReusesTheOutgoingPage) {
    Devices(3, 2);
    auto panel = Panel(0);
    panel->Show();
    if (!Desktop::Animations()) {
        panel->Navigate(2);
        EXPECT_FALSE(panel->InTransition());
        EXPECT_EQ(panel->Scene()->Page(), 2);
        GTEST_SKIP() << "client-area animations are off here: pages change at once";
    }
    PopupScene* main = panel->Scene();
    panel->Navigate(2);
    ASSERT_TRUE(panel->InTransition());
    EXPECT_EQ(panel->PointerButton(Point(270, 20, panel->Scale()), true), PopupTarget{});  // ignored meanwhile
    EXPECT_EQ(panel->Key(VK_RETURN), PopupTarget{});
    ticks += 100;
    panel->Navigate(0);
    EXPECT_EQ(panel->Scene(), main);  // the main page came back where it stood
    ticks += 300;
    panel->Animate();
    EXPECT_FALSE(panel->InTransition());
    EXPECT_EQ(panel->Height(), main->DisplayHeight());

    // Unfolding the offline group keeps the page and eases only the height.
    const float before = main->DisplayHeight();
    panel->ToggleOffline();
    ASSERT_TRUE(panel->InTransition());
    EXPECT_EQ(panel->Height(), before);
    ticks += 125;
    panel->Animate();
    EXPECT_GT(panel->Height(), before);
    ticks += 200;
    panel->Animate();
    EXPECT_FALSE(panel->InTransition());
    EXPECT_EQ(panel->Scene()->Rows().size(), 5u);
}

// An option list opens in place: the window grows with it (eased on the animation timer when
// animations are on), Esc first closes the list and only then leaves the page, and a chosen option
// reaches the application's callback.
TEST_F(PanelWindow, SettingsListsResizeTheWindowAndEscapeClosesThemFirst) {
    auto panel = Panel(1);
    panel->Show();
    const float closed = panel->Height();
    EXPECT_EQ(closed, panel->Scene()->DisplayHeight());
    const int closedPixels = WindowRect(panel->Window()).Height();

    panel->ToggleSetting(7);  // the theme list
    ticks += 300;
    panel->Animate();
    const float open = panel->Scene()->DisplayHeight();
    EXPECT_GT(open, closed);
    EXPECT_EQ(panel->Height(), open);
    EXPECT_GT(WindowRect(panel->Window()).Height(), closedPixels);

    std::optional<TraySettings> applied;
    const SettingChoice& dark = SettingsPanel::ThemeChoices().back();
    panel->SelectSetting(dark.Target, [&](const TraySettings& next) { applied = next; });
    ASSERT_TRUE(applied);
    EXPECT_TRUE(SettingsPanel::IsSelected(dark.Target, *applied));

    panel->ToggleSetting(7);
    ticks += 300;
    panel->Animate();
    panel->ToggleSetting(6);
    ticks += 300;
    panel->Animate();
    EXPECT_EQ(panel->Key(VK_ESCAPE), PopupTarget{});  // closes the list
    ticks += 300;
    panel->Animate();
    EXPECT_EQ(panel->Height(), closed);
    EXPECT_EQ(WindowRect(panel->Window()).Height(), closedPixels);
    EXPECT_EQ(panel->Key(VK_ESCAPE), PopupTarget{ PopupAction::Back });
}

TEST_F(PanelWindow, DisposeDestroysTheWindowAndReleasesTheGraphics) {
    Devices(2, 0);
    auto panel = Panel(0);
    HWND window = panel->Window();
    panel->Dispose();
    panel->Dispose();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(record->Released);
    for (const auto& visual : record->Visuals) EXPECT_TRUE(visual->Released);
}

// The posted finish request waiting for the panel, if any: (commit, edit window).
std::optional<std::pair<WPARAM, LPARAM>> TakeFinish(HWND panel) {
    MSG message{};
    if (!PeekMessageW(&message, panel, InlineEdit::FinishMessage, InlineEdit::FinishMessage, PM_REMOVE)) {
        return std::nullopt;
    }
    return std::pair(message.wParam, message.lParam);
}

TEST_F(PanelWindow, RenameBoxCancelsOnEscapeAndAsksOnce) {
    HWND panel = MakeWindow(PopupWindow::InteractiveExStyle);
    const Palette palette = Palette::Create(false);
    InlineEdit box(panel, "m:1", "Viper 名字", Bounds{ 10, 10, 200, 40 }, 14, palette);
    HWND edit = box.Edit();
    ASSERT_TRUE(IsWindow(edit));
    EXPECT_EQ(GetParent(edit), panel);
    EXPECT_EQ(box.Text(), "Viper 名字");
    EXPECT_EQ(box.DeviceId(), "m:1");

    // Control characters never reach the text; Esc asks the panel to cancel, once.
    SendMessageW(edit, WM_CHAR, 13, 0);
    SendMessageW(edit, WM_CHAR, 127, 0);
    EXPECT_EQ(box.Text(), "Viper 名字");
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    const auto finish = TakeFinish(panel);
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->first, 0u);
    EXPECT_EQ(finish->second, reinterpret_cast<LPARAM>(edit));
    EXPECT_TRUE(box.FinishPosted());
    EXPECT_FALSE(box.FinishCommit());
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_FALSE(TakeFinish(panel));

    HDC dc = GetDC(edit);
    EXPECT_NE(box.PaintColors(dc), nullptr);
    ReleaseDC(edit, dc);
    box.Dispose();
    EXPECT_FALSE(IsWindow(edit));
    box.Dispose();
}

TEST_F(PanelWindow, RenameBoxCommitsOnTheWheelAndCutsLongNames) {
    HWND panel = MakeWindow(PopupWindow::InteractiveExStyle);
    const std::string longName(1500, 'n');
    InlineEdit box(panel, "m:1", longName, Bounds{ 0, 0, 100, 20 }, 0, Palette::Create(true));
    EXPECT_EQ(box.Text().size(), 1024u);
    SendMessageW(box.Edit(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    const auto finish = TakeFinish(panel);
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->first, 1u);
    // Destroyed with its parent, the box lets go of its window by itself.
    DestroyWindow(panel);
    EXPECT_EQ(box.Edit(), nullptr);
}

TEST_F(PanelWindow, FinishingWithoutABoxCommitsNothing) {
    Devices(1, 0);
    auto panel = Panel(0);
    EXPECT_EQ(panel->FinishEdit(true, true), PopupWindow::EditResult{});
    panel->StartEdit(PopupTarget{ PopupAction::Rename, 0, "m:0" });  // the main page has no name field
    EXPECT_EQ(panel->RenameBox(), nullptr);
}

}  // namespace Tovra::Tray::Windows
