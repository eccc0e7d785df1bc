/*
 * These tests drive TrayInteraction through two recording fakes. FakeWindows implements both the
 * tray window set and the popup host, and FakeMenu implements the open menu's port. Each fake
 * appends every call to a string vector in order, so a test can compare the exact sequence of side
 * effects. Tray callbacks are packed by Callback and At into the integer forms HandleTray takes,
 * along with a millisecond tick. The tick drives the 300 ms click guard, which the tests probe at
 * both sides of its edge.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tray/shell/TrayInteraction.h"

using namespace Tovra::Tray;

namespace {

// A window set that keeps what is open and writes every call down in order.
class FakeWindows final : public ITrayWindowSet, public IPopupHost {
public:
    // KnowsIcon answers true only for these ids, and the tests use 9 as the unknown icon.
    std::set<std::uint32_t> icons{ 1, 2 };
    // ShowMenu, ShowPopup, ClosePopup and DestroyPopup flip these flags, so a second event sees
    // the state the first one left behind.
    bool panel = false, notice = false, menu = false, game = false, exiting = false;
    // This ordered record is compared whole in most tests, and Count reads it for single entries.
    std::vector<std::string> calls;
    // WriteLog lines are kept apart from calls so a test can check the log without it shifting the
    // call sequence.
    std::vector<std::string> log;
    std::optional<TrayPoint> lastPopupPoint;
    // This stays -1 until ShowPopup runs, so it also shows whether any panel was shown.
    int lastPage = -1;

    // ITrayWindowSet
    bool KnowsIcon(std::uint32_t id) const override { return icons.contains(id); }
    void IconUsed(std::uint32_t id) override { calls.push_back("used " + std::to_string(id)); }
    void ShowHoverCard(std::uint32_t id, TrayPoint p) override {
        // The raw point is recorded, so a (-1,-1) point is visible as "-1,-1" rather than being
        // filtered.
        calls.push_back("hover " + std::to_string(id) + " " + std::to_string(p.X) + "," + std::to_string(p.Y));
    }
    void CloseHoverCard(std::uint32_t id) override { calls.push_back("close hover " + std::to_string(id)); }
    void DestroyHoverCard() override { calls.push_back("destroy hover"); }
    void ShowMenu(TrayPoint p) override {
        menu = true;
        calls.push_back("menu " + std::to_string(p.X) + "," + std::to_string(p.Y));
    }
    void DestroyMenu() override {
        menu = false;
        calls.push_back("destroy menu");
    }
    // The string tells a forced read from a plain one; both click paths expect "game forced".
    void ReadGameMode(bool force) override { calls.push_back(force ? "game forced" : "game"); }
    bool GameModeActive() const override { return game; }
    void ScheduleWork() override { calls.push_back("work"); }
    void WriteLog(const std::string& line) override { log.push_back(line); }
    bool Exiting() const override { return exiting; }
    void RequestPoll() override { calls.push_back("poll"); }
    void OpenUpdatesPage(std::optional<TrayPoint>) override { calls.push_back("updates"); }
    void ShowDiagnostics() override { calls.push_back("diagnostics"); }
    void RequestExit() override { calls.push_back("exit"); }

    // IPopupHost
    bool HasPanel() const override { return panel; }
    bool PanelIsNotice() const override { return notice; }
    // A shown panel always ends up as non-notice and always reports success, which lets the notice
    // test see the main panel replace it.
    bool ShowPopup(const std::optional<std::string>&, std::optional<TrayPoint> point, int page) override {
        panel = true;
        notice = false;
        lastPopupPoint = point;
        lastPage = page;
        calls.push_back("show panel " + std::to_string(page));
        return true;
    }
    // Closing and destroying are recorded differently because the toggle test expects "close
    // panel" on the second click but "destroy panel" before an opening.
    void ClosePopup() override {
        panel = false;
        calls.push_back("close panel");
    }
    void DestroyPopup() override {
        panel = false;
        calls.push_back("destroy panel");
    }
    void CompleteEdit(bool commit) override { calls.push_back(commit ? "commit edit" : "cancel edit"); }

    // This counts exact matches only, so "show panel 0" does not count "show panel 1".
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

// The icon goes in bits 16 and up and the event in the low 16 bits, so Callback(e, 1) is 0x10000 |
// e.
std::int64_t Callback(std::uint32_t event, std::uint32_t icon) { return static_cast<std::int64_t>(icon) << 16 | event; }
// Each coordinate is narrowed to a signed 16-bit word first, so negatives become two's-complement
// words. For example, At(-20, 700) gives 0xFFEC | 0x2BC << 16 = 0x02BCFFEC, and At(-1, -1) gives
// 0xFFFFFFFF.
std::uint64_t At(int x, int y) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(x)) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(y))) << 16;
}

class TrayInteractionTest : public testing::Test {
protected:
    FakeWindows w;
    // This is declared after w so that w is constructed before its references are taken.
    TrayInteraction tray{ w, w };
    // By default this is a Select on icon 1 at (1800, 1060), the point the first test expects on
    // the popup.
    void Click(std::int64_t tick, std::uint32_t icon = 1, std::uint32_t event = TrayEvents::Select) {
        tray.HandleTray(At(1800, 1060), Callback(event, icon), tick);
    }
};

}  // namespace

TEST_F(TrayInteractionTest, LeftClickTogglesThePanelAndLogs) {
    Click(1000);
    EXPECT_TRUE(w.panel);
    EXPECT_EQ(w.lastPage, PanelPages::Main);
    EXPECT_EQ(w.lastPopupPoint, (TrayPoint{ 1800, 1060 }));
    // A click marks the icon used, drops the hover card, forces a game-mode read and destroys any
    // menu. Because no panel was open, it destroys and then shows page 0 before scheduling work.
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "used 1", "destroy hover", "game forced", "destroy menu",
                                                  "destroy panel", "show panel 0", "work" }));
    // The log line formats both flags as False/True words.
    EXPECT_EQ(w.log, (std::vector<std::string>{ "托盘单击 game=False block=False" }));
    w.calls.clear();
    // This click comes 400 ms after the first, so it passes the guard, and with the panel open it
    // closes it instead of reopening.
    Click(1400);
    EXPECT_FALSE(w.panel);
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "used 1", "destroy hover", "game forced", "destroy menu",
                                                  "close panel", "work" }));
}

TEST_F(TrayInteractionTest, ClickGuardDropsDoubleClicksAndClicksRightAfterADismiss) {
    struct Case {
        const char* Name;
        std::int64_t Dismiss;  // 0: none
        std::vector<std::int64_t> Ticks;
        int Opened;  // panel openings plus closings that got through
    };
    // 1000 then 1150 are 150 ms apart, so the second click is dropped. 1300 is exactly 300 ms and
    // passes, so only gaps under 300 are blocked. The dismiss cases show the same edge at 1299 and
    // 1300, and a first click at tick 0 is not blocked by the missing earlier click.
    const Case cases[] = {
        { "double click", 0, { 1000, 1150 }, 1 },
        { "two clicks 300 ms apart", 0, { 1000, 1300 }, 2 },
        { "click 299 ms after a dismiss", 1000, { 1299 }, 0 },
        { "click 300 ms after a dismiss", 1000, { 1300 }, 1 },
        { "first click at tick 0", 0, { 0 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeWindows fresh;
        TrayInteraction interaction(fresh, fresh);
        // A Dismiss of 0 means none, so NoteDismissed is called only for a real tick.
        if (c.Dismiss) interaction.NoteDismissed(c.Dismiss);
        for (auto tick : c.Ticks) interaction.HandleTray(At(5, 5), Callback(TrayEvents::Select, 1), tick);
        // An opening and a closing both count as a click that got through. Each click that passes
        // also writes exactly one log line, so the log size must match.
        EXPECT_EQ(fresh.Count("show panel 0") + fresh.Count("close panel"), c.Opened);
        EXPECT_EQ(static_cast<int>(fresh.log.size()), c.Opened);
    }
}

TEST_F(TrayInteractionTest, KeySelectActsLikeAClickAndUnknownIconsAreIgnored) {
    Click(1000, 1, TrayEvents::KeySelect);
    EXPECT_TRUE(w.panel);
    w.calls.clear();
    // Icon 9 is not in the fake's set, so both the select and the context-menu event leave no call
    // at all.
    Click(5000, 9);
    tray.HandleTray(At(1, 1), Callback(TrayEvents::ContextMenu, 9), 6000);
    EXPECT_TRUE(w.calls.empty());
    // Another event on a known icon only marks the icon used and triggers nothing else.
    tray.HandleTray(At(1, 1), Callback(0x0200 /* WM_MOUSEMOVE */, 1), 7000);
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "used 1" }));
}

