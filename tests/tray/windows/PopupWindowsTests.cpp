/*
 * Exercises the tray's composited pop-ups (hover card, tray menu, game banner) over real hidden
 * windows. Each failure test first tries a show backed by DirectComposition and skips when it
 * works; otherwise it checks the error text, that the window is destroyed or can be disposed of,
 * and that handle counts don't grow. The success tests pass a recording composition, so placement,
 * visibility, timers and fade curves can be checked through the record's visuals, draw counts,
 * trims and release flag. The banner tests go through a RealWindowSession, so the application's
 * own orchestration decides whether a banner appears.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tests/tray/drawing/LogCapture.h"
#include "tests/tray/panel/SceneSamples.h"
#include "tests/tray/windows/PopupTestWindows.h"
#include "tests/tray/windows/RealWindowSession.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/GameBannerScene.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/DirectComposition.h"
#include "tray/windows/GameBannerWindow.h"
#include "tray/windows/HoverCardWindow.h"
#include "tray/windows/PanelIcon.h"
#include "tray/windows/TrayMenuWindow.h"

// The composited pop-up windows under Wine, which has no DirectComposition: the failure path must
// log, destroy the window and leak nothing; with a recording composition the windows' own logic
// (placement, showing, fading, hiding) runs for real.
namespace Tovra::Tray::Windows {
namespace {

using namespace Testing;

// Fixture for the direct window tests: every window it makes has the hover card's extended style,
// and compositions log into `log`.
class PopupWindows : public PopupTestWindows {
protected:
    // The menu tests also get windows with the hover card's style, not a menu-specific one.
    HWND MakeWindow() { return PopupTestWindows::MakeWindow(HoverCardWindow::ExStyle); }
    // Captures into `log`, which the failure test expects to stay empty.
    DrawingLog Log() { return CaptureLog(log); }

    std::vector<Logged> log;
};

// rfind starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the text.
bool TextStartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Sums kernel handles, GDI objects and USER objects of this process, so a leak of any of the three
// raises the total; the handle part stays 0 if GetProcessHandleCount fails.
std::size_t HandleCount() {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles + GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) +
           GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
}

}  // namespace

TEST_F(PopupWindows, DirectCompositionFailureLeavesNothingBehind) {
    HWND window = MakeWindow();
    // Each attempt builds a composition and drops it at once; the result is the error text, or
    // empty when creation succeeded.
    auto attempt = [&] {
        try {
            auto composition = CreateComposition(window, 1.5f, Log());
            return std::string();
        } catch (const ComError& e) {
            return std::string(e.what());
        }
    };
    const std::string first = attempt();  // loads the graphics libraries once
    if (first.empty()) GTEST_SKIP() << "this system has DirectComposition";
    // The failure can come from either of two creation steps, each with its own message prefix;
    // the details in parentheses after it vary, so only the prefix is compared.
    EXPECT_TRUE(TextStartsWith(first, "创建 DirectComposition 设备失败（") || TextStartsWith(first, "创建设备图形上下文失败（"))
        << first;
    // Measured after the first attempt so that one-time library loading isn't counted as a leak.
    const std::size_t before = HandleCount();
    // Twenty further failures must each give exactly the first message.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(attempt(), first);
    EXPECT_LE(HandleCount(), before + 2);  // slack for the system's own lazily made objects
    // A failed creation writes nothing to the drawing log; the exception is its only report.
    EXPECT_TRUE(log.empty());
}

// The banner as the program shows it when a game starts: the application's window orchestration over
// the real banner window, with a mouse at 5 % to warn about.
class BannerInTheApplication : public PopupTestWindows {
protected:
    // Makes a session with one device at 5 %, starts it and finishes its first poll so the device
    // is known before any banner is requested.
    void Launch(CompositionFactory compositions) {
        session = std::make_unique<RealWindowSession>(
            ConfigJson(), [this](DWORD exStyle) { return MakeWindow(exStyle); }, std::move(compositions));
        session->devices.Add("a", "Viper V3 Pro", 5);
        session->Start();
        session->FinishPoll();
    }
    void TearDown() override {
        session.reset();  // its windows go before the test's own clean-up
        PopupTestWindows::TearDown();
    }
    // The game state the desktop reads, read once (entering game mode shows a banner by itself).
    void Game(GameDetectionReason reason) {
        // Setting the reason alone changes nothing until ReadGameMode reads it.
        session->game.Reason = reason;
        session->core->ReadGameMode(true);
    }

    std::unique_ptr<RealWindowSession> session;
};

TEST_F(BannerInTheApplication, FailureIsLoggedAndItsWindowDestroyed) {
    Launch(DirectCompositionFactory());
    RealWindowSession& s = *session;
    // The handle passed is the desktop window's, cast to the integer type the call takes.
    s.windows->ShowGameEntryBanner(reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
    // The plain line is logged only when the banner showed, which means DirectComposition worked
    // and the failure path can't be reached here.
    if (s.Logged("显示进游戏低电量横幅")) GTEST_SKIP() << "this system has DirectComposition";
    const auto error = s.ErrorOf("显示进游戏低电量横幅失败");
    ASSERT_TRUE(error);
    EXPECT_TRUE(TextStartsWith(*error, "创建 DirectComposition 设备失败（") ||
                TextStartsWith(*error, "创建设备图形上下文失败（"))
        << *error;
    // The banner's window is made before its composition fails, so exactly one exists; it must
    // already be destroyed and its timer left unarmed.
    ASSERT_EQ(s.BannerWindows.size(), 1u);
    EXPECT_FALSE(IsWindow(s.BannerWindows[0]));
    EXPECT_FALSE(s.ports.Armed(HostTimer::Banner));
}

TEST_F(BannerInTheApplication, SkipsExclusiveFullScreenAndTheWarnedDevice) {
    Launch(Recording());
    RealWindowSession& s = *session;
    // An exclusive full-screen game gets no banner: not even its window is made.
    Game(GameDetectionReason::D3dFullscreen);
    s.windows->ShowGameEntryBanner(reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
    EXPECT_TRUE(s.BannerWindows.empty());
    // The same device under a game found by process name does get one.
    Game(GameDetectionReason::ProcessName);
    s.windows->ShowGameEntryBanner(reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
    EXPECT_EQ(s.BannerWindows.size(), 1u);
    // A minute later the same device is not warned again, so no second window appears.
    s.Advance(std::chrono::minutes(1));
    s.windows->ShowGameEntryBanner(reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
    EXPECT_EQ(s.BannerWindows.size(), 1u);  // warned once per device
}

TEST_F(BannerInTheApplication, ShowsInTheWorkAreaCornerWithoutActivatingAndGoesWithItsTimer) {
    Launch(Recording());
    RealWindowSession& s = *session;
    // Kept to prove that showing the banner did not take the foreground.
    HWND before = GetForegroundWindow();
    s.windows->ShowGameEntryBanner(reinterpret_cast<std::uintptr_t>(GetDesktopWindow()));
    EXPECT_TRUE(s.Logged("显示进游戏低电量横幅"));
    // Showing arms the banner timer for 4500 ms.
    EXPECT_EQ(s.ports.ArmedFor(HostTimer::Banner), std::optional<std::uint32_t>(4500));
    ASSERT_EQ(s.BannerWindows.size(), 1u);
    HWND window = s.BannerWindows[0];
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), before);

    MONITORINFO info{};
    ASSERT_TRUE(Desktop::TryGetMonitor(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST), info));
    // The expected rectangle is derived with the same scene functions, from the nearest monitor's
    // bounds and work area and the DPI of the banner's own monitor.
    const Bounds area = GameBannerScene::Area(Desktop::MonitorBounds(info), Desktop::WorkBounds(info));
    const float scale = GameBannerScene::Scale(Desktop::Dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)), area);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ((Bounds{ rect.left, rect.top, rect.right, rect.bottom }), GameBannerScene::Place(area, scale));

    // The card drew the device's name and the charge after it (its layer is the last visual made:
    // a reminder notice may have drawn before it).
    const RecordedVisual& layer = *record->Visuals.back();
    std::vector<std::string> texts;
    // Only text commands are kept, in drawing order, so index 0 is the first text drawn and index
    // 1 the second.
    for (const auto& c : layer.Canvas.Commands()) {
        if (c.Op == CanvasOp::Text) texts.push_back(c.Text);
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Viper V3 Pro");
    EXPECT_EQ(texts[1], " 只剩 5%");

    // Firing the timer both destroys the window and releases the composition.
    ASSERT_TRUE(s.Fire(HostTimer::Banner));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(record->Released);
}

TEST_F(PopupWindows, HoverCardFailureLeavesTheWindowToDispose) {
    ModelHarness h;
    HoverCardWindow card(MakeWindow(), h.model);
    HWND window = card.Window();
    // With DirectComposition present Show succeeds and the test skips; otherwise Show throws and
    // must leave the card not shown with its window still alive.
    try {
        card.Show(Samples::EmptyCard(), Bounds{ 100, 100, 124, 124 });
        GTEST_SKIP() << "this system has DirectComposition";
    } catch (const ComError& e) {
        EXPECT_TRUE(TextStartsWith(e.what(), "创建 DirectComposition 设备失败（") ||
                    TextStartsWith(e.what(), "创建设备图形上下文失败（"))
            << e.what();
    }
    EXPECT_FALSE(card.Shown());
    // Dispose, not the failed Show, is what destroys the window.
    card.Dispose();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(PopupWindows, HoverCardShowsFadesParksAndMovesWithoutRedrawing) {
    ModelHarness h;
    // The third argument makes the card draw through a recording composition, read back through
    // `record`.
    HoverCardWindow card(MakeWindow(), h.model, Recording());
    const Bounds anchor{ 600, 700, 624, 724 };
    card.Show(Samples::SingleCard(), anchor);
    ASSERT_TRUE(card.Shown());
    EXPECT_TRUE(IsWindowVisible(card.Window()));
    const RecordedVisual& layer = *record->Visuals.at(1);
    // One draw after the first Show; the checks below count on it staying 1 through the move and
    // the hidden update.
    EXPECT_EQ(layer.Draws, 1);

    // Equal content (rows rebuilt or not) at a new anchor moves the window and draws nothing.
    RECT first{};
    GetWindowRect(card.Window(), &first);
    card.Update(Samples::SingleCard(), Bounds{ 300, 700, 324, 724 }, false);
    RECT moved{};
    GetWindowRect(card.Window(), &moved);
    EXPECT_EQ(layer.Draws, 1);
    // Only the left edge is compared because the anchor moved horizontally, from 600 to 300.
    EXPECT_NE(moved.left, first.left);

    // Either answer is accepted; only that repeated calls agree is checked.
    const bool fades = card.BeginClose();
    EXPECT_EQ(card.BeginClose(), fades);  // later calls while closing say the same
    if (fades) {
        // A fade shows up as an opacity curve on the root visual that ends at 0.
        ASSERT_TRUE(record->Root->OpacityCurve.has_value());
        EXPECT_EQ(record->Root->OpacityCurve->EndValue, 0.0f);
        // Hovering again stops the fade and shows the card at full opacity, no fade-in.
        card.Show(Samples::SingleCard(), anchor);
        EXPECT_FALSE(record->Root->OpacityCurve.has_value());
        EXPECT_EQ(record->Root->Opacity, 1.0f);
    }
    // Hiding makes the window invisible and trims the composition exactly once.
    card.Hide();
    EXPECT_FALSE(IsWindowVisible(card.Window()));
    EXPECT_EQ(record->Trims, 1);
    card.Update(Samples::ListCard(), anchor, false);  // ignored while hidden
    EXPECT_EQ(layer.Draws, 1);
    // The handle is kept so that it can still be checked after Dispose.
    HWND window = card.Window();
    card.Dispose();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(PopupWindows, MenuFailureLeavesTheWindowToDispose) {
    ModelHarness h;
    TrayMenuWindow menu(MakeWindow(), h.model);
    HWND window = menu.Window();
    try {
        // A 1×1 anchor is enough for the menu to try to place and show itself.
        menu.Show(Bounds{ 100, 100, 101, 101 });
        GTEST_SKIP() << "this system has DirectComposition";
    } catch (const ComError& e) {
        EXPECT_TRUE(TextStartsWith(e.what(), "创建 DirectComposition 设备失败（") ||
                    TextStartsWith(e.what(), "创建设备图形上下文失败（"))
            << e.what();
    }
    EXPECT_FALSE(menu.Shown());
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(menu.BeginClose());  // nothing shown, nothing to fade
    menu.Dispose();
    EXPECT_FALSE(IsWindow(window));
    menu.Dispose();  // repeatable
}

TEST_F(PopupWindows, MenuShowsBesideItsAnchorFollowsThePointerAndFadesOut) {
    ModelHarness h;
    TrayMenuWindow menu(MakeWindow(), h.model, Recording());
    const Bounds anchor{ 700, 740, 701, 741 };
    menu.Show(anchor);
    ASSERT_TRUE(menu.Shown());
    EXPECT_TRUE(IsWindowVisible(menu.Window()));
    const RecordedVisual& layer = *record->Visuals.at(1);
    EXPECT_EQ(layer.Draws, 1);
    // The menu's root visual carries a clip once shown.
    EXPECT_TRUE(record->Root->Clip.has_value());

    MONITORINFO info{};
    const RECT area{ anchor.Left, anchor.Top, anchor.Right, anchor.Bottom };
    // The monitor is picked from the anchor rectangle, the same input the placement below
    // receives.
    HMONITOR monitor = MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST);
    ASSERT_TRUE(Desktop::TryGetMonitor(monitor, info));
    const float scale = TrayMenuScene::Scale(Desktop::Dpi(monitor), Desktop::WorkBounds(info));
    RECT rect{};
    GetWindowRect(menu.Window(), &rect);
    // Placement also depends on which screen edge the taskbar is on, read live from the system.
    EXPECT_EQ((Bounds{ rect.left, rect.top, rect.right, rect.bottom }),
              TrayMenuScene::Place(anchor, Desktop::MonitorBounds(info), Desktop::WorkBounds(info), scale,
                                   ReadTaskbarEdge()));

    // Client points are pixels: the middle of "设置" at this scale.
    const auto at = [&](float x, float y) {
        // Coordinates are given in DIP, scaled and truncated to pixels, then packed into an LPARAM
        // as a pointer message would carry them.
        return MAKELPARAM(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // (60, 55) lies on item 1; hovering it causes one redraw, making two draws in all.
    menu.PointerMove(at(60, 55));
    EXPECT_EQ(menu.State().Hovered(), 1);
    EXPECT_EQ(layer.Draws, 2);
    // Pressing captures the mouse and yields no command; releasing over the same item yields
    // Settings and gives the capture back.
    EXPECT_EQ(menu.PointerButton(at(60, 55), true), TrayMenuCommand::None);
    EXPECT_EQ(GetCapture(), menu.Window());
    EXPECT_EQ(menu.PointerButton(at(60, 55), false), TrayMenuCommand::Settings);
    EXPECT_NE(GetCapture(), menu.Window());
    // End yields nothing, yet Return afterwards yields Exit, so End moved the selection to the
    // Exit item; Escape yields no command and a true second value.
    EXPECT_EQ(menu.Key(VK_END), (std::pair<TrayMenuCommand, bool>{ TrayMenuCommand::None, false }));
    EXPECT_EQ(menu.Key(VK_RETURN), (std::pair<TrayMenuCommand, bool>{ TrayMenuCommand::Exit, false }));
    EXPECT_EQ(menu.Key(VK_ESCAPE), (std::pair<TrayMenuCommand, bool>{ TrayMenuCommand::None, true }));

    // Rendering again at the same place redraws without moving the window.
    menu.Render(false);
    // The count includes the draws caused by the pointer and key handling above, not only this
    // Render.
    EXPECT_EQ(layer.Draws, 6);

    const bool fades = menu.BeginClose();
    EXPECT_TRUE(menu.Closing());
    EXPECT_EQ(menu.BeginClose(), fades);
    if (fades) {
        ASSERT_TRUE(record->Root->OpacityCurve.has_value());
        EXPECT_EQ(record->Root->OpacityCurve->EndValue, 0.0f);
    }
    HWND window = menu.Window();
    menu.Dispose();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(record->Released);
}

TEST_F(PopupWindows, PanelLogoComesFromTheProgramsResource) {
    // The test executable has no logo resource: its length reads -1 and Load throws.
    EXPECT_EQ(PanelIcon::ResourceLength(GetModuleHandleW(nullptr)), -1);
    try {
        PanelIcon::Load(GetModuleHandleW(nullptr));
        FAIL() << "the test program has no logo";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "面板图标资源 Tovra.PanelIcon 缺失");
    }
    std::wstring self(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the number of characters copied, which trims the MAX_PATH buffer
    // to the real path.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // The program is looked for as app\Tovra.exe two folders above the test executable.
    const auto exe = std::filesystem::path(self).parent_path().parent_path() / "app" / "Tovra.exe";
    // Loaded as a data file so its resources can be read without running any of its code.
    HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << "build Tovra.exe first (" << GetLastError() << ")";
    // 16384 bytes is 64×64 pixels of four bytes each, the layout the middle-pixel index
    // (32*64+32)*4 assumes; byte 3 of each pixel is its alpha.
    EXPECT_EQ(PanelIcon::ResourceLength(program), 16384);
    const auto pixels = PanelIcon::Load(program);
    EXPECT_EQ(pixels.size(), 16384u);
    EXPECT_EQ(pixels[0 * 4 + 3], 0);              // a transparent corner
    EXPECT_EQ(pixels[(32 * 64 + 32) * 4 + 3], 255);  // an opaque middle
    FreeLibrary(program);
}

}  // namespace Tovra::Tray::Windows
