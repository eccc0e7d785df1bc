#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/tray/app/AppSession.h"
#include "tests/tray/strip/FakeTaskbarTree.h"

// Whole sessions of the battery strip in the taskbar: the real strip orchestration inside the
// real window orchestration, over a scripted taskbar (the taskbar windows the shell finds and the
// geometries the taskbar reader hands over), with the session's fake clock and its recorded timers.
namespace Tovra::Tray::Testing {
namespace {

using D = TaskbarStripDisplay;
using Request = ScriptedWorker::Asked;

class StripSessions : public testing::Test {
public:
    // A strip session past its start and its first poll, with one device unless told otherwise.
    void Start(std::string_view location = "Taskbar", bool device = true) {
        s = std::make_unique<AppSession>(ConfigJson(location));
        s->stripFakes = &fakes;
        if (device) s->devices.Add("a", "Viper", 72);
        s->Start();
        s->FinishPoll();
    }
    // Started, and the first reading placed the strip.
    void StartPlaced() {
        Start();
        Deliver(BottomTaskbar());
        ASSERT_EQ(Strip().Display().Kind, D::Placed);
    }
    TaskbarStripController& Strip() { return *s->strip; }
    // The reader hands over a geometry and announces it to the host window.
    void Deliver(const TaskbarStripGeometry& geometry) {
        fakes.Worker().mailbox = geometry;
        Post(HostMessage::StripGeometry);
    }
    void Post(HostMessage message, std::uint64_t wParam = 0) { s->Message(static_cast<std::uint32_t>(message), wParam); }
    std::optional<std::uint32_t> Armed(HostTimer timer) const { return s->ports.ArmedFor(timer); }
    std::vector<Request> RequestsSince(std::size_t mark) const {
        const auto& all = fakes.workers.back()->requests;
        return std::vector<Request>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }
    std::size_t RequestMark() { return fakes.Worker().requests.size(); }
    bool Logged(const std::string& line) const { return std::find(s->log.begin(), s->log.end(), line) != s->log.end(); }
    int LoggedCount(const std::string& line) const {
        return static_cast<int>(std::count(s->log.begin(), s->log.end(), line));
    }
    // A press and a release of the button on the strip window, with the pointer on it.
    void ClickStrip(bool right = false) {
        Strip().HandleStripPointer(right ? StripPointer::RightDown : StripPointer::LeftDown);
        Strip().HandleStripPointer(right ? StripPointer::RightUp : StripPointer::LeftUp);
    }
    // Game mode comes (at once) or goes (forced, as a click would).
    void Game(bool active) {
        s->game = active ? DiagnosticGameState{.Reason = GameDetectionReason::ProcessName} : DiagnosticGameState{};
        s->core->ReadGameMode(!active);
    }

