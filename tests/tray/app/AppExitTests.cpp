#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/tray/app/AppSession.h"

// How the application ends, and the window objects' lives around it: a window outlives every call
// of its own, once exiting nothing new opens or starts, and the shut-down keeps its order and its
// one time limit.
namespace Tovra::Tray::Testing {
namespace {

bool Logged(const AppSession& s, const std::string& line) {
    return std::find(s.log.begin(), s.log.end(), line) != s.log.end();
}

// A session past its start with one device read at the given level.
void StartWithDevice(AppSession& s, int level = 72) {
    s.devices.Add("a", "Viper", level);
    s.Start();
    s.FinishPoll();
}

// ---- a window outlives its own calls -----------------------------------------------------------

// Choosing a setting applies it, which re-renders the panel; when that render fails the panel is
// destroyed. It goes only once its choice has returned.
TEST(WindowLifetime, APanelWhoseSettingChoiceFailsToRenderIsDestroyedOnlyAfterTheChoiceReturns) {
    AppSession s(ConfigJson());
    StartWithDevice(s);
    s.ClickIcon();
    ASSERT_NE(s.Open(), nullptr);
    ASSERT_TRUE(s.Click(PopupTarget{PopupAction::Settings}));
    ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(7)));
    const auto& themes = SettingsPanel::ThemeChoices();
    const auto dark = std::find_if(themes.begin(), themes.end(), [](const SettingChoice& c) { return c.Label == "深色模式"; });
    ASSERT_NE(dark, themes.end());
    s.faults.FailRenders = 1;  // the monitor went away under the panel
    ASSERT_TRUE(s.Click(dark->Target));
    EXPECT_TRUE(s.probe.DeletedInCall.empty()) << Joined(s.probe.DeletedInCall);
    EXPECT_EQ(s.model->Settings().Theme, ThemeMode::Dark) << "the choice still applies";
    EXPECT_TRUE(Logged(s, "刷新面板失败"));
    EXPECT_EQ(s.Open(), nullptr);
    EXPECT_EQ(s.calls.Count("panel.Dispose"), 1) << "disposed once its call has returned";

    s.ClickIcon();
    EXPECT_NE(s.Open(), nullptr) << "the program goes on: a click opens a new panel";
}