TEST_F(TrayInteractionTest, HoverEventsReachTheCardEvenForUnknownIcons) {
    // The hover open and close are forwarded even for icon 9, which a click would ignore.
    tray.HandleTray(At(-1, -1), Callback(TrayEvents::PopupOpen, 9), 0);
    tray.HandleTray(At(-1, -1), Callback(TrayEvents::PopupClose, 9), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "hover 9 -1,-1", "close hover 9" }));
}

TEST_F(TrayInteractionTest, LeftClickReplacesANoticeByTheMainPanel) {
    w.panel = w.notice = true;
    Click(1000);
    EXPECT_TRUE(w.panel);
    EXPECT_FALSE(w.notice);
    // A notice is destroyed and replaced rather than toggled closed, so no "close panel" appears.
    EXPECT_EQ(w.Count("destroy panel"), 1);
    EXPECT_EQ(w.Count("show panel 0"), 1);
    EXPECT_EQ(w.Count("close panel"), 0);
}

TEST_F(TrayInteractionTest, RightClickCommitsTheRenameClosesThePanelAtOnceAndOpensTheMenu) {
    w.panel = true;
    w.game = true;
    tray.HandleTray(At(-20, 700), Callback(TrayEvents::ContextMenu, 2), 1000);
    // With a panel open, the pending edit is committed before the panel is destroyed immediately.
    // The old menu is destroyed before the new one opens at the signed point, and the point (-20,
    // 700) checks the negative x.
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "used 2", "destroy hover", "game forced", "commit edit",
                                                  "destroy panel", "destroy menu", "menu -20,700", "work" }));
    // Here both flags log True, with game mode on and a panel open.
    EXPECT_EQ(w.log, (std::vector<std::string>{ "托盘右键 game=True block=True" }));
    // A right click is not a click for the double-click guard.
    w.calls.clear();
    // This comes only 10 ms after the right click, yet the panel still opens.
    Click(1010);
    EXPECT_EQ(w.Count("show panel 0"), 1);
}

