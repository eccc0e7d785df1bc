/*
 * Drives whole tray sessions through the host window's message and timer dispatch and checks what
 * each one sets off. A table-driven test runs every message and timer row in its own fresh session
 * with one device already read. It checks that the recorded port calls appear in order, which
 * timer gets armed for how long, which log line is added and what the dispatch returns. The
 * `Orchestration` fixture and the later tests cover the smaller window steps: notices and their
 * retries, closing fades, desktop refreshes, failure logging, the strip's hand-over with the tray
 * icons, and the forced game-mode read on opening the panel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tray/app/AppSession.h"

// The host window's messages and timers, each row once, and the window orchestration's smaller
// steps (notices, closing, desktop refresh) in a running session.
namespace Tovra::Tray::Testing {
namespace {

// Builds the settings JSON for a session. Only `welcomeShown` varies, and it is spliced in
// unquoted, so the argument must be a JSON literal. Passing "false" makes `Start` open the
// first-use guide, as the guide tests below rely on. The threshold of 15 sits below the device's
// starting level of 72, so no low-battery notice appears until a test lowers the level.
std::string Config(std::string_view welcome = "true") {
    return std::string("{\n  \"displayLocation\": \"TrayIcons\",\n  \"taskbarStyle\": \"Auto\",\n  \"taskbarColor\": \"Auto\",\n"
                       "  \"theme\": \"Light\",\n  \"trayMode\": \"Custom\",\n  \"lowBatteryThreshold\": 15,\n"
                       "  \"pollSeconds\": 60,\n  \"gamePollSeconds\": 300,\n  \"gameSilent\": true,\n"
                       "  \"showBluetoothDevices\": true,\n  \"startWithWindows\": true,\n  \"autoCheckUpdates\": null,\n"
                       "  \"welcomeShown\": ") +
           std::string(welcome) +
           ",\n  \"showRuntimeEstimate\": false,\n  \"fullChargeReminder\": false,\n  \"gameEntryReminder\": true,\n"
           "  \"deviceThresholds\": {},\n  \"gameProcessNames\": [],\n  \"deviceAliases\": {},\n"
           "  \"hiddenDeviceIds\": [],\n  \"trayExcludedDeviceIds\": []\n}";
}

// One message or timer case, run in a fresh session. `Setup` may be null. `Act` performs the
// dispatch and returns what the dispatcher answered.
struct Row {
    const char* Name;
    std::function<void(AppSession&)> Setup;
    std::function<bool(AppSession&)> Act;  // false: the message went to the default procedure
    std::vector<std::string> Calls;        // made in this order
    // When set, after `Act` the named timer must be armed for exactly this many milliseconds.
    std::optional<std::pair<HostTimer, std::uint32_t>> Armed{};
    // When set, this line must be among the log lines added after `Act`; earlier lines do not
    // count.
    std::optional<std::string> Logged{};
    // What `Act` must return. Only the suspend row expects false, meaning the default procedure
    // answered.
    bool Handled = true;
};

// An `ASSERT` here only leaves this helper, so callers that continue must check `HasFatalFailure`
// themselves, as the row loops do.
void OpenPanel(AppSession& s) {
    s.ClickIcon();
    ASSERT_NE(s.Open(), nullptr);
}

// A session past its start with one device read.
void StartWithADevice(AppSession& s) {
    // Device "a" starts at 72, above the threshold of 15 set in `Config`, so the baseline session
    // shows no reminder.
    s.devices.Add("a", "Viper", 72);
    s.Start();
    // The first poll is finished here, so later checks see a settled session rather than one still
    // polling.
    s.FinishPoll();
}

// Arms the timer through the fake ports before firing it. This lets rows test a timer's work
// without reproducing whatever would normally arm it. The default delay of 100 ms is never
// checked.
bool FireArmed(AppSession& s, HostTimer timer, std::uint32_t ms = 100) {
    s.ports.ArmTimer(timer, ms);
    return s.Fire(timer);
}

TEST(HostMessages, EachMessageAndTimerRowDoesItsWork) {
    using H = HostMessage;
    // Row order does not matter, since each row gets its own `AppSession`.
    const std::vector<Row> rows{
        {"TaskbarCreated", nullptr, [](AppSession& s) { return s.Message(AppSession::TaskbarCreated); },
         {"icons.Recover", "icons.StopIconRetry", "strip.RecoverStrip", "strip.RefreshTaskbarTheme(false)",
          "strip.RefreshStripGeometry", "strip.RefreshStrip"}},
        {"wake", nullptr, [](AppSession& s) { return s.Message(AppSession::Wake, 1); }, {"ReadGameMode", "make panel", "panel.Show"},
         std::nullopt, "收到重复启动唤醒，显示面板"},
        {"WM_APP+1 hover", nullptr, [](AppSession& s) { s.HoverIcon(); return true; }, {"make card", "card.Show"}},
        {"WM_APP+2 poll result",
         [](AppSession& s) {
             // Holding the device reads keeps the refresh in flight until `Release`. Waiting for
             // `PollResult` then ensures the finished result is queued, so `Act`'s dispatch has
             // something to consume and log.
             s.devices.Hold();
             s.core->RequestRefresh();
             s.devices.Release();
             ASSERT_TRUE(s.WaitFor(H::PollResult));
         },
         [](AppSession& s) { return s.Message(App(H::PollResult)); }, {"strip.RefreshStrip"}, std::nullopt,
         "设备轮询完成：读数 1，扫描完成"},
        {"WM_APP+3 foreground", nullptr, [](AppSession& s) { return s.Message(App(H::Foreground)); },
         {"desktop.SetForegroundTracking", "strip.RefreshStripGeometry", "strip.NotifyStripBackdropTransition",
          "ReadGameMode"},
         std::pair{HostTimer::ForegroundSettle, 750u}},
        {"WM_APP+4 foreground moved", nullptr, [](AppSession& s) { return s.Message(App(H::ForegroundMoved)); },
         {"strip.NotifyStripBackdropTransition"}, std::pair{HostTimer::ForegroundSettle, 350u}},
        {"WM_APP+5 diagnostics", nullptr, [](AppSession& s) { return s.Message(App(H::Diagnostics)); },
         {"diagnostics.CompleteDiagnostics"}},
        {"WM_APP+6 heartbeat", nullptr, [](AppSession& s) { return s.Message(App(H::HeartbeatResult)); }, {}},
        {"WM_APP+7 pushed presence", nullptr, [](AppSession& s) { return s.Message(App(H::PushedPresence)); }, {}},
        {"WM_APP+8 update actions", nullptr, [](AppSession& s) { return s.Message(App(H::UpdateActions)); },
         {"updates.CompleteUpdateEvents"}},
        {"WM_APP+9 strip geometry", nullptr, [](AppSession& s) { return s.Message(App(H::StripGeometry)); },
         {"strip.CompleteStripGeometry"}},
        {"WM_APP+10 app bar", nullptr, [](AppSession& s) { return s.Message(App(H::StripAppBar), 1); },
         {"strip.HandleStripAppBar"}},
        {"WM_DESTROY", nullptr, [](AppSession& s) { return s.Message(WM::Destroy); }, {"desktop.PostQuit"}},
        {"WM_CLOSE", OpenPanel, [](AppSession& s) { return s.Message(WM::Close); },
         {"panel.Dispose", "updates.Stop", "desktop.PostQuit"}},
        {"WM_SYSCOLORCHANGE", nullptr, [](AppSession& s) { return s.Message(WM::SysColorChange); },
         {"strip.RefreshTaskbarTheme(true)"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_THEMECHANGED", nullptr, [](AppSession& s) { return s.Message(WM::ThemeChanged); },
         {"strip.RefreshTaskbarTheme(true)"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_DWMCOMPOSITIONCHANGED", nullptr, [](AppSession& s) { return s.Message(WM::DwmCompositionChanged); },
         {"strip.RefreshTaskbarTheme(true)"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_DWMCOLORIZATIONCOLORCHANGED", nullptr,
         [](AppSession& s) { return s.Message(WM::DwmColorizationColorChanged); }, {"strip.RefreshTaskbarTheme(true)"},
         std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_SETTINGCHANGE ImmersiveColorSet", nullptr,
         [](AppSession& s) { return s.Message(WM::SettingChange, 0, 1, "ImmersiveColorSet"); },
         {"strip.RefreshTaskbarTheme(true)"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_TIMECHANGE", OpenPanel, [](AppSession& s) { return s.Message(WM::TimeChange); },
         {"panel.Render", "ReadGameMode"}},
        {"WM_DISPLAYCHANGE", nullptr, [](AppSession& s) { return s.Message(WM::DisplayChange); },
         {"strip.ClearSampledFlags", "strip.RefreshStripGeometry"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_DPICHANGED", nullptr, [](AppSession& s) { return s.Message(WM::DpiChanged); },
         {"strip.ClearSampledFlags", "strip.RefreshStripGeometry"}, std::pair{HostTimer::DesktopRefresh, 150u}},
        {"WM_POWERBROADCAST resume", nullptr, [](AppSession& s) { return s.Message(WM::PowerBroadcast, 18); },
         {"strip.ResetRendered", "strip.RefreshStripGeometry", "strip.RefreshStrip", "ReadGameMode",
          "updates.ScheduleAutoUpdate"},
         std::nullopt, "系统从睡眠恢复，立即重新枚举并查询"},
        {"WM_POWERBROADCAST suspend", nullptr, [](AppSession& s) { return s.Message(WM::PowerBroadcast, 4); }, {},
         std::nullopt, std::nullopt, false},
        {"WM_DEVICECHANGE arrival", nullptr, [](AppSession& s) { return s.Message(WM::DeviceChange, 0x8000); }, {},
         std::pair{HostTimer::DeviceChange, 1200u}},
        {"WM_WTSSESSION_CHANGE unlock", nullptr, [](AppSession& s) { return s.Message(WM::SessionChange, 8); },
         {"strip.ResetRendered", "strip.RefreshStripGeometry", "strip.RefreshStrip", "ReadGameMode"},
         std::pair{HostTimer::DesktopRefresh, 150u}, "系统会话恢复，刷新设备与图形表面"},
        // Timers.
        {"timer 1 work", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::Work); }, {"ReadGameMode"}},
        {"timer 2 foreground settle", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::ForegroundSettle); },
         {"ReadGameMode", "strip.ReTopmostStep"}},
        {"timer 3 panel close",
         [](AppSession& s) {
             // With animations on, Esc starts a fade instead of destroying the panel, so the close
             // timer meets a closing panel. `TheCloseTimerDestroysOnlyAClosingPanel` shows that a
             // panel which is not closing survives the timer.
             s.faults.Animations = true;
             OpenPanel(s);
             s.ToPanel(WM::KeyDown, 0x1B);  // Esc: the panel fades out
         },
         [](AppSession& s) { return s.Fire(HostTimer::PanelClose); }, {"panel.Dispose", "ReadGameMode"}},
        {"timer 4 update clean-up", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::UpdateCleanup); },
         {"updates.CleanupUpdates"}},
        {"timer 5 icon retry", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::IconRetry); },
         {"icons.IconRetryExpired", "strip.RefreshStripGeometry", "strip.RefreshStrip", "ReadGameMode"}},
        {"timer 6 device change", [](AppSession& s) { s.Message(WM::DeviceChange, 0x8000); },
         [](AppSession& s) { return s.Fire(HostTimer::DeviceChange); }, {"ReadGameMode"}},
        {"timer 7 desktop refresh", [](AppSession& s) { s.Message(WM::ThemeChanged); s.Advance(200ms); },
         [](AppSession& s) { return s.Fire(HostTimer::DesktopRefresh); },
         {"strip.RefreshTaskbarTheme(false)", "strip.RefreshStripGeometry", "strip.RefreshStrip"}},
        {"timer 8 hover card",
         [](AppSession& s) {
             // Hovers to create the card, then sends the popup-close tray event. `1 << 16` puts
             // icon 1 in the high word of the value, and the event code goes in the low word.
             s.HoverIcon();
             s.Message(App(H::TrayIcon), 0, (1 << 16) | TrayEvents::PopupClose);
         },
         [](AppSession& s) { return s.Fire(HostTimer::HoverCard); }, {"card.BeginClose"},
         std::pair{HostTimer::HoverCard, 130u}},
        {"timer 9 menu close",
         [](AppSession& s) {
             // `ClickIcon(1)` opens the tray menu, as the "menu shows" failure row also relies on.
             // `CloseMenu` starts the close that the menu timer finishes.
             s.ClickIcon(1);
             s.windows->CloseMenu();
         },
         [](AppSession& s) { return s.Fire(HostTimer::MenuClose); }, {"menu.Dispose", "ReadGameMode"}},
        {"timer 10 automatic update", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::AutomaticUpdate); },
         {"updates.RunAutoUpdate"}},
        {"timer 11 strip retry", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::StripRetry); },
         {"strip.HandleStripRetryTimer"}},
        {"timer 12 banner",
         [](AppSession& s) {
             s.devices.devices[0]->Level = 9;  // low: the banner has something to say
             // Polls again so the low level is read. A game detected by process name plus a forced
             // `ReadGameMode(true)` then turns game mode on with a low device, which the "banner
             // shows" failure row shows is what brings up the banner.
             s.core->RequestRefresh();
             s.FinishPoll();
             s.game.Reason = GameDetectionReason::ProcessName;
             s.core->ReadGameMode(true);
         },
         [](AppSession& s) { return s.Fire(HostTimer::Banner); }, {"banner.Dispose"}},
        {"timer 13 backdrop sample", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::BackdropSample); },
         {"strip.HandleStripBackdropTimer"}},
        {"timer 14 game-mode recheck", nullptr, [](AppSession& s) { return FireArmed(s, HostTimer::GameModeRecheck); },
         {"ReadGameMode"}},
    };
    // Each row builds its own session, so no row's timers, windows or call log reach the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        AppSession s(Config());
        StartWithADevice(s);
        if (row.Setup) row.Setup(s);
        // A failed `ASSERT` inside a `Setup` lambda or a helper only leaves that lambda. This
        // check stops the whole test instead of acting on a half-built session.
        if (testing::Test::HasFatalFailure()) return;
        // The mark and the log size are taken after `Setup`, so only calls and lines caused by
        // `Act` are compared.
        const auto mark = s.calls.Mark();
        const std::size_t logged = s.log.size();
        // This is an `ASSERT`: a wrong return value ends the test, since the later checks would be
        // measured against the wrong path.
        ASSERT_EQ(row.Act(s), row.Handled);
        const auto calls = s.calls.Since(mark);
        // `Joined` prints the actual calls when the order check fails.
        EXPECT_TRUE(InOrder(calls, row.Calls)) << Joined(calls);
        if (row.Armed) {
            EXPECT_EQ(s.ports.ArmedFor(row.Armed->first), row.Armed->second);
        }
        if (row.Logged) {
            // The search starts at the log size taken before `Act`. The cast is there because
            // iterator arithmetic takes a signed difference.
            EXPECT_NE(std::find(s.log.begin() + static_cast<std::ptrdiff_t>(logged), s.log.end(), *row.Logged), s.log.end());
        }
    }
}

// Every `TEST_F` here gets a new session with one device at 72 that has started and finished its
// first poll.
struct Orchestration : testing::Test {
    AppSession s{Config()};
    void SetUp() override { StartWithADevice(s); }
};

// Each of these is answered as handled but must produce no port calls and arm neither the
// device-change nor the desktop-refresh timer. A setting change carrying "Environment" is the
// contrast to the `ImmersiveColorSet` row, which refreshes the theme.
TEST_F(Orchestration, IgnoredSystemNotificationsDoNothing) {
    for (const auto& [message, wParam] : std::vector<std::pair<std::uint32_t, std::uint64_t>>{
             {WM::SessionChange, 7}, {WM::DeviceChange, 0x8006}, {WM::SettingChange, 0}}) {
        const auto mark = s.calls.Mark();
        EXPECT_TRUE(s.Message(message, wParam, 0, "Environment"));
        EXPECT_TRUE(s.calls.Since(mark).empty()) << Joined(s.calls.Since(mark));
    }
    EXPECT_FALSE(s.ports.Armed(HostTimer::DeviceChange));
    EXPECT_FALSE(s.ports.Armed(HostTimer::DesktopRefresh));
}

TEST_F(Orchestration, AFailingHostMessageIsLoggedAndTheWorkLoopRunsAgainLater) {
    // The `Work` timer is erased first, so finding it armed at 5000 ms afterwards proves the
    // failure path re-armed the work loop itself.
    s.ports.diagnosticsFail = true;
    s.ports.timers.erase(HostTimer::Work);
    EXPECT_FALSE(s.messages->Dispatch(App(HostMessage::Diagnostics), 0, 0)) << "the default procedure answers";
    // `ErrorOf` returns the error text recorded under the given log line. The diagnostics
    // failure's own message must come through unchanged.
    EXPECT_EQ(s.ErrorOf("处理托盘消息失败"), std::optional<std::string>("诊断任务已结束"));
    EXPECT_EQ(s.ports.ArmedFor(HostTimer::Work), std::optional<std::uint32_t>(5000));
}

TEST_F(Orchestration, TheCloseTimerDestroysOnlyAClosingPanel) {
    // The panel is open but not fading, so firing the close timer must leave it alone.
    OpenPanel(s);
    ASSERT_TRUE(FireArmed(s, HostTimer::PanelClose));
    EXPECT_NE(s.Open(), nullptr) << "a panel that is not closing stays";
}

TEST_F(Orchestration, ANoticeOrTheWakePanelDestroysTheHoverCard) {
    s.HoverIcon();
    ASSERT_TRUE(s.card);
    // The wake message opens the panel. The hover card must be disposed before the panel is made,
    // not just hidden behind it.
    s.Message(AppSession::Wake, 1);
    EXPECT_FALSE(s.card);
    EXPECT_TRUE(InOrder(s.calls.Calls, {"card.Dispose", "make panel"}));
}

TEST_F(Orchestration, ANoticeThatFailsToRenderComesBackAfterAMinute) {
    // At level 8 the device is below the threshold of 15. The work loop runs up to 5 times until
    // the reminder notice opens.
    s.devices.devices[0]->Level = 8;
    s.core->RequestRefresh();
    s.FinishPoll();
    for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
    ASSERT_NE(s.Open(), nullptr);
    ASSERT_TRUE(s.Open()->ReminderKey());
    // Exactly one render fails. `TimeChange` re-renders the open panel, as its row shows, so the
    // notice is destroyed, the render failure is logged and a retry is stored.
    s.faults.FailRenders = 1;
    s.Message(WM::TimeChange);
    EXPECT_EQ(s.Open(), nullptr);
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "刷新面板失败"), s.log.end());
    ASSERT_TRUE(s.windows->Notices().ReminderRetry());
    // The retry time is the current clock plus 60 seconds. For example, if the failure happens at
    // T, the notice may return from T+60 s.
    EXPECT_EQ(*s.windows->Notices().ReminderRetry(), s.clock.UtcNow() + std::chrono::seconds(60));
    // At T+30 s the work tick must not reopen the notice. The loop after that runs work and polls
    // until the clock passes T+60 s, at most 8 rounds.
    s.Advance(30s);
    s.Fire(HostTimer::Work);
    EXPECT_EQ(s.Open(), nullptr) << "not before the retry time";
    for (int i = 0; i < 8 && !s.Open(); ++i) s.RunWorkAndPolls();
    EXPECT_NE(s.Open(), nullptr) << "the notice comes back";
}

TEST_F(Orchestration, ADesktopRefreshReanchorsAndForcesTheOpenPanelOrWaitsForItsRenameBox) {
    // A theme change arms the desktop refresh at 150 ms (see the `WM_THEMECHANGED` row). Advancing
    // 200 ms passes that delay before the timer is fired.
    OpenPanel(s);
    s.Message(WM::ThemeChanged);
    s.Advance(200ms);
    auto mark = s.calls.Mark();
    ASSERT_TRUE(s.Fire(HostTimer::DesktopRefresh));
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"strip.RefreshStripGeometry", "panel.SetAnchor", "panel.Render(force)"}))
        << Joined(s.calls.Since(mark));

    // The Manage page, then Rename on device "test:a", opens the rename box. While that box is
    // open, the second refresh must not force-render the panel.
    ASSERT_TRUE(s.Click(PopupTarget{PopupAction::Manage}));
    ASSERT_TRUE(s.Click(PopupTarget{PopupAction::Rename, 0, std::string("test:a")}));
    s.Message(WM::ThemeChanged);
    s.Advance(200ms);
    mark = s.calls.Mark();
    ASSERT_TRUE(s.Fire(HostTimer::DesktopRefresh));
    EXPECT_FALSE(s.calls.Has("panel.Render(force)") && s.calls.Since(mark).size() > 0 &&
                 InOrder(s.calls.Since(mark), {"panel.Render(force)"}))
        << "deferred while the rename box is open";
    // Closing the panel with the refresh pending arms the desktop refresh again.
    s.windows->DestroyPopup();
    // Destroying the panel while a refresh was deferred arms the refresh again at the usual 150
    // ms, so the deferred work is not lost.
    EXPECT_EQ(s.ports.ArmedFor(HostTimer::DesktopRefresh), std::optional<std::uint32_t>(150));
    mark = s.calls.Mark();
    ASSERT_TRUE(s.Fire(HostTimer::DesktopRefresh));
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"strip.RefreshTaskbarTheme(false)", "strip.RefreshStrip"}));
}

TEST_F(Orchestration, ANoticeMakesAWindowMoveReadGameMode) {
    // With no icon keys, no guide opens, so the window that opens is the reminder notice itself.
    s.ports.iconKeys.clear();  // no guide
    s.devices.devices[0]->Level = 8;
    s.core->RequestRefresh();
    s.FinishPoll();
    for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
    ASSERT_NE(s.Open(), nullptr);
    ASSERT_TRUE(s.Open()->IsNotice());
    const auto mark = s.calls.Mark();
    // With a notice open, a foreground move reads game mode before the backdrop notice. The plain
    // `ForegroundMoved` row, with no notice open, expects only the backdrop call.
    s.Message(App(HostMessage::ForegroundMoved));
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"ReadGameMode", "strip.NotifyStripBackdropTransition"}));
}

TEST_F(Orchestration, AFailingPanelMessageIsLoggedAndThePanelDestroyed) {
    OpenPanel(s);
    ASSERT_TRUE(s.Click(PopupTarget{PopupAction::Manage}));
    // Breaking the edit control makes the rename click fail inside panel message handling. The
    // press and release pair at the target's point is what counts as a click.
    s.faults.EditBreaks = true;
    const auto point = s.Open()->PointOf(PopupTarget{PopupAction::Rename, 0, std::string("test:a")});
    ASSERT_TRUE(point);
    s.ToPanel(WM::LeftDown, 0, *point);
    EXPECT_FALSE(s.ToPanel(WM::LeftUp, 0, *point)) << "the default procedure answers";
    EXPECT_EQ(s.Open(), nullptr);
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "处理面板消息失败"), s.log.end());
    // Only the panel-message failure is logged, not a render failure, so the panel was torn down
    // on the message path rather than through a failed render.
    EXPECT_EQ(std::find(s.log.begin(), s.log.end(), "刷新面板失败"), s.log.end());
}

TEST_F(Orchestration, TheGuidesTaskbarSettingsFailureIsLoggedAndTheGuideCloses) {
    // This uses its own session with the guide unseen, so `Start` opens the guide; the fixture's
    // session `s` is not used.
    AppSession guide(Config("false"));
    guide.Start();
    ASSERT_NE(guide.Open(), nullptr);
    guide.ports.taskbarSettingsFail = true;
    ASSERT_TRUE(guide.Click(PopupTarget{PopupAction::TaskbarSettings}));
    EXPECT_EQ(guide.Open(), nullptr);
    EXPECT_NE(std::find(guide.log.begin(), guide.log.end(), "打开任务栏设置失败"), guide.log.end());
    // After the guide closes, the work loop is armed at 50 ms rather than the 5000 ms used after a
    // failed host message.
    EXPECT_EQ(guide.ports.ArmedFor(HostTimer::Work), std::optional<std::uint32_t>(50));
}

// Each window's failure is logged with its own text, and the window goes; the program runs on.
TEST(WindowFailures, EachIsLoggedAndItsWindowDestroyed) {
    // `Act` makes one window fail. `Logged` is the line that must appear anywhere in the log, and
    // `Gone` checks that the failing window no longer exists.
    struct FailureRow {
        const char* Name;
        std::function<void(AppSession&)> Act;
        std::string Logged;
        std::function<bool(AppSession&)> Gone;
    };
    const auto noCard = [](AppSession& s) { return !s.windows->HasHoverCard(); };
    const auto noMenu = [](AppSession& s) { return s.windows->Menu() == nullptr; };
    const auto noPanel = [](AppSession& s) { return s.windows->Panel() == nullptr; };
    // The same popup-close tray event as in the timer 8 row, with icon 1 in the high word. It
    // starts the card's close, which the hover card timer carries on.
    const auto closeIconCard = [](AppSession& s) {
        s.Message(App(HostMessage::TrayIcon), 0, (1 << 16) | TrayEvents::PopupClose);
    };
    const std::vector<FailureRow> rows{
        {"hover card shows", [](AppSession& s) { s.faults.CardShowFails = 1; s.HoverIcon(); }, "显示悬停卡片失败", noCard},
        {"hover card shown again after its device was lost twice",
         [](AppSession& s) {
             // The first hover shows the card cleanly. The second show then fails twice with the
             // device lost, which must log the lost-device text, unlike the single failure of the
             // row before.
             s.HoverIcon();
             s.faults.CardShowFails = 2;
             s.faults.CardLosesDevice = true;
             s.HoverIcon();
         },
         "显卡设备重置后显示悬停卡片仍失败", noCard},
        {"hover card re-rendered",
         [](AppSession& s) { s.HoverIcon(); s.faults.CardUpdateFails = 1; s.windows->RenderHoverCard(false); },
         "刷新悬停卡片失败", noCard},
        {"hover card re-rendered after its device was lost twice",
         [](AppSession& s) {
             // The same pattern for a re-render: two update failures with a lost device give the
             // lost-device text instead of the plain refresh failure.
             s.HoverIcon();
             s.faults.CardUpdateFails = 2;
             s.faults.CardLosesDevice = true;
             s.windows->RenderHoverCard(false);
         },
         "显卡设备重置后刷新悬停卡片仍失败", noCard},
        {"hover card fades out",
         [&](AppSession& s) {
             // The row above captures `closeIconCard` by reference, hence `[&]`. The close event
             // starts the fade, and firing the hover card timer reaches `card.BeginClose`, which
             // is set to fail once.
             s.HoverIcon();
             closeIconCard(s);
             s.faults.CardCloseFails = 1;
             s.Fire(HostTimer::HoverCard);
         },
         "关闭悬停卡片失败", noCard},
        {"menu shows", [](AppSession& s) { s.faults.MenuShowFails = 1; s.ClickIcon(1); }, "显示托盘菜单失败", noMenu},
        {"menu fades out", [](AppSession& s) { s.ClickIcon(1); s.faults.MenuCloseFails = 1; s.windows->CloseMenu(); },
         "关闭托盘菜单失败", noMenu},
        {"menu re-rendered on a desktop refresh",
         [](AppSession& s) { s.ClickIcon(1); s.faults.MenuRenderFails = 1; s.windows->RefreshDesktop(false); },
         "刷新托盘菜单失败", noMenu},
        {"panel shows", [](AppSession& s) { s.faults.PanelShowFails = true; s.ClickIcon(); }, "显示提示或面板失败", noPanel},
        {"panel fades out", [](AppSession& s) { OpenPanel(s); s.faults.PanelCloseFails = true; s.windows->ClosePopup(); },
         "关闭面板失败", noPanel},
        {"panel loses the focus",
         [](AppSession& s) { OpenPanel(s); s.faults.Animations = false; s.ToPanel(WM::Activate, 0, 0x99); },
         "面板失焦关闭（msg=0x0006，前台 其他程序）", noPanel},
        {"banner shows",
         [](AppSession& s) {
             // The same set-up as the timer 12 row, but the banner's first show fails. `Gone`
             // requires the banner to be disposed with its timer not left armed.
             s.devices.devices[0]->Level = 9;
             s.core->RequestRefresh();
             s.FinishPoll();
             s.faults.BannerShowFails = 1;
             s.game.Reason = GameDetectionReason::ProcessName;
             s.core->ReadGameMode(true);
         },
         "显示进游戏低电量横幅失败", [](AppSession& s) { return s.calls.Has("banner.Dispose") && !s.ports.Armed(HostTimer::Banner); }},
    };
    // A fresh session per row, as in the message table. A fatal failure inside `Act` ends the test
    // here.
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.Name);
        AppSession s(Config());
        StartWithADevice(s);
        row.Act(s);
        if (testing::Test::HasFatalFailure()) return;
        EXPECT_NE(std::find(s.log.begin(), s.log.end(), row.Logged), s.log.end()) << row.Logged;
        EXPECT_TRUE(row.Gone(s));
    }
}

// What the strip leaves to the icons after each refresh, and the hover card of an icon that goes.
TEST_F(Orchestration, TheIconsFollowTheStripAndTakeTheirHoverCardWithThem) {
    using D = TaskbarStripDisplay;
    // `Strip` is the state the fake strip reports after the refresh. `IconCall` is the icon call
    // that must follow `strip.RefreshStrip`, and `CardStays` says whether the hover card survives.
    struct Case {
        const char* Name;
        StripIconState Strip;
        bool KeyGone;  // the hovered icon's device left the plan
        std::string IconCall;
        bool CardStays;
        std::optional<std::uint32_t> Recheck;  // timer 5
    };
    // Only the case where the taskbar is still being read arms the icon retry, and it uses the
    // strip's remaining wait: `PendingRemainingMs` 1200 gives an expected delay of 1200. A
    // timed-out read falls back to syncing the icons and keeps the card.
    const Case cases[] = {
        {"icons chosen", {.Display = {.Kind = D::UserChoseIcons}}, false, "icons.Sync", true, std::nullopt},
        {"icons chosen, the icon's key gone", {.Display = {.Kind = D::UserChoseIcons}}, true, "icons.Sync", false,
         std::nullopt},
        {"strip placed", {.Display = {.Kind = D::Placed, .Bounds = {1500, 1040, 1600, 1080}}}, false, "icons.Clear",
         false, std::nullopt},
        {"taskbar still being read",
         {.Display = {.Kind = D::NoTaskbar}, .Pending = true, .PendingRemainingMs = 1200}, false, "icons.Clear", false,
         1200u},
        {"reading timed out, falling back",
         {.Display = {.Kind = D::NoNotificationArea}, .Pending = true, .PendingTimedOut = true}, false, "icons.Sync",
         true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts over with icon 1 keyed and no icon retry armed, so an armed retry can
        // only come from this case's refresh.
        s.ports.iconKeys = {{1, "tray:lowest"}};
        s.ports.timers.erase(HostTimer::IconRetry);
        s.HoverIcon();
        ASSERT_TRUE(s.card);
        s.ports.stripState = c.Strip;
        // Clearing the keys before the refresh removes the hovered icon's device from the plan, so
        // its card must go even though the icons are synced.
        if (c.KeyGone) s.ports.iconKeys.clear();
        const auto mark = s.calls.Mark();
        s.windows->RefreshIcon();
        EXPECT_TRUE(InOrder(s.calls.Since(mark), {"strip.RefreshStrip", c.IconCall})) << Joined(s.calls.Since(mark));
        EXPECT_EQ(s.card.has_value(), c.CardStays);
        EXPECT_EQ(s.ports.ArmedFor(HostTimer::IconRetry), c.Recheck);
        // The card is destroyed after each case so the next `HoverIcon` makes a new one.
        s.windows->DestroyHoverCard();
    }
}

// In the strip's place a game holds the strip back (held as long as game mode is), not the icons.
TEST_F(Orchestration, AGameInFrontOfTheStripReachesItAsCovered) {
    // Only with the display location set to the taskbar does game mode reach the strip. The change
    // must be accepted before the game is set.
    TraySettings strip = s.model->Settings();
    strip.DisplayLocation = TrayDisplayLocation::Taskbar;
    ASSERT_TRUE(s.core->TryChangeSettings(strip));
    s.game.Reason = GameDetectionReason::ProcessName;
    auto mark = s.calls.Mark();
    // An unforced read with a game running refreshes the strip as covered.
    s.core->ReadGameMode(false);
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"strip.RefreshStrip(covered)"})) << Joined(s.calls.Since(mark));
    s.game = DiagnosticGameState{};
    mark = s.calls.Mark();
    // After the game ends, a forced read refreshes the strip plainly.
    s.core->ReadGameMode(true);
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"strip.RefreshStrip"})) << Joined(s.calls.Since(mark));
    EXPECT_FALSE(s.calls.Has("strip.RefreshStrip(covered)") && InOrder(s.calls.Since(mark), {"strip.RefreshStrip(covered)"}));
}

// The strip left the taskbar: its hover card goes at once; a card of a tray icon is not the strip's.
TEST_F(Orchestration, TheStripsHoverCardIsDestroyedWithoutAFade) {
    s.ports.stripRect = Bounds{1500, 1040, 1600, 1080};
    s.windows->ShowStripHoverCard(*s.ports.stripRect);
    ASSERT_TRUE(s.card);
    auto mark = s.calls.Mark();
    s.windows->DestroyStripHoverCard();
    EXPECT_FALSE(s.card);
    EXPECT_EQ(s.calls.Since(mark), std::vector<std::string>{"card.Dispose"});

    s.HoverIcon();
    ASSERT_TRUE(s.card);
    s.windows->DestroyStripHoverCard();
    EXPECT_TRUE(s.card) << "a tray icon's card stays";
}

// Opening the panel reads game mode once more: forced for a panel the user opened (a game that just
// ended does not hold it back), not for a notice or the guide, which open by themselves.
TEST_F(Orchestration, OpeningThePanelForcesTheGameModeReadOnlyForAnInteractivePanel) {
    // The low reading gives the model a ready reminder key at the local time. Passing it to
    // `ShowPopup` opens a notice rather than a panel the user asked for.
    s.devices.devices[0]->Level = 8;
    s.core->RequestRefresh();
    s.FinishPoll();
    const auto key = s.model->ReadyReminderKey(ToLocal(s.zone, s.clock.UtcNow()), false);
    ASSERT_TRUE(key);
    struct Case {
        const char* Name;
        std::optional<std::string> Key;
        int Page;
        bool Forced;
    };
    const Case cases[] = {
        {"main page", std::nullopt, PanelPages::Main, true},
        {"settings page", std::nullopt, PanelPages::Settings, true},
        {"updates page", std::nullopt, PanelPages::Updates, true},
        {"reminder notice", key, PanelPages::Main, false},
        {"first-use guide", std::nullopt, PanelPages::Welcome, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case first starts game mode by process name and then ends the game. Only a forced
        // read on opening clears game mode at once; an unforced one leaves it held.
        s.windows->DestroyPopup();
        s.game.Reason = GameDetectionReason::ProcessName;
        s.core->ReadGameMode(false);
        ASSERT_TRUE(s.core->GameModeActive());
        s.game = DiagnosticGameState{};  // the game has just ended: an unforced read holds game mode 400 ms
        s.windows->ShowPopup(c.Key, std::nullopt, c.Page);
        EXPECT_EQ(s.core->GameModeActive(), !c.Forced);
        // Advancing 1 s passes the 400 ms hold, and the unforced read after it ends game mode
        // before the next case.
        s.Advance(1s);  // past the hold, so the next case starts afresh
        s.core->ReadGameMode(false);
    }
}

// A panel opened over one that is still there (fading out, or the guide) takes none of the old
// one's times: the fade's close timer and the guide's twenty seconds go with the old panel.
TEST_F(Orchestration, APanelOpenedOverALeftOverOneKeepsNoneOfItsTimes) {
    // Closing starts the fade and arms `PanelClose`. Opening a Settings panel over the fading one
    // must disarm that timer and leave the new panel not closing.
    OpenPanel(s);
    s.windows->ClosePopup();
    ASSERT_TRUE(s.Open()->Closing());
    ASSERT_TRUE(s.ports.Armed(HostTimer::PanelClose));
    ASSERT_TRUE(s.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Settings));
    EXPECT_FALSE(s.ports.Armed(HostTimer::PanelClose)) << "the old fade's timer is not the new panel's";
    EXPECT_FALSE(s.Open()->Closing());

    // The guide carries an auto-close time. Opening the main panel over it must drop that time, so
    // a work tick at `WelcomeAutoClose` leaves the main panel open.
    AppSession guide(Config("false"));
    guide.Start();
    ASSERT_NE(guide.Open(), nullptr);
    ASSERT_EQ(guide.Open()->Page(), PanelPages::Welcome);
    ASSERT_TRUE(guide.windows->AutoCloseAt());
    ASSERT_TRUE(guide.windows->ShowPopup(std::nullopt, std::nullopt, PanelPages::Main));
    EXPECT_EQ(guide.windows->AutoCloseAt(), std::nullopt);
    guide.Advance(TrayWindows::WelcomeAutoClose);
    guide.messages->HandleTimer(static_cast<std::uint32_t>(HostTimer::Work));
    ASSERT_NE(guide.Open(), nullptr) << "the main panel outlives the guide's time";
    EXPECT_EQ(guide.Open()->Page(), PanelPages::Main);
}

// A reminder the work loop opens before the user clicked any icon sits by the icons all the same.
TEST_F(Orchestration, ANoticeBeforeAnyIconClickSitsByTheIcons) {
    // No icon has been clicked, yet the notice opened by the work loop anchors at icon 1's
    // rectangle.
    s.devices.devices[0]->Level = 8;
    s.core->RequestRefresh();
    s.FinishPoll();
    for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
    ASSERT_NE(s.Open(), nullptr) << "a low-battery notice";
    ASSERT_TRUE(s.Open()->ReminderKey());
    EXPECT_EQ(s.Open()->AnchorRect(), SessionPorts::IconRect(1));
}

// The strip takes the icons' place and is clicked: the panel is the strip's, and the icon clicked
// before is forgotten. When the strip gives way to the icons again with the panel open, the panel
// moves to the icons (the first one, none having been used since), not to the taskbar's corner
// nor to the icon clicked before the strip came.
TEST_F(Orchestration, AStripClickForgetsTheIconClickedBefore) {
    // Icon 2 gets a key. Its click is sent with 1040 in the high word and 1850 in the low word of
    // one value, and icon 2 in the high word of the other, so the panel anchors at icon 2.
    s.ports.iconKeys[2] = "tray:b";
    const auto icons = s.ports.iconKeys;
    s.Advance(400ms);
    s.Message(App(HostMessage::TrayIcon), (1040u << 16) | 1850u, (2 << 16) | TrayEvents::Select);
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_EQ(s.Open()->AnchorRect(), SessionPorts::IconRect(2));
    s.windows->DestroyPopup();

    // The icons go and the strip appears at 1500–1600 by 1040–1080. The point (1550, 1060) lies
    // inside it, so both the menu click and the panel click land on the strip.
    s.ports.Clear();
    s.ports.iconKeys.clear();
    const Bounds strip{1500, 1040, 1600, 1080};
    s.ports.stripRect = strip;
    for (const int action : {1, 0}) {  // the menu, then the panel
        s.Advance(400ms);
        s.windows->RequestTrayAction(action, TrayPoint{1550, 1060});
        EXPECT_TRUE(s.ports.PanelOnStrip()) << action;
    }
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_EQ(s.Open()->AnchorRect(), strip);

    // With the strip gone and the icons back, re-anchoring must use icon 1, not icon 2 clicked
    // before the strip came, and not the strip's old rectangle.
    s.ports.stripRect.reset();
    s.ports.iconKeys = icons;
    s.windows->ReanchorStripPopup();
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_EQ(s.Open()->AnchorRect(), SessionPorts::IconRect(1));
}

}  // namespace
}  // namespace Tovra::Tray::Testing

namespace Tovra::Tray::Testing {
namespace {

// This session skips `StartWithADevice`, so the panel opens after a first poll without the added
// device.
TEST(PanelRenderFailures, ALostDeviceIsRenderedOnceMoreWithForceThenGivenUp) {
    AppSession s(Config());
    s.Start();
    s.FinishPoll();
    s.ClickIcon();
    ASSERT_NE(s.Open(), nullptr);
    // A lost device makes the plain render fail, and one forced render must follow. The panel
    // stays because that forced render succeeds.
    s.faults.LoseDevice = true;
    auto mark = s.calls.Mark();
    s.windows->RenderPopup(false);
    EXPECT_TRUE(InOrder(s.calls.Since(mark), {"panel.Render", "panel.Render(force)"}));
    ASSERT_NE(s.Open(), nullptr) << "the forced render rebuilt the graphics";

    // With two failing renders, both the plain and the forced attempt fail, so the panel is
    // destroyed and the render failure is logged.
    s.faults.FailRenders = 2;
    s.windows->RenderPopup(false);
    EXPECT_EQ(s.Open(), nullptr);
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "刷新面板失败"), s.log.end());
}

}  // namespace
}  // namespace Tovra::Tray::Testing