// Windows delivers the messages a window's own call sends to the window's procedure before the
// call returns. Each window, destroyed by such a message in the middle of a call of its own, is
// disposed only once that call has returned.
TEST(WindowLifetime, EveryWindowDestroyedFromInsideItsOwnCallGoesAfterTheCallReturns) {
    struct Case {
        const char* Name;
        const char* Call;  // the window's call the re-entry happens in
        std::function<void(AppSession&)> Reentry;
        std::function<void(AppSession&)> Open;
        std::string Disposed;
        int Level = 72;
    };
    const std::vector<Case> cases{
        {"panel losing the activation while it shows", "panel.Show",
         [](AppSession& s) {
             s.faults.Animations = false;  // it closes at once
             s.ToPanel(WM::Activate, 0, 0x99);
         },
         [](AppSession& s) { s.ClickIcon(); }, "panel.Dispose"},
        {"panel closed while it renders", "panel.Render",
         [](AppSession& s) {
             s.faults.Animations = false;
             s.ToPanel(WM::KeyDown, 0x1B);  // Esc closes the main page
         },
         [](AppSession& s) { s.ClickIcon(); }, "panel.Dispose"},
        {"menu whose close fails while it shows", "menu.Show",
         [](AppSession& s) {
             s.faults.MenuCloseFails = 1;
             s.windows->MenuProcedure(s.windows->Menu()->Handle(), WM::Close, 0, 0);
         },
         [](AppSession& s) { s.ClickIcon(1); }, "menu.Dispose"},
        {"hover card whose procedure failed while it shows", "card.Show",
         [](AppSession& s) { s.windows->DestroyHoverCard(); }, [](AppSession& s) { s.HoverIcon(); }, "card.Dispose"},
        {"banner whose procedure failed while it shows", "banner.Show",
         [](AppSession& s) { s.windows->DestroyGameBanner(); },
         [](AppSession& s) {
             s.game.Reason = GameDetectionReason::ProcessName;
             s.core->ReadGameMode(true);
         },
         "banner.Dispose", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        AppSession s(ConfigJson());
        StartWithDevice(s, c.Level);
        s.probe.Reentry[c.Call] = [&s, &c] { c.Reentry(s); };
        const auto mark = s.calls.Mark();
        c.Open(s);
        EXPECT_TRUE(s.probe.Reentry.empty()) << "the re-entry ran";
        EXPECT_TRUE(s.probe.DeletedInCall.empty()) << Joined(s.probe.DeletedInCall);
        EXPECT_EQ(s.calls.Count(c.Disposed), 1) << Joined(s.calls.Since(mark));
    }
}

// ---- nothing new once exiting -------------------------------------------------------------------

// Messages already queued when the user chose "退出" (or WM_CLOSE came) still arrive before the
// message loop ends. Without the exit each opens its window or does its work; after it, nothing.
TEST(LateMessages, OpenNothingOnceTheExitWasRequested) {
    struct Row {
        const char* Name;
        std::function<void(AppSession&)> Setup;  // before the exit
        std::function<void(AppSession&)> Late;
        std::string Opens;  // the call that shows the window or starts the work
        int Level = 72;
    };
    const std::vector<Row> rows{
        {"poll result with a reminder falling due",
         [](AppSession& s) {
             s.devices.devices[0]->Level = 8;
             s.devices.Hold();
             s.core->RequestRefresh();
             s.devices.Release();
             ASSERT_TRUE(s.WaitFor(HostMessage::PollResult));
         },
         [](AppSession& s) {
             s.Message(App(HostMessage::PollResult));
             for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
         },
         "make notice"},
        {"tray click", nullptr, [](AppSession& s) { s.ClickIcon(); }, "make panel"},
        {"right click", nullptr, [](AppSession& s) { s.ClickIcon(1); }, "make menu"},
        {"wake from a second start", nullptr, [](AppSession& s) { s.Message(AppSession::Wake, 1); }, "make panel"},
        {"hover", nullptr, [](AppSession& s) { s.HoverIcon(); }, "make card"},
        {"game starts with a low battery",
         nullptr,
         [](AppSession& s) {
             s.game.Reason = GameDetectionReason::ProcessName;
             s.ClickIcon();  // the click reads game mode afresh
         },
         "banner.Show Viper", 9},
        {"diagnostic report finished", nullptr, [](AppSession& s) { s.Message(App(HostMessage::Diagnostics)); },
         "diagnostics.CompleteDiagnostics"},
        {"work timer", nullptr, [](AppSession& s) {
             s.Advance(std::chrono::minutes(2));
             s.messages->HandleTimer(static_cast<std::uint32_t>(HostTimer::Work));
         },
         "ReadGameMode"},
    };
    const std::vector<std::string> opening{"make notice", "make panel", "make menu", "make card",
                                           "diagnostics.CompleteDiagnostics"};
    for (const Row& row : rows) {
        for (const bool exit : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (exit ? ", after the exit" : ", while running"));
            AppSession s(ConfigJson());
            StartWithDevice(s, row.Level);
            if (row.Setup) row.Setup(s);
            if (testing::Test::HasFatalFailure()) return;
            if (exit) {
                ASSERT_TRUE(s.Message(WM::Close));
            }
            const auto mark = s.calls.Mark();
            row.Late(s);
            const auto calls = s.calls.Since(mark);
            const bool opened = std::find(calls.begin(), calls.end(), row.Opens) != calls.end();
            EXPECT_EQ(opened, !exit) << Joined(calls);
            if (!exit) continue;
            for (const auto& call : calls) {
                EXPECT_TRUE(std::find(opening.begin(), opening.end(), call) == opening.end() &&
                            call.rfind("banner.Show", 0) != 0)
                    << call;
            }
            EXPECT_FALSE(s.core->Schedule().Running()) << "no poll starts";
        }
    }
}