TEST_F(TrayInteractionTest, MenuCommands) {
    struct Case {
        TrayMenuCommand Command;
        std::vector<std::string> Calls;
    };
    // Every command first destroys the menu. Settings opens page 1 of the panel, and None does
    // nothing more.
    const Case cases[] = {
        { TrayMenuCommand::None, { "destroy menu" } },
        { TrayMenuCommand::Refresh, { "destroy menu", "poll" } },
        { TrayMenuCommand::Settings, { "destroy menu", "show panel 1" } },
        { TrayMenuCommand::Updates, { "destroy menu", "updates" } },
        { TrayMenuCommand::Diagnostics, { "destroy menu", "diagnostics" } },
        { TrayMenuCommand::Exit, { "destroy menu", "exit" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.Command)));
        FakeWindows fresh;
        TrayInteraction interaction(fresh, fresh);
        interaction.ExecuteMenuCommand(c.Command, TrayPoint{ 10, 20 });
        EXPECT_EQ(fresh.calls, c.Calls);
        if (c.Command == TrayMenuCommand::Settings) {
            EXPECT_EQ(fresh.lastPopupPoint, (TrayPoint{ 10, 20 }));
        }
    }
}

TEST_F(TrayInteractionTest, MenuCommandsAfterShutDownBeganDoNothing) {
    w.exiting = true;
    for (auto command : { TrayMenuCommand::Exit, TrayMenuCommand::Settings, TrayMenuCommand::Refresh }) {
        w.calls.clear();
        tray.ExecuteMenuCommand(command, std::nullopt);
        // While exiting, only the menu teardown happens, so even Exit is not requested again.
        EXPECT_EQ(w.calls, (std::vector<std::string>{ "destroy menu" }));
    }
}