    StripFakes fakes;  // outlives the session
    std::unique_ptr<AppSession> s;
};

// The first reading never comes: the icons wait three seconds, then come back with the reason
// the panel shows.
TEST_F(StripSessions, NoReadingWithinThreeSecondsBringsTheIconsBackWithTheReason) {
    Start();
    ASSERT_EQ(fakes.workers.size(), 1u);
    // A taskbar the reader has not read yet: it starts afresh by itself.
    EXPECT_EQ(fakes.Worker().requests.front(), (Request{StripFakes::Explorer, false, false}));
    EXPECT_TRUE(fakes.subscribed) << "app-bar notices";
    EXPECT_TRUE(Strip().StripGeometryPending());
    EXPECT_EQ(Strip().Display().Kind, D::NoTaskbar);
    EXPECT_EQ(s->calls.Count("icons.Sync"), 0) << "no icons while the taskbar is read";
    EXPECT_FALSE(Strip().DisplayLocationFallbackReason());
    const auto recheck = Armed(HostTimer::IconRetry);
    ASSERT_TRUE(recheck);
    EXPECT_LE(*recheck, 3000u);

    s->Advance(std::chrono::milliseconds(*recheck));
    ASSERT_TRUE(s->Fire(HostTimer::IconRetry));
    EXPECT_TRUE(Strip().StripGeometryTimedOut());
    EXPECT_GE(s->calls.Count("icons.Sync"), 1) << "the icons take over";
    EXPECT_EQ(Strip().DisplayLocationFallbackReason(), std::string("找不到主任务栏"));
    s->ClickIcon();
    ASSERT_NE(s->Open(), nullptr);
    EXPECT_EQ(s->Open()->LastInputs().DisplayLocationFallbackReason, std::string("找不到主任务栏"));
}

// Explorer restarts: a reading of the old taskbar that was still on its way is dropped, the new
// taskbar is read afresh, and the strip comes back in a new window owned by it.
TEST_F(StripSessions, AReadingOfTheOldTaskbarAfterExplorerRestartsIsDropped) {
    StartPlaced();
    ASSERT_EQ(fakes.windows.size(), 1u);
    fakes.taskbar = StripFakes::RestartedExplorer;
    const auto mark = RequestMark();
    s->Message(AppSession::TaskbarCreated);
    EXPECT_TRUE(Strip().StripGeometryPending()) << "the new taskbar is being read";
    EXPECT_FALSE(Strip().Window()) << "the old window went with the old taskbar";
    EXPECT_EQ(RequestsSince(mark), (std::vector<Request>{{nullptr, true, false}, {StripFakes::RestartedExplorer, false, false}}));
    EXPECT_EQ(s->calls.Count("shell.Subscribe"), 2) << "the new shell knows nothing of the old subscription";

    const auto late = RequestMark();
    Deliver(BottomTaskbar(StripFakes::Explorer));
    EXPECT_EQ(Strip().Display().Kind, D::NoTaskbar) << "still pending";
    EXPECT_EQ(RequestsSince(late), (std::vector<Request>{{StripFakes::RestartedExplorer, true, false}}));

    Deliver(BottomTaskbar(StripFakes::RestartedExplorer));
    EXPECT_EQ(Strip().Display().Kind, D::Placed);
    ASSERT_TRUE(Strip().Window());
    EXPECT_EQ(Strip().Window()->Owner(), StripFakes::RestartedExplorer);
}

// The taskbar rebuilds its element tree: the strip keeps the last good extent for up to 1500 ms
// with 400 ms re-reads, then falls back and recovers on 500 and 1500 ms re-reads. A request that
// would fire later than the armed retry does not move it.
TEST_F(StripSessions, UnusableReadingsAreRetriedOnTheStabilizersSchedule) {
    StartPlaced();
    TaskbarStripGeometry noExtent = BottomTaskbar();
    noExtent.Controls.AppButtonsRight.reset();
    struct Step {
        const char* Name;
        int AdvanceMs;
        bool FireRetry;  // the armed retry fires first (its reset read is asked for)
        std::optional<TaskbarStripGeometry> Reading;
        std::optional<std::uint32_t> Armed;  // timer 11 afterwards
        int Kind;
    };
    const Step steps[] = {
        {"extent missing: the last good one is kept, re-read in 400 ms", 10, false, noExtent, 420u, D::Placed},
        {"the re-read fires", 420, true, std::nullopt, std::nullopt, D::Placed},
        {"still missing after 1500 ms: fallback, first recovery in 500 ms", 1100, false, noExtent, 520u, D::NoAppButtonExtent},
        {"missing again 400 ms later: only the 100 ms left, the armed retry stays", 400, false, noExtent, 520u,
         D::NoAppButtonExtent},
        {"the recovery fires", 120, true, std::nullopt, std::nullopt, D::NoAppButtonExtent},
        {"still missing: the second recovery in 1500 ms", 10, false, noExtent, 1520u, D::NoAppButtonExtent},
        {"a usable reading stops the retries", 100, false, BottomTaskbar(), std::nullopt, D::Placed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        s->Advance(std::chrono::milliseconds(step.AdvanceMs));
        if (step.FireRetry) {
            const auto mark = RequestMark();
            ASSERT_TRUE(s->Fire(HostTimer::StripRetry));
            EXPECT_EQ(RequestsSince(mark), (std::vector<Request>{{StripFakes::Explorer, true, true}}));
        }
        if (step.Reading) Deliver(*step.Reading);
        EXPECT_EQ(Armed(HostTimer::StripRetry), step.Armed);
        EXPECT_EQ(Strip().Display().Kind, step.Kind);
    }
    EXPECT_EQ(LoggedCount("任务栏直读条临时回退：无法确认应用按钮占用范围"), 1) << "logged once per kind";
    EXPECT_EQ(LoggedCount("任务栏直读条已恢复"), 1);
}

// Two left clicks on the strip 200 ms apart: the panel opens once, anchored at the strip.
TEST_F(StripSessions, TwoLeftClicks200MsApartOpenThePanelOnce) {
    StartPlaced();
    s->Advance(std::chrono::milliseconds(400));
    ClickStrip();
    ASSERT_NE(s->Open(), nullptr);
    EXPECT_EQ(s->Open()->AnchorRect(), Strip().Window()->VisibleRect());
    EXPECT_TRUE(Strip().PanelOnStrip());
    s->Advance(std::chrono::milliseconds(200));
    ClickStrip();
    EXPECT_EQ(s->calls.Count("make panel"), 1);
    ASSERT_NE(s->Open(), nullptr);
    EXPECT_FALSE(s->Open()->Closing()) << "the second click was taken for the first one's bounce";
    s->Advance(std::chrono::milliseconds(400));
    ClickStrip();
    EXPECT_TRUE(!s->Open() || s->Open()->Closing()) << "a later click closes it";
}

// The theme turns from dark to light: the palette is rebuilt at once and drawn, the icons follow,
// and the taskbar's pixels are sampled 450 ms later.
TEST_F(StripSessions, DarkToLightRebuildsThePaletteAtOnceAndSamples450MsLater) {
    fakes.sample = StripFakes::Dark();
    StartPlaced();
    ASSERT_EQ(Armed(HostTimer::BackdropSample), 450u) << "the first sample once the strip shows";
    s->Advance(std::chrono::milliseconds(450));
    ASSERT_TRUE(s->Fire(HostTimer::BackdropSample));
    ASSERT_TRUE(Strip().DarkTaskbar());
    const TaskbarStripPalette dark = Strip().Palette();

    fakes.theme = StripFakes::Light();
    fakes.sample = TaskbarBackdrop::FromColor(0xEEEEEE);
    const int samples = fakes.samples;
    s->Message(WM::ThemeChanged);
    EXPECT_FALSE(Strip().DarkTaskbar());
    EXPECT_NE(Strip().Palette(), dark);
    EXPECT_EQ(fakes.windows.back()->lastPalette, Strip().Palette()) << "drawn in the new colours";
    EXPECT_EQ(fakes.samples, samples) << "no sample while the theme changes";
    EXPECT_EQ(Armed(HostTimer::BackdropSample), 450u);

    s->Advance(std::chrono::milliseconds(450));
    ASSERT_TRUE(s->Fire(HostTimer::BackdropSample));
    EXPECT_EQ(fakes.samples, samples + 1);
    EXPECT_FALSE(Strip().DarkTaskbar());
}

// App-bar notices: a state or position change re-reads; when the taskbar slid away from under
// the strip (auto-hide) or hid, the strip hides at once (kind 8) and a read is forced; a full-screen
// application re-reads game mode and puts the strip on top again after 750 ms.
TEST_F(StripSessions, AppBarNoticesRereadAndHideTheStripWhenTheTaskbarSlidAway) {
    struct Case {
        const char* Name;
        std::uint64_t Code;
        std::optional<Bounds> Bar;
        int Kind;
        std::vector<Request> Requests;
        bool Settle;  // timer 2 armed for 750 ms
    };
    const std::optional<Bounds> shown = Bounds{0, 1032, 1920, 1080};
    const Case cases[] = {
        {"state change, taskbar in place", 0, shown, D::Placed, {{StripFakes::Explorer, false, false}}, false},
        {"position change, taskbar in place", 1, shown, D::Placed, {{StripFakes::Explorer, false, false}}, false},
        {"auto-hide slid the taskbar down", 0, Bounds{0, 1078, 1920, 1126}, D::TaskbarHidden,
         {{StripFakes::Explorer, false, true}}, false},
        {"the taskbar window is hidden", 1, std::nullopt, D::TaskbarHidden, {{StripFakes::Explorer, false, true}}, false},
        {"a full-screen application", 2, shown, D::Placed, {{StripFakes::Explorer, false, false}}, true},
        {"another notice is ignored", 3, std::nullopt, D::Placed, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fakes = StripFakes{};
        StartPlaced();
        s->ports.KillTimer(HostTimer::ForegroundSettle);
        fakes.visibleBar = c.Bar;
        const auto mark = RequestMark();
        const auto calls = s->calls.Mark();
        Post(HostMessage::StripAppBar, c.Code);
        EXPECT_EQ(Strip().Display().Kind, c.Kind);
        EXPECT_EQ(Strip().Window()->Visible(), c.Kind == D::Placed);
        EXPECT_EQ(RequestsSince(mark), c.Requests);
        EXPECT_EQ(Armed(HostTimer::ForegroundSettle) == 750u, c.Settle);
        EXPECT_EQ(Strip().ReTopmostPending() || s->calls.Has("window.Update(topmost)"), c.Code <= 2);
        const auto since = s->calls.Since(calls);
        EXPECT_EQ(std::count(since.begin(), since.end(), "ReadGameMode") > 0, c.Code == 2);
        s.reset();
    }
}

// The reader dies: it is restarted on the next need after 2, 5, then 15 seconds; a reading for the
// taskbar resets the count.
TEST_F(StripSessions, ADeadReaderIsRestartedWithBackOff) {
    StartPlaced();
    struct Step {
        const char* Name;
        bool ReadFirst;  // the restarted reader hands over a reading before it dies
        std::uint32_t Wait;
    };
    const Step steps[] = {
        {"first death", false, 2000},
        {"second death", false, 5000},
        {"third death", false, 15000},
        {"fourth death: the longest wait stays", false, 15000},
        {"dies after a reading: the count starts over", true, 2000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        if (step.ReadFirst) Deliver(BottomTaskbar());
        const auto workers = fakes.workers.size();
        fakes.Worker().running = false;
        EXPECT_TRUE(Strip().ShouldRefreshStripOnForeground());
        Post(HostMessage::Foreground);
        EXPECT_TRUE(fakes.workers.back()->disposed) << "the dead reader is let go";
        EXPECT_EQ(fakes.workers.size(), workers) << "no restart before the wait";
        const std::uint32_t armed = std::min<std::uint32_t>(step.Wait + 20, 15000);  // no retry waits longer
        ASSERT_EQ(Armed(HostTimer::StripRetry), armed);
        s->Advance(std::chrono::milliseconds(armed));
        ASSERT_TRUE(s->Fire(HostTimer::StripRetry));
        ASSERT_EQ(fakes.workers.size(), workers + 1) << "restarted";
        EXPECT_EQ(fakes.Worker().requests, (std::vector<Request>{{StripFakes::Explorer, false, true}}));
    }
}

// The strip window cannot take its pixels: kind 10 and the icons; the next geometry refresh
// clears the failure and forces a reset read, and the strip comes back in a new window.
TEST_F(StripSessions, AFailingStripWindowFallsBackAndComesBackAfterAResetRead) {
    Start();
    fakes.failUpdates = 1;
    Deliver(BottomTaskbar());
    EXPECT_EQ(Strip().Display().Kind, D::WindowUnavailable);
    EXPECT_FALSE(Strip().Window());
    EXPECT_TRUE(Strip().IconState().IconsWanted());
    EXPECT_TRUE(std::any_of(s->log.begin(), s->log.end(),
                            [](const std::string& line) { return line.starts_with("直读条窗口不可用（"); }));
    EXPECT_TRUE(Logged("任务栏直读条临时回退：直读条窗口不可用"));
    EXPECT_EQ(Strip().DisplayLocationFallbackReason(), std::string("直读条窗口不可用"));

    s->windows->RefreshIcon();
    EXPECT_EQ(Strip().Display().Kind, D::WindowUnavailable) << "until the next geometry refresh";
    EXPECT_EQ(s->calls.Count("window.Make"), 1);

    ASSERT_TRUE(Strip().ShouldRefreshStripOnForeground());
    const auto mark = RequestMark();
    Post(HostMessage::Foreground);
    EXPECT_EQ(RequestsSince(mark), (std::vector<Request>{{StripFakes::Explorer, true, true}}));
    Deliver(BottomTaskbar());
    EXPECT_EQ(Strip().Display().Kind, D::Placed);
    EXPECT_EQ(s->calls.Count("window.Make"), 2);
    EXPECT_TRUE(Logged("任务栏直读条已恢复"));
}

// Once disposed, or once the user chose the tray icons, nothing of the strip starts again,
// whatever arrives late.
TEST_F(StripSessions, NothingStartsAgainAfterDisposeOrTheTrayIconsChoice) {
    struct Late {
        const char* Name;
        std::function<void(StripSessions&)> Arrive;
    };
    const Late arrivals[] = {
        {"a geometry", [](StripSessions& t) { t.Deliver(BottomTaskbar()); }},
        {"the retry timer",
         [](StripSessions& t) {
             t.s->ports.ArmTimer(HostTimer::StripRetry, 100);
             t.s->Fire(HostTimer::StripRetry);
         }},
        {"the sample timer",
         [](StripSessions& t) {
             t.s->ports.ArmTimer(HostTimer::BackdropSample, 450);
             t.s->Fire(HostTimer::BackdropSample);
         }},
        {"an app-bar notice", [](StripSessions& t) { t.Post(HostMessage::StripAppBar, 0); }},
        {"a foreground change", [](StripSessions& t) { t.Post(HostMessage::Foreground); }},
        {"a restarted shell", [](StripSessions& t) { t.s->Message(AppSession::TaskbarCreated); }},
        {"a display change", [](StripSessions& t) { t.s->Message(WM::DisplayChange); }},
    };
    struct Ending {
        const char* Name;
        std::function<void(StripSessions&)> End;
        int Kind;
    };
    const Ending endings[] = {
        {"disposed", [](StripSessions& t) { t.Strip().DisposeStrip(); }, D::Placed},
        {"tray icons chosen",
         [](StripSessions& t) {
             TraySettings icons = t.s->model->Settings();
             icons.DisplayLocation = TrayDisplayLocation::TrayIcons;
             ASSERT_TRUE(t.s->core->TryChangeSettings(icons));
         },
         D::UserChoseIcons},
    };
    for (const Ending& ending : endings) {
        for (const Late& late : arrivals) {
            SCOPED_TRACE(std::string(ending.Name) + ", then " + late.Name);
            fakes = StripFakes{};
            StartPlaced();
            ending.End(*this);
            EXPECT_FALSE(Strip().Window());
            fakes.Worker().running = false;  // a dead reader would be restarted on the next need
            const auto workers = fakes.workers.size();
            const auto mark = s->calls.Mark();
            late.Arrive(*this);
            const auto since = s->calls.Since(mark);
            EXPECT_EQ(fakes.workers.size(), workers) << "no reader started";
            EXPECT_EQ(std::count(since.begin(), since.end(), "window.Make"), 0);
            EXPECT_FALSE(Strip().Window());
            EXPECT_FALSE(Strip().StripGeometryPending());
            EXPECT_FALSE(Armed(HostTimer::StripRetry));
            EXPECT_FALSE(Armed(HostTimer::BackdropSample));
            EXPECT_EQ(Strip().Display().Kind, ending.Kind);
            s.reset();
        }
    }
}

// Timer 2's re-topmost step: the strip goes back on top only when it is shown and nothing of ours
// is open; hidden, or with a window open, the wish waits for a later expiry; behind a game it is
// dropped (the game's end asks again).
TEST_F(StripSessions, TheForegroundSettleTimerPutsOnlyAVisibleStripBackOnTop) {
    struct Case {
        const char* Name;
        std::function<void(StripSessions&)> Setup;
        bool OnTop;
        bool StillPending;
    };
    const Case cases[] = {
        {"shown, nothing open", [](StripSessions&) {}, true, false},
        {"the panel open", [](StripSessions& t) { t.ClickStrip(); }, false, true},
        {"the taskbar hidden",
         [](StripSessions& t) {
             t.fakes.visibleBar.reset();
             t.Post(HostMessage::StripAppBar, 0);
         },
         false, true},
        {"behind a game", [](StripSessions& t) { t.Game(true); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fakes = StripFakes{};
        StartPlaced();
        c.Setup(*this);
        Post(HostMessage::Foreground);
        ASSERT_TRUE(Strip().ReTopmostPending());
        const auto mark = s->calls.Mark();
        s->Advance(std::chrono::milliseconds(750));
        ASSERT_TRUE(s->Fire(HostTimer::ForegroundSettle));
        const auto since = s->calls.Since(mark);
        EXPECT_EQ(std::count(since.begin(), since.end(), "window.EnsureTopmost"), c.OnTop ? 1 : 0);
        EXPECT_EQ(Strip().ReTopmostPending(), c.StillPending);
        s.reset();
    }
}

// A game or full-screen window leaves the strip: it is read again, and timer 2 puts it back on top
// once the foreground has settled.
TEST_F(StripSessions, LeavingFullScreenArmsTheForegroundSettleTimer) {
    StartPlaced();
    Game(true);
    EXPECT_EQ(Strip().Display().Kind, D::FullScreen);
    EXPECT_TRUE(fakes.Worker().paused);
    s->ports.KillTimer(HostTimer::ForegroundSettle);
    Game(false);
    EXPECT_FALSE(fakes.Worker().paused);
    EXPECT_EQ(Armed(HostTimer::ForegroundSettle), 750u);
    EXPECT_EQ(Strip().Display().Kind, D::Placed);
}

// The strip moves under a panel opened from it: a settled panel follows it; one with its rename
// box open stays where it is until the box is done.
TEST_F(StripSessions, OnlyASettledPanelFollowsTheStrip) {
    struct Case {
        const char* Name;
        bool RenameBox;
        bool Follows;
    };
    const Case cases[] = {{"settled", false, true}, {"rename box open", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fakes = StripFakes{};
        StartPlaced();
        s->Advance(std::chrono::milliseconds(400));
        ClickStrip();
        ASSERT_NE(s->Open(), nullptr);
        if (c.RenameBox) {
            ASSERT_TRUE(s->Click(PopupTarget{PopupAction::Manage, 0, std::nullopt}));
            ASSERT_TRUE(s->Click(PopupTarget{PopupAction::Rename, 0, std::string("test:a")}));
            ASSERT_TRUE(s->Open()->HasRenameBox());
        }
        const Bounds before = Strip().Window()->VisibleRect();
        TaskbarStripGeometry moved = BottomTaskbar();
        moved.Controls.NotificationArea = Bounds{1600, 1032, 1920, 1080};
        const auto mark = s->calls.Mark();
        Deliver(moved);
        ASSERT_NE(Strip().Window()->VisibleRect(), before);
        const auto since = s->calls.Since(mark);
        EXPECT_EQ(std::count(since.begin(), since.end(), "panel.SetAnchor"), c.Follows ? 1 : 0);
        if (c.Follows) {
            EXPECT_EQ(s->Open()->AnchorRect(), Strip().Window()->VisibleRect());
        }
        s.reset();
    }
}

// The real UI Automation reader over a scripted element tree: its reading reaches the strip
// through the host message it posts, timed by the session's clock.
TEST_F(StripSessions, TheTaskbarReaderPostsItsReadingToTheHost) {
    FakeTree tree;
    tree.Controls = {TaskbarControl{Bounds{0, 1032, 48, 1080}, "StartButton", "", true},
                     TaskbarControl{Bounds{48, 1032, 900, 1080}, "appid:Explorer", "", true},
                     TaskbarControl{Bounds{1700, 1032, 1920, 1080}, "SystemTrayFrame", "", false}};
    s = std::make_unique<AppSession>(ConfigJson("Taskbar"));
    s->stripFakes = &fakes;
    s->devices.Add("a", "Viper", 72);
    std::vector<std::shared_ptr<IStripWorker>> started;
    const auto readers = TaskbarStripController::AutomationWorkers(
        [&tree] { return std::make_unique<FakeSession>(tree); },
        [](void* taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea) {
            geometry = BottomTaskbar(taskbar);
            geometry.Controls = {};
            nativeArea.reset();
            return true;
        },
        [post = s->Poster()] { return post(HostMessage::StripGeometry); }, s->clock, {});
    fakes.realWorkers = [&] {
        started.push_back(readers());
        return started.back();
    };
    // The reader's thread uses the tree and the session's clock: it ends before they do, whatever
    // this test ends with.
    struct JoinReaders {
        StripSessions& Test;
        std::vector<std::shared_ptr<IStripWorker>>& Started;
        ~JoinReaders() {
            if (Test.s && Test.s->strip) Test.s->strip->DisposeStrip();
            for (const auto& reader : Started) std::dynamic_pointer_cast<TaskbarStripAutomation>(reader)->Join();
        }
    } join{*this, started};
    s->Start();
    s->FinishPoll();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_TRUE(s->WaitFor(HostMessage::StripGeometry));
    Post(HostMessage::StripGeometry);
    EXPECT_EQ(Strip().Display().Kind, D::Placed);
    EXPECT_FALSE(Strip().StripGeometryPending());
    ASSERT_TRUE(Strip().Window());
    EXPECT_EQ(Strip().Window()->VisibleRect().Right, 1696) << "4 pixels left of the notification area";
}

}  // namespace
}  // namespace Tovra::Tray::Testing