// ---- the shut-down ------------------------------------------------------------------------------

// The exit's waits on a fake clock: each named task ends that many milliseconds after the waits
// begin, or never; a wait moves the clock on by what it took.
struct FakeWaits {
    AppSession& Session;
    std::map<std::string, std::optional<std::int64_t>> EndsAfter;  // unnamed: already ended
    std::vector<std::pair<std::string, std::int64_t>> Waited;      // name and the time it was given
    std::optional<std::int64_t> Start{};

    void Install() {
        Session.exitWait = [this](const NamedWait& wait, std::chrono::milliseconds limit) {
            const std::int64_t now = Session.clock.TickMs();
            if (!Start) Start = now;
            Waited.emplace_back(wait.Name, limit.count());
            std::optional<std::int64_t> ends = *Start;
            if (const auto it = EndsAfter.find(wait.Name); it != EndsAfter.end()) {
                ends = it->second ? std::optional(*Start + *it->second) : std::nullopt;
            }
            if (ends && *ends <= now + limit.count()) {
                Session.Advance(std::chrono::milliseconds(std::max<std::int64_t>(*ends - now, 0)));
                return true;
            }
            Session.Advance(limit);
            return false;
        };
    }
    std::int64_t Elapsed() const { return Start ? Session.clock.TickMs() - *Start : 0; }
};

const std::vector<std::string> WaitOrder{"轮询", "心跳", "推送", "更新", "状态写盘", "诊断导出"};

std::vector<std::string> ExitLines(const AppSession& s) {
    std::vector<std::string> lines;
    for (const auto& line : s.log) {
        if (line.rfind("退出等待", 0) == 0) lines.push_back(line);
    }
    return lines;
}

TEST(Shutdown, TakesItsStepsInOrderAndWaitsForEachTaskInTurn) {
    AppSession s(ConfigJson());
    StartWithDevice(s);
    s.ClickIcon(1);
    ASSERT_NE(s.windows->Menu(), nullptr);
    s.HoverIcon();  // refused while the menu is open
    FakeWaits waits{.Session = s, .EndsAfter = {}, .Waited = {}};
    waits.Install();
    const auto mark = s.calls.Mark();
    EXPECT_TRUE(s.exit->Dispose().empty());
    const auto calls = s.calls.Since(mark);
    EXPECT_TRUE(InOrder(calls, {"exit.RemoveNotifications", "menu.Dispose", "exit.DisposeStrip", "exit.DisposeIcons",
                                "updates.Stop", "exit.DestroyHost"}))
        << Joined(calls);
    EXPECT_TRUE(s.core->Exiting());
    std::vector<std::string> names;
    for (const auto& [name, limit] : waits.Waited) {
        names.push_back(name);
        EXPECT_EQ(limit, AppExit::BudgetMs) << name << ": nothing was spent before it";
    }
    EXPECT_EQ(names, WaitOrder);
    EXPECT_TRUE(ExitLines(s).empty());

    const auto again = s.calls.Mark();
    s.exit->Dispose();
    EXPECT_TRUE(s.calls.Since(again).empty()) << "only the first disposal acts";
}

// A task of each kind stuck past the deadline is logged and abandoned; the waits after it still
// happen, each with what is left, and the tasks that ended meanwhile are not logged. The whole
// exit stays within the one budget.
TEST(Shutdown, AStuckTaskOfEachKindIsLoggedAndTheRestOfTheBudgetGoesOn) {
    for (const std::string& stuck : WaitOrder) {
        SCOPED_TRACE(stuck);
        AppSession s(ConfigJson());
        StartWithDevice(s);
        FakeWaits waits{.Session = s, .EndsAfter = {}, .Waited = {}};
        for (const auto& name : WaitOrder) waits.EndsAfter[name] = 400;
        waits.EndsAfter[stuck] = std::nullopt;
        waits.Install();
        EXPECT_EQ(s.exit->Dispose(), std::vector<std::string>{stuck});
        EXPECT_EQ(ExitLines(s), std::vector<std::string>{"退出等待" + stuck + "超时，已直接退出"});
        EXPECT_EQ(waits.Elapsed(), AppExit::BudgetMs);
        ASSERT_EQ(waits.Waited.size(), WaitOrder.size());
        std::int64_t spent = 0;
        for (const auto& [name, limit] : waits.Waited) {
            EXPECT_EQ(limit, AppExit::BudgetMs - spent) << name << " gets only the time left";
            spent = name == stuck ? AppExit::BudgetMs : std::max<std::int64_t>(spent, 400);
        }
    }
}