TEST(TrayPoint, TakenFromTheSignedWordsOfWParam) {
    EXPECT_EQ(TrayInteraction::PointOf(At(-5, 1079)), (TrayPoint{ -5, 1079 }));
    // A (-1,-1) point decodes to the default TrayPoint, which IsNone reports as no point.
    EXPECT_EQ(TrayInteraction::PointOf(At(-1, -1)), TrayPoint{});
    EXPECT_TRUE(TrayPoint{}.IsNone());
}

TEST(TrayAnchor, IconRectangleThenClickPointThenNothing) {
    const Bounds icon{ 1800, 1040, 1824, 1064 };
    EXPECT_EQ(TrayInteraction::AnchorAt(icon, TrayPoint{ 5, 6 }), icon);
    // Without an icon rectangle, the click point becomes a 1x1 rectangle, so (5,6) gives
    // {5,6,6,7}.
    EXPECT_EQ(TrayInteraction::AnchorAt(std::nullopt, TrayPoint{ 5, 6 }), (Bounds{ 5, 6, 6, 7 }));
    // A none point and an absent point both give no anchor.
    EXPECT_EQ(TrayInteraction::AnchorAt(std::nullopt, TrayPoint{}), std::nullopt);
    EXPECT_EQ(TrayInteraction::AnchorAt(std::nullopt, std::nullopt), std::nullopt);
}

namespace {

// The open menu: keys and clicks give what the test sets; every call is written down.
class FakeMenu final : public IMenuPort {
public:
    // The defaults describe a live menu that owns the foreground, with the pointer off the icons
    // and no taskbar involved.
    bool closing = false, reclaims = false, taskbar = false, foreground = true, onIcons = false;
    // The bool half, when true, makes HandleMenu close the menu, as the Esc case shows.
    std::pair<TrayMenuCommand, bool> key{ TrayMenuCommand::None, false };
    TrayMenuCommand button = TrayMenuCommand::None;
    std::vector<std::string> calls;

    bool Closing() const override { return closing; }
    std::pair<TrayMenuCommand, bool> Key(int vk) override {
        calls.push_back("key " + std::to_string(vk));
        return key;
    }
    void PointerMove(std::int64_t) override { calls.push_back("move"); }
    TrayMenuCommand PointerButton(std::int64_t, bool down) override {
        calls.push_back(down ? "down" : "up");
        return button;
    }
    void CaptureChanged() override { calls.push_back("capture"); }
    void PointerLeave() override { calls.push_back("leave"); }
    bool TryReclaimFocus() override {
        calls.push_back("reclaim");
        return reclaims;
    }
    void ReclaimHandled() override { calls.push_back("reclaimed"); }
    bool IsTaskbarWindow(std::uintptr_t) const override { return taskbar; }
    bool MenuIsForeground() const override { return foreground; }
    void TakeForeground() override { calls.push_back("foreground"); }
    void PostDpiChanged() override { calls.push_back("dpi"); }
    void CloseMenu() override { calls.push_back("close"); }
    bool PointerOnIcons() const override { return onIcons; }
};

// These are the wParam values for the Activate message.
constexpr std::uint64_t Inactive = 0, Active = 1;

}  // namespace

