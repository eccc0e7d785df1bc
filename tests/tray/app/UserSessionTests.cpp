/*
 * Drives whole tray sessions through the AppSession harness (fake clock, scripted devices, fake
 * file system, recorded calls and drawing) and checks what the panel draws, what is logged and
 * what ends up in config.json. Most tests follow one order: Start, then FinishPoll to complete the
 * first device poll, then a click on the icon to open the panel, then clicks or window messages
 * aimed at it. The helpers build hit targets, start sessions in a known state and read switch
 * states back from the recorded canvas commands. Some tests run several independent sessions side
 * by side, each with its own log and files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tray/app/AppSession.h"
#include "tray/panel/PanelControls.h"

// Whole sessions as a user has them: the real orchestration, model, settings store, scenes and
// device poll; what the panel draws and what the data folder holds afterwards.
namespace Tovra::Tray::Testing {
namespace {

// Builds a hit target the way the panel names its controls: an action, a value and an optional
// device id. With the defaults it names a page button or Refresh, which need neither value nor id.
PopupTarget Target(PopupAction action, int value = 0, std::optional<std::string> id = std::nullopt) {
    return PopupTarget{action, value, std::move(id)};
}

// The settings page draws a switch row's track filled with the accent colour when it is on.
bool SwitchDrawnOn(RecordingPanel& panel, int row) {
    // Places the switch inside a row rectangle at x 10, 324 wide, with the row's own top and
    // height. The match then checks only the switch's X and Y plus the accent ink, not its size. A
    // switch drawn off, or a row not drawn at all, has no such fill and reads as off.
    SettingsPanel& settings = panel.Scene()->SettingsGeometry();
    const PanelRect rect =
        PanelControls::SwitchRect(PanelRect{10, settings.RowTop(row), 324, settings.RowRect(row).Height});
    const auto commands = panel.Commands();
    return std::any_of(commands.begin(), commands.end(), [&](const CanvasCommand& c) {
        return c.Op == CanvasOp::Fill && c.Args.size() >= 4 && c.Args[0] == rect.X && c.Args[1] == rect.Y &&
               c.Ink == panel.Colors().Accent;
    });
}

// Has no fields: each test builds its own AppSession, so one test can hold several sessions
// without them sharing state.
struct Sessions : testing::Test {
    // A session past its first start (guide seen) with devices read once and the panel open.
    void StartWithPanel(AppSession& s) {
        // The order matters: FinishPoll completes the first poll so the panel has readings, and
        // the icon click then opens it. An ASSERT inside this void helper returns only from the
        // helper; the test body still goes on after a failure.
        s.Start();
        s.FinishPoll();
        s.ClickIcon();
        ASSERT_NE(s.Open(), nullptr) << "the panel did not open";
    }
    // A session whose one device is low: the work loop opens its reminder's notice.
    void StartWithNotice(AppSession& s) {
        // Run before Start so that the first poll reads level 8. The loop below gives the work
        // loop at most five expiries to open the notice and stops as soon as a window is open.
        s.devices.Add("a", "Viper", 8);
        s.Start();
        s.FinishPoll();
        for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
        ASSERT_NE(s.Open(), nullptr) << "a low-battery notice";
    }
    // Pages are reached by clicking their button on the open panel; Click returns false when no
    // control for that action is drawn.
    void OpenPage(AppSession& s, PopupAction action) { ASSERT_TRUE(s.Click(Target(action))) << "no button for the page"; }
};

TEST_F(Sessions, FirstStartShowsTheGuideThatClosesItselfAfterTwentySecondsThenAHoverCardShows) {
    // The guide opens from Start alone, before the first poll is finished, and config.json already
    // records it as shown at that point.
    AppSession s(ConfigJson("TrayIcons", "false"));
    s.devices.Add("a", "Viper", 72);
    s.Start();
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_EQ(s.Open()->Page(), PanelPages::Welcome);
    EXPECT_FALSE(s.Open()->Interactive());
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "显示首次使用引导"), s.log.end());
    EXPECT_NE(s.Config().find("\"welcomeShown\": true"), std::string::npos) << s.Config();
    s.FinishPoll();

    s.HoverIcon();
    EXPECT_FALSE(s.card) << "no hover card over the guide";

    // The bound of ten expiries only stops a broken run from looping forever; the guide must close
    // within them or the check below fails.
    for (int i = 0; i < 10 && s.Open(); ++i) s.RunWork();  // the work timer's own expiries
    EXPECT_EQ(s.Open(), nullptr) << "the guide closes by itself";

    s.HoverIcon();
    ASSERT_TRUE(s.card) << "a hover card shows once the guide is gone";
    EXPECT_TRUE(s.calls.Has("card.Show"));
}

TEST_F(Sessions, AnOpenPanelShowsQueryingWhileAPollRunsAndTheNewLevelWhenItEnds) {
    AppSession s(ConfigJson());
    // The reference is kept so the test can change the level that the fake device reports on the
    // next poll.
    auto& mouse = s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    EXPECT_TRUE(s.Open()->Shows("72"));
    EXPECT_FALSE(s.Open()->Shows("查询中…"));

    mouse.Level = 35;
    // Holding the devices keeps the poll that Refresh starts running, so the panel can be checked
    // mid-poll; FinishPoll later lets it complete with level 35.
    s.devices.Hold();
    ASSERT_TRUE(s.Click(Target(PopupAction::Refresh)));
    EXPECT_TRUE(s.calls.Has("panel.Spin"));
    EXPECT_TRUE(s.Open()->Shows("查询中…")) << "the running poll reaches the panel";
    EXPECT_TRUE(s.Open()->LastInputs().Refreshing);

    s.FinishPoll();
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_TRUE(s.Open()->Shows("35")) << "the poll's level is drawn";
    EXPECT_FALSE(s.Open()->Shows("72"));
    EXPECT_FALSE(s.Open()->Shows("查询中…"));
}

TEST_F(Sessions, EachSettingsSwitchIsDrawnInItsNewStateAtOnceByClickAndByEnter) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    OpenPage(s, PopupAction::Settings);
    // Rows without a switch have no SwitchValue and are skipped. A click flips each row and Enter
    // flips it back, so every row ends as it started and the rows cannot disturb one another.
    for (int row = 0; row < SettingsPanel::RowCount; ++row) {
        const auto before = SettingsPanel::SwitchValue(row, s.model->Settings());
        if (!before) continue;
        SCOPED_TRACE(std::string(SettingsPanel::RowLabel(row)));
        ASSERT_EQ(SwitchDrawnOn(*s.Open(), row), *before);

        ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(row)));
        EXPECT_EQ(SettingsPanel::SwitchValue(row, s.model->Settings()), !*before);
        EXPECT_EQ(SwitchDrawnOn(*s.Open(), row), !*before) << "a click redraws the switch";

        ASSERT_TRUE(s.Enter(SettingsPanel::RowTarget(row)));
        EXPECT_EQ(SettingsPanel::SwitchValue(row, s.model->Settings()), *before);
        EXPECT_EQ(SwitchDrawnOn(*s.Open(), row), *before) << "Enter redraws the switch";
    }
    // The saved file is read back through the store's own loader. Since every switch was flipped
    // twice, the saved GameSilent must match the model.
    TraySettings saved;
    ASSERT_TRUE(s.files->TryLoadSettings(saved, {}));
    EXPECT_EQ(saved.GameSilent, s.model->Settings().GameSilent);
}

TEST_F(Sessions, ASecondFlipOfASwitchSlidesItsThumbBack) {
    AppSession s(ConfigJson());
    StartWithPanel(s);
    OpenPage(s, PopupAction::Settings);
    // The switch thumbs are the page's 12 × 12 dots; a sliding one carries a curve.
    const auto sliding = [&] {
        int count = 0;
        for (const RecordedVisual* visual : s.Open()->LiveVisuals()) {
            if (visual->Width == 12 && visual->Height == 12 && visual->OffsetXCurve) ++count;
        }
        return count;
    };
    ASSERT_EQ(sliding(), 0);
    s.Advance(1000ms);
    ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(8)));
    EXPECT_EQ(sliding(), 1) << "the first flip slides";

    // The second flip reaches the page by a redraw (no render in between): the thumb starts from
    // where it stands now, not from where the last render left the clock.
    s.Advance(1000ms);
    // The second flip changes GameSilent through the model, the same setting the click on row 8
    // flipped. The page only learns of it through Redraw, so exactly one thumb should be sliding
    // afterwards.
    TraySettings back = s.model->Settings();
    back.GameSilent = !back.GameSilent;
    s.model->ApplySettings(back, ToLocal(s.zone, s.clock.UtcNow()));
    s.Open()->Scene()->Redraw();
    EXPECT_EQ(sliding(), 1) << "the second flip slides back instead of jumping";
}

TEST_F(Sessions, ChoosingCustomShowsTheDeviceOptions) {
    AppSession s(ConfigJson("TrayIcons", "true", "LowestBattery"));
    s.devices.Add("a", "Viper", 72);
    s.devices.Add("b", "Arctis", 40);
    StartWithPanel(s);
    OpenPage(s, PopupAction::Settings);
    // Row 1 opens the tray mode choices. Before Custom is picked, the second device appears
    // nowhere on the page.
    ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(1)));
    EXPECT_FALSE(s.Open()->Shows("Arctis"));
    const auto& choices = SettingsPanel::TrayModeChoices();
    // The choice is looked up by its label, so the test does not depend on the order of the
    // choices.
    const auto custom = std::find_if(choices.begin(), choices.end(), [](const SettingChoice& c) { return c.Label == "自定义"; });
    ASSERT_NE(custom, choices.end());
    ASSERT_TRUE(s.Click(custom->Target));
    EXPECT_EQ(s.model->Settings().TrayMode, TrayDisplayMode::Custom);
    EXPECT_TRUE(s.Open()->Shows("Viper")) << "the devices are offered";
    EXPECT_TRUE(s.Open()->Shows("Arctis"));
}

TEST_F(Sessions, ARenamedDeviceShowsItsNewName) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    OpenPage(s, PopupAction::Manage);
    // The device added as "a" is known to the model under the id "test:a".
    ASSERT_TRUE(s.Click(Target(PopupAction::Rename, 0, "test:a")));
    ASSERT_TRUE(s.Open()->HasRenameBox());
    EXPECT_FALSE(s.Open()->Shows("Viper")) << "the box sits over the name";
    s.Open()->EditText = "我的鼠标";
    // The end of the edit reaches the panel as a FinishEdit message carrying the recording panel's
    // edit handle, and the text set in EditText is what the rename takes.
    s.ToPanel(WM::FinishEdit, 1, static_cast<std::int64_t>(RecordingPanel::EditHandle));
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_FALSE(s.Open()->HasRenameBox());
    EXPECT_TRUE(s.Open()->Shows("我的鼠标")) << "the new name is drawn";
    TraySettings saved;
    ASSERT_TRUE(s.files->TryLoadSettings(saved, {}));
    // Adding the same alias again leaves the loaded settings unchanged, which proves the alias was
    // already saved.
    EXPECT_EQ(saved.WithAlias("test:a", "我的鼠标"), saved) << "the alias is in config.json";
}

TEST_F(Sessions, ARemovedDeviceLeavesTheListAndNoControlWritesSettingsForIt) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    auto& headset = s.devices.Add("b", "Arctis", 40);
    s.Start();
    s.FinishPoll();
    // The headset is marked gone before the second poll; only after that poll can the model remove
    // it.
    headset.Gone = true;
    s.ClickIcon();
    ASSERT_TRUE(s.Click(Target(PopupAction::Refresh)));
    s.FinishPoll();
    ASSERT_TRUE(s.model->CanRemove("test:b"));
    OpenPage(s, PopupAction::Manage);
    ASSERT_TRUE(s.Open()->Shows("Arctis"));

    ASSERT_TRUE(s.Click(Target(PopupAction::Remove, 0, "test:b")));
    EXPECT_EQ(s.model->Find("test:b"), nullptr);
    EXPECT_FALSE(s.Open()->Shows("Arctis")) << "the row is gone";
    EXPECT_FALSE(s.Open()->PointOf(Target(PopupAction::DeviceThreshold, 0, "test:b")));

    // Whatever the old drawing still offered for the id writes nothing.
    const std::string config = s.Config();
    for (const PopupAction action : {PopupAction::DeviceThreshold, PopupAction::TrayToggle, PopupAction::Visibility}) {
        s.windows->PopupCommand(Target(action, 0, "test:b"));
    }
    EXPECT_EQ(s.Config(), config);
    EXPECT_EQ(s.Config().find("test:b"), std::string::npos);
}

TEST_F(Sessions, ChoosingDarkModeDrawsThePanelDark) {
    AppSession s(ConfigJson());
    StartWithPanel(s);
    OpenPage(s, PopupAction::Settings);
    ASSERT_FALSE(s.Open()->Dark());
    // Row 7 opens the theme choices. The ink of the dark palette is then looked for among the
    // recorded text commands.
    ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(7)));
    const auto& themes = SettingsPanel::ThemeChoices();
    const auto dark = std::find_if(themes.begin(), themes.end(), [](const SettingChoice& c) { return c.Label == "深色模式"; });
    ASSERT_NE(dark, themes.end());
    ASSERT_TRUE(s.Click(dark->Target));
    EXPECT_EQ(s.model->Settings().Theme, ThemeMode::Dark);
    EXPECT_TRUE(s.calls.Has("panel.Render(force)")) << "a theme change rebuilds the graphics";
    EXPECT_TRUE(s.Open()->Dark());
    const auto commands = s.Open()->Commands();
    const Color darkInk = Palette::Create(true).Ink;
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const CanvasCommand& c) {
        return c.Op == CanvasOp::Text && c.Ink == darkInk;
    })) << "texts are drawn in the dark palette";
}

// Each settings change is saved on the UI thread while the state writer still writes the snapshot
// the change before took, on its own thread, in the same folder: every save succeeds and the file
// ends with the last change.
TEST_F(Sessions, SettingsSavedWhileTheStateIsWrittenAllReachTheFile) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    s.Start();
    s.FinishPoll();
    // The threshold alternates between 10 and 11 over 60 changes; the last, i = 59, gives 10 + 1 =
    // 11, so the file must end with 11.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        TraySettings next = s.model->Settings();
        next.LowBatteryThreshold = 10 + i % 2;
        ASSERT_TRUE(s.core->TryChangeSettings(next));
    }
    EXPECT_NE(s.Config().find("\"lowBatteryThreshold\": 11"), std::string::npos) << s.Config();
}

TEST_F(Sessions, AFailedSaveShowsSettingsSaveFailedInThePanel) {
    AppSession s(ConfigJson());
    StartWithPanel(s);
    OpenPage(s, PopupAction::Settings);
    const std::string config = s.Config();
    // The fake file system turns read-only after the panel is open, so only the save triggered by
    // the row 5 click fails and the file keeps its earlier text.
    s.WithFiles([](FakeFileSystem& files) { files.ReadOnly = true; });
    ASSERT_TRUE(s.Click(SettingsPanel::RowTarget(5)));
    EXPECT_EQ(s.Config(), config);
    EXPECT_TRUE(s.Open()->Shows("设置保存失败"));
    EXPECT_EQ(s.Open()->LastInputs().SettingsError, std::optional<std::string>("设置保存失败"));
}

TEST_F(Sessions, ABrokenConfigAtStartShowsConfigReadFailed) {
    // A truncated JSON text together with a locked config file makes the read at Start fail.
    AppSession s("{ \"displayLocation\": ");
    s.fs.LockedFiles.insert(ConfigPath());
    s.Start();
    s.FinishPoll();
    s.ClickIcon();
    ASSERT_NE(s.Open(), nullptr);
    EXPECT_TRUE(s.Open()->Shows("配置读取失败"));
}

TEST_F(Sessions, AReminderNoLongerDueClosesItsNotice) {
    AppSession s(ConfigJson());
    auto& mouse = s.devices.Add("a", "Viper", 8);
    s.Start();
    s.FinishPoll();
    for (int i = 0; i < 5 && !s.Open(); ++i) s.RunWork();
    ASSERT_NE(s.Open(), nullptr) << "a low-battery notice";
    ASSERT_TRUE(s.Open()->ReminderKey());
    EXPECT_FALSE(s.Open()->Interactive());

    // After the forced refresh reads level 90, the reminder is no longer due, and its notice must
    // close without any user action.
    mouse.Level = 90;  // plugged in and charged
    s.core->RequestRefresh();
    s.FinishPoll();
    EXPECT_EQ(s.Open(), nullptr) << "the notice closes once its reminder is not due";
}

// A game comes to the front: nothing automatic stays over it. The hover card goes, and so does a
// notice (the guide or a reminder), with a line in the log; a panel the user opened stays.
TEST_F(Sessions, AGameClosesTheHoverCardAndANoticeButNotAnOpenPanel) {
    // Counts the exact log line. Each of the four sessions below has its own log, so every count
    // starts at zero.
    const auto logged = [](const AppSession& s) {
        return static_cast<int>(std::count(s.log.begin(), s.log.end(), "游戏中，收起自动提示"));
    };
    AppSession guide(ConfigJson("TrayIcons", "false"));
    guide.devices.Add("a", "Viper", 72);
    guide.Start();
    ASSERT_NE(guide.Open(), nullptr);
    ASSERT_EQ(guide.Open()->Page(), PanelPages::Welcome);
    // The game state is set on the session first and then read in, which is what starts the
    // closing of automatic windows.
    guide.game.Reason = GameDetectionReason::ProcessName;
    guide.core->ReadGameMode(false);
    EXPECT_EQ(guide.Open(), nullptr) << "the guide closes for the game";
    EXPECT_EQ(logged(guide), 1);

    AppSession reminder(ConfigJson());
    StartWithNotice(reminder);
    reminder.game.Reason = GameDetectionReason::ProcessName;
    reminder.core->ReadGameMode(false);
    EXPECT_EQ(reminder.Open(), nullptr) << "the reminder's notice closes for the game";
    EXPECT_EQ(logged(reminder), 1);

    AppSession opened(ConfigJson());
    opened.devices.Add("a", "Viper", 72);
    StartWithPanel(opened);
    opened.game.Reason = GameDetectionReason::ProcessName;
    opened.core->ReadGameMode(false);
    EXPECT_NE(opened.Open(), nullptr) << "a panel the user opened stays";
    EXPECT_EQ(logged(opened), 0);

    AppSession card(ConfigJson());
    card.devices.Add("a", "Viper", 72);
    card.Start();
    card.FinishPoll();
    card.HoverIcon();
    ASSERT_TRUE(card.card);
    card.game.Reason = GameDetectionReason::ProcessName;
    card.core->ReadGameMode(false);
    EXPECT_FALSE(card.card) << "the hover card goes for the game";
}

TEST_F(Sessions, TimeChangeAndThemeChangeRenderAnOpenPanel) {
    AppSession s(ConfigJson("TrayIcons", "true", "Custom", "Auto"));
    StartWithPanel(s);
    const int before = s.Open()->Renders();
    // A time change alone must bring exactly one more render of the open panel.
    s.Message(WM::TimeChange);
    EXPECT_EQ(s.Open()->Renders(), before + 1);

    // The system now reports dark. The forced render comes only after the 200 ms DesktopRefresh
    // timer fires, not on the ThemeChanged message itself.
    s.faults.SystemDark = true;
    s.Message(WM::ThemeChanged);
    s.Advance(200ms);
    ASSERT_TRUE(s.Fire(HostTimer::DesktopRefresh));
    EXPECT_TRUE(s.calls.Has("panel.Render(force)"));
    EXPECT_TRUE(s.Open()->Dark());
}

TEST_F(Sessions, ARenameBoxThatCannotOpenSaysSoInThePanel) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    OpenPage(s, PopupAction::Manage);
    s.faults.FailEdit = true;
    ASSERT_TRUE(s.Click(Target(PopupAction::Rename, 0, "test:a")));
    EXPECT_TRUE(s.Open()->Shows("无法打开改名输入框"));
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "打开改名输入框失败"), s.log.end());
}

TEST_F(Sessions, TheRenameBoxIsPaintedInThePanelsColours) {
    AppSession s(ConfigJson());
    s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    OpenPage(s, PopupAction::Manage);
    ASSERT_TRUE(s.Click(Target(PopupAction::Rename, 0, "test:a")));
    // Edit colouring is asked for with device context 0xDC. The panel answers with its own brush
    // for its own edit control, and for any other control handle it gives no answer, leaving the
    // default colours.
    const auto answer = s.ToPanel(WM::CtlColorEdit, 0xDC, static_cast<std::int64_t>(RecordingPanel::EditHandle));
    EXPECT_EQ(answer, std::optional<std::intptr_t>(RecordingPanel::EditBrush));
    EXPECT_EQ(s.Open()->PaintedDc(), std::optional<std::uintptr_t>(0xDC));
    EXPECT_FALSE(s.ToPanel(WM::CtlColorEdit, 0xDC, 0x999)) << "another edit control gets the default colours";
}

// The guide's own twenty seconds: a work timer that fires before then (a poll's result, a
// re-render) leaves it open; the one at twenty seconds closes it.
TEST_F(Sessions, TheGuideClosesAtTwentySecondsAndNotBefore) {
    AppSession s(ConfigJson("TrayIcons", "false"));
    s.Start();
    // Read right after Start, so the automatic close time must be exactly this moment plus
    // WelcomeAutoClose.
    const auto shown = s.clock.UtcNow();
    ASSERT_NE(s.Open(), nullptr);
    ASSERT_EQ(s.Open()->Page(), PanelPages::Welcome);
    ASSERT_EQ(s.windows->AutoCloseAt(), std::optional(shown + TrayWindows::WelcomeAutoClose));
    s.FinishPoll();

    // Firing the work timer directly, 1 ms before the close time, stands for an early wake from a
    // poll or a re-render. The timer is then re-armed for less than a second, because only that 1
    // ms remains.
    s.Advance(TrayWindows::WelcomeAutoClose - 1ms);
    s.messages->HandleTimer(static_cast<std::uint32_t>(HostTimer::Work));
    ASSERT_NE(s.Open(), nullptr) << "open a millisecond before its time";
    EXPECT_EQ(s.Open()->Page(), PanelPages::Welcome);
    const auto wait = s.ports.ArmedFor(HostTimer::Work);
    ASSERT_TRUE(wait) << "the work loop wakes for the guide's time";
    EXPECT_LT(*wait, 1000u);

    s.RunWork();
    EXPECT_EQ(s.Open(), nullptr) << "closed at twenty seconds";
    EXPECT_EQ(s.windows->AutoCloseAt(), std::nullopt);
}

// The main page shows relative times ("3 分钟前"): an open panel is drawn again every minute by the
// work loop's own timer, with no poll to bring it new readings.
TEST_F(Sessions, AnOpenMainPageIsRenderedAgainEveryMinuteWithoutAPoll) {
    std::string config = ConfigJson();
    const std::string poll = "\"pollSeconds\": 60";
    // Polls move from every 60 s to every 120 s, so no poll falls due when the minute re-render
    // comes and only the re-render can bring a new drawing.
    config.replace(config.find(poll), poll.size(), "\"pollSeconds\": 120");
    AppSession s(config);
    s.devices.Add("a", "Viper", 72);
    StartWithPanel(s);
    const auto opened = s.clock.UtcNow();
    const int before = s.Open()->Renders();

    // The work loop woken a second early (by anything) draws nothing.
    s.Advance(TrayWindows::RerenderEvery - 1s);
    // Woken at RerenderEvery minus one second, the work loop is still before its re-render time
    // and draws nothing.
    s.messages->HandleTimer(static_cast<std::uint32_t>(HostTimer::Work));
    EXPECT_EQ(s.Open()->Renders(), before);

    // The loop stops at the first new render. The clock check after it shows that this render
    // happened exactly RerenderEvery after the panel opened.
    for (int i = 0; i < 5 && s.Open()->Renders() == before; ++i) s.RunWork();
    EXPECT_EQ(s.Open()->Renders(), before + 1) << "drawn again at the minute";
    EXPECT_EQ(s.clock.UtcNow(), opened + TrayWindows::RerenderEvery);
    EXPECT_FALSE(s.core->Schedule().Running()) << "no poll ran";
    EXPECT_FALSE(s.Open()->LastInputs().Refreshing);
    // Each re-render schedules the next one a full RerenderEvery from now.
    EXPECT_EQ(s.windows->PanelRerenderAt(), std::optional(s.clock.UtcNow() + TrayWindows::RerenderEvery))
        << "and again a minute later";
}

// A click on a notice (a reminder or the guide) never activates it, so the window the user works
// in keeps the keyboard; the panel the user opened activates as any window does.
TEST_F(Sessions, ANoticeAnswersMouseActivateWithoutActivation) {
    AppSession reminder(ConfigJson());
    StartWithNotice(reminder);
    // NoActivate means the click is taken without activating the notice. The panel opened by the
    // user gets no answer (nullopt), so the message goes on to the default procedure, which
    // activates it.
    EXPECT_EQ(reminder.ToPanel(WM::MouseActivate), std::optional<std::intptr_t>(WM::NoActivate));
    ASSERT_NE(reminder.Open(), nullptr) << "the click leaves the notice open";

    AppSession guide(ConfigJson("TrayIcons", "false"));
    guide.Start();
    ASSERT_NE(guide.Open(), nullptr);
    EXPECT_EQ(guide.ToPanel(WM::MouseActivate), std::optional<std::intptr_t>(WM::NoActivate));

    AppSession panel(ConfigJson());
    StartWithPanel(panel);
    EXPECT_EQ(panel.ToPanel(WM::MouseActivate), std::nullopt) << "the default procedure activates it";
}

}  // namespace
}  // namespace Tovra::Tray::Testing