TEST(Shutdown, EveryTaskStuckStillEndsAtTheDeadline) {
    AppSession s(ConfigJson());
    StartWithDevice(s);
    FakeWaits waits{.Session = s, .EndsAfter = {}, .Waited = {}};
    for (const auto& name : WaitOrder) waits.EndsAfter[name] = std::nullopt;
    waits.Install();
    EXPECT_EQ(s.exit->Dispose(), WaitOrder);
    EXPECT_EQ(waits.Elapsed(), AppExit::BudgetMs);
    ASSERT_EQ(waits.Waited.size(), WaitOrder.size());
    for (std::size_t i = 1; i < waits.Waited.size(); ++i) EXPECT_EQ(waits.Waited[i].second, 0) << waits.Waited[i].first;
    EXPECT_TRUE(s.calls.Has("exit.DestroyHost"));
}

// The waits are for the program's own tasks: an update download and a diagnostic export that never
// end are the ones logged, while the state written at the exit ends. A poll whose read is stuck in
// a driver that ignores the cancellation ends anyway: the exit's cancellation leaves the read behind.
TEST(Shutdown, WaitsForTheProgramsOwnTasks) {
    AppSession s(ConfigJson());
    StartWithDevice(s);
    auto [update, endUpdate] = BackgroundTask::Manual();
    auto [report, endReport] = BackgroundTask::Manual();
    s.ports.updateTask = update;
    s.ports.exportTask = report;
    s.devices.deaf = true;
    s.devices.Hold();
    s.core->RequestRefresh();
    ASSERT_TRUE(s.core->Schedule().Running());
    const std::vector<std::string> stuck{"更新", "诊断导出"};
    s.exitWait = [&](const NamedWait& wait, std::chrono::milliseconds limit) {
        if (std::find(stuck.begin(), stuck.end(), wait.Name) != stuck.end()) {
            EXPECT_FALSE(wait.Task.IsCompleted()) << wait.Name;
            s.Advance(limit);
            return false;
        }
        EXPECT_TRUE(wait.Task.WaitFor(std::chrono::seconds(10))) << wait.Name;
        return true;
    };
    EXPECT_EQ(s.exit->Dispose(), stuck);
    EXPECT_TRUE(s.WithFiles([](FakeFileSystem& files) { return files.FileExists(JoinPath(DataFolder, "state.json")); }));
    endUpdate(false);
    endReport(false);
}

// The update client's hand-over of a verified installer ends the program exactly as "退出" does.
TEST(Shutdown, TheInstallerHandOverRunsTheSameExit) {
    std::vector<std::vector<std::string>> seen;
    for (const bool handOver : {false, true}) {
        SCOPED_TRACE(handOver ? "hand-over" : "exit");
        AppSession s(ConfigJson());
        StartWithDevice(s);
        s.ClickIcon();
        ASSERT_NE(s.Open(), nullptr);
        const auto mark = s.calls.Mark();
        if (handOver) {
            s.exit->QuitForInstaller();
        } else {
            s.exit->RequestExit();
        }
        seen.push_back(s.calls.Since(mark));
        EXPECT_TRUE(s.core->Exiting());
        EXPECT_EQ(s.Open(), nullptr);
        EXPECT_TRUE(s.calls.Has("desktop.PostQuit"));
        s.ClickIcon();
        EXPECT_EQ(s.Open(), nullptr) << "nothing opens afterwards";
    }
    EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace Tovra::Tray::Testing