TEST_F(TrayInteractionTest, MenuKeysCloseOrRunTheirCommand) {
    FakeMenu menu;
    menu.key = { TrayMenuCommand::None, true };  // Esc
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::KeyDown, 0x1B, 0, TrayPoint{ 3, 4 }, 0));
    // Esc is handled and closes the menu through the port, without running a command.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "key 27", "close" }));
    menu.calls.clear();
    menu.key = { TrayMenuCommand::Settings, false };  // Enter on "设置"
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::KeyDown, 0x0D, 0, TrayPoint{ 3, 4 }, 0));
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "key 13" }));
    // Enter runs the command on the window set, which destroys the menu and opens settings at the
    // point given to HandleMenu.
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "destroy menu", "show panel 1" }));
    EXPECT_EQ(w.lastPopupPoint, (TrayPoint{ 3, 4 }));
    w.calls.clear();
    menu.key = { TrayMenuCommand::None, false };  // an arrow key
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::KeyDown, 0x28, 0, std::nullopt, 0));
    // A key that yields neither a command nor a close is still handled but does nothing.
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(TrayInteractionTest, MenuClicksRunTheCommandTheReleaseGives) {
    FakeMenu menu;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::LeftDown, 0, 0, std::nullopt, 0));
    // A press alone runs nothing; only the release's command runs.
    EXPECT_TRUE(w.calls.empty());
    menu.button = TrayMenuCommand::Exit;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::LeftUp, 0, 0, std::nullopt, 0));
    EXPECT_EQ(w.calls, (std::vector<std::string>{ "destroy menu", "exit" }));
    for (auto message : { MenuMessages::MouseMove, MenuMessages::CaptureChanged, MenuMessages::MouseLeave,
                          MenuMessages::DpiChanged, MenuMessages::Close }) {
        EXPECT_TRUE(tray.HandleMenu(menu, message, 0, 0, std::nullopt, 0));
    }
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "down", "up", "move", "capture", "leave", "dpi", "close" }));
    // Messages HandleMenu does not know return false so the caller can handle them by default.
    EXPECT_FALSE(tray.HandleMenu(menu, 0x000F /* WM_PAINT */, 0, 0, std::nullopt, 0));
}

TEST_F(TrayInteractionTest, AClosingMenuSwallowsEverything) {
    FakeMenu menu;
    menu.closing = true;
    menu.button = TrayMenuCommand::Exit;
    for (auto message : { MenuMessages::LeftUp, MenuMessages::KeyDown, MenuMessages::Activate, 0x000Fu }) {
        // While the menu is closing, every message, even an unknown one, is reported handled and
        // no port or window call is made.
        EXPECT_TRUE(tray.HandleMenu(menu, message, 0, 0, std::nullopt, 0));
    }
    EXPECT_TRUE(menu.calls.empty());
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(TrayInteractionTest, LosingTheFocusClosesTheMenuUnlessTheTaskbarTookItRightAway) {
    FakeMenu menu;
    // Activation only returns false, so normal handling of it continues.
    EXPECT_FALSE(tray.HandleMenu(menu, MenuMessages::Activate, Active, 0, std::nullopt, 0));
    menu.taskbar = menu.reclaims = true;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::Activate, Inactive, 0, std::nullopt, 0));
    // When the taskbar took focus and the menu wins it back, the menu stays open.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "reclaim" }));
    menu.calls.clear();
    menu.reclaims = false;  // too late to take it back
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::KillFocus, 0, 0, std::nullopt, 0));
    // Once the reclaim fails, losing focus closes the menu.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "reclaim", "close" }));

    // Closed by a click on the icon: that click (within 300 ms) does not open the panel.
    menu.calls.clear();
    menu.taskbar = false;
    menu.onIcons = true;
    // Losing focus while the pointer is on the icons closes the menu without trying to reclaim,
    // and notes the tick 5000 as a dismiss.
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::Activate, Inactive, 0, std::nullopt, 5000));
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "close" }));
    // 5100 is 100 ms after the dismiss, so the guard drops this click, while 5300 reaches 300 ms
    // and opens the panel.
    Click(5100);
    EXPECT_EQ(w.Count("show panel 0"), 0);
    Click(5300);
    EXPECT_EQ(w.Count("show panel 0"), 1);
}

TEST_F(TrayInteractionTest, TheReclaimMessageTakesTheForegroundBackFromTheTaskbarOrCloses) {
    FakeMenu menu;
    menu.taskbar = true;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::Reclaim, 0, 0, std::nullopt, 0));
    // ReclaimHandled always comes first. If the taskbar holds the foreground, the menu then takes
    // the foreground back.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "reclaimed", "foreground" }));
    menu.calls.clear();
    menu.taskbar = false;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::Reclaim, 0, 0, std::nullopt, 0));
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "reclaimed" }));  // the menu has it
    menu.calls.clear();
    menu.foreground = false;
    EXPECT_TRUE(tray.HandleMenu(menu, MenuMessages::Reclaim, 0, 0, std::nullopt, 0));
    // If neither the taskbar nor the menu has the foreground, the menu closes.
    EXPECT_EQ(menu.calls, (std::vector<std::string>{ "reclaimed", "close" }));
}
