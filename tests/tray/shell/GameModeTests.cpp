/*
 * Tests game detection and its smoothing. GameMode::Evaluate turns a notification state, a window
 * class and a flag into a detection reason, and ClassifyWindow rates how fully a window covers its
 * monitor. CoversStrip decides whether the taskbar strip is hidden. GameModeStabilizer keeps an
 * active state or a cover on for a hold period after it ends, so brief flickers do not toggle it.
 * The fixed Playing and Idle states feed all of these.
 */
#include "tray/shell/GameMode.h"

#include <gtest/gtest.h>

#include "tray/shell/GameModeStabilizer.h"

namespace Tovra::Tray {
namespace {

const DiagnosticGameState Playing{.NotificationState = 3, .Reason = GameDetectionReason::D3dFullscreen};
const DiagnosticGameState Idle{.NotificationState = 5, .Reason = GameDetectionReason::None};

TEST(GameMode, EvaluatesTheNotificationStateAndTheWindow) {
    struct Case { int State, WindowClass; bool Silent; GameDetectionReason Expected; };
    // States 3 and 4 decide on their own, and state 2 with class 1 gives BusyFullscreen. Classes 1
    // and 2 give ForegroundGeometry, and class 3 gives ProcessName, only when the third argument
    // is true. Class 0 gives None here, and so does state 2 with class 2. The notification state
    // is always passed through.
    const Case cases[] = {
        {2, 1, false, GameDetectionReason::BusyFullscreen}, {2, 2, true, GameDetectionReason::None},
        {3, 0, false, GameDetectionReason::D3dFullscreen},  {4, 0, false, GameDetectionReason::Presentation},
        {5, 1, false, GameDetectionReason::None},           {5, 1, true, GameDetectionReason::ForegroundGeometry},
        {0, 2, true, GameDetectionReason::ForegroundGeometry}, {5, 3, true, GameDetectionReason::ProcessName},
        {5, 0, true, GameDetectionReason::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.State << "/" << c.WindowClass << "/" << c.Silent);
        const auto state = GameMode::Evaluate(c.State, c.WindowClass, c.Silent);
        EXPECT_EQ(state.Reason, c.Expected);
        EXPECT_EQ(state.NotificationState, c.State);
    }
}

// A window within 1 px of every monitor edge rates 1, but one 3 px short rates 0. A window
// matching the work area exactly rates 2 only when the last flag is false. A first argument of 1,
// or empty bounds, gives 0 here.
TEST(GameMode, ClassifiesWindowsThatCoverTheirMonitor) {
    const Bounds monitor{1920, 0, 3840, 1080};
    const Bounds work{1920, 0, 3840, 1040};
    EXPECT_EQ(GameMode::ClassifyWindow(2, {1921, 1, 3839, 1079}, monitor, work, true), 1);  // 1 px short
    EXPECT_EQ(GameMode::ClassifyWindow(2, {1923, 3, 3837, 1077}, monitor, work, false), 0);  // 3 px short
    EXPECT_EQ(GameMode::ClassifyWindow(2, {1920, 0, 3840, 1040}, monitor, work, false), 2);
    EXPECT_EQ(GameMode::ClassifyWindow(2, {1920, 0, 3840, 1040}, monitor, work, true), 0);
    EXPECT_EQ(GameMode::ClassifyWindow(1, {1920, 0, 3840, 1080}, monitor, work, false), 0);  // our own
    EXPECT_EQ(GameMode::ClassifyWindow(2, {0, 0, 0, 0}, {}, {}, false), 0);
}

// Only the strip can be covered; with GameSilent on, only a detected game covers it, and the
// foreground window is looked at only when its answer counts.
TEST(GameMode, CoversTheStripOnlyInTheTaskbarWithAGameOrAFullScreenWindow) {
    struct Case {
        const char* Name;
        TrayDisplayLocation Location;
        bool GameSilent;
        bool Game;
        bool FullScreen;
        bool Covers;
        bool Asked;
    };
    // With TrayIcons nothing is covered and the callback is never called. With Taskbar and
    // GameSilent on, the game state alone decides. With GameSilent off, the full-screen callback
    // is asked and decides.
    const Case cases[] = {
        {"icons", TrayDisplayLocation::TrayIcons, false, true, true, false, false},
        {"strip, game", TrayDisplayLocation::Taskbar, true, true, false, true, false},
        {"strip, full screen, silent", TrayDisplayLocation::Taskbar, true, false, true, false, false},
        {"strip, full screen", TrayDisplayLocation::Taskbar, false, false, true, true, true},
        {"strip, a window", TrayDisplayLocation::Taskbar, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TraySettings settings;
        settings.DisplayLocation = c.Location;
        settings.GameSilent = c.GameSilent;
        bool asked = false;
        EXPECT_EQ(GameMode::CoversStrip(settings, c.Game ? Playing : Idle, [&] { asked = true; return c.FullScreen; }),
                  c.Covers);
        EXPECT_EQ(asked, c.Asked);
    }
}

// Becoming active takes effect at once, and each drop starts a 400 ms hold. Idle at 100 would end
// at 500, but Playing at 400 cancels it. Idle again at 500 ends at 900, leaving 150 ms at 750, and
// at 900 the state is inactive.
TEST(GameModeStabilizer, EntersAtOnceAndLeavesAfterTheHold) {
    GameModeStabilizer stabilizer;
    EXPECT_TRUE(stabilizer.Update(Playing, false, false, 0, false).State.Active());
    auto result = stabilizer.Update(Idle, false, false, 100, false);
    EXPECT_TRUE(result.State.Active());  // flicker off
    EXPECT_TRUE(result.Pending);
    EXPECT_EQ(result.RemainingMs, 400u);
    result = stabilizer.Update(Playing, false, false, 400, false);  // back within 300 ms
    EXPECT_FALSE(result.Pending);
    result = stabilizer.Update(Idle, false, false, 500, false);
    EXPECT_EQ(result.RemainingMs, 400u);
    result = stabilizer.Update(Idle, false, false, 750, false);
    EXPECT_TRUE(result.State.Active());
    EXPECT_EQ(result.RemainingMs, 150u);
    result = stabilizer.Update(Idle, false, false, 900, false);
    EXPECT_FALSE(result.State.Active());
    EXPECT_FALSE(result.Pending);
}

// With the last argument true, both the active state and the cover end at once, with no pending
// hold.
TEST(GameModeStabilizer, ForcedReadLeavesAtOnce) {
    GameModeStabilizer stabilizer;
    stabilizer.Update(Playing, true, true, 0, false);
    const auto result = stabilizer.Update(Idle, false, true, 10, true);
    EXPECT_FALSE(result.State.Active());
    EXPECT_FALSE(result.Covered);
    EXPECT_FALSE(result.Pending);
}

// The cover follows the same 400 ms hold: still on at 100 and off at 500. With the third argument
// false, there is no cover even when playing. With it true, the game state alone keeps the strip
// covered.
TEST(GameModeStabilizer, StripCoverHoldsAndIsOffOutsideStripMode) {
    GameModeStabilizer stabilizer;
    EXPECT_TRUE(stabilizer.Update(Idle, true, true, 0, false).Covered);
    auto result = stabilizer.Update(Idle, false, true, 100, false);
    EXPECT_TRUE(result.Covered);
    EXPECT_TRUE(result.Pending);
    result = stabilizer.Update(Idle, false, true, 500, false);
    EXPECT_FALSE(result.Covered);
    EXPECT_FALSE(stabilizer.Update(Playing, true, false, 600, false).Covered);
    EXPECT_TRUE(stabilizer.Update(Playing, false, true, 700, false).Covered);  // game mode covers
}

}  // namespace
}  // namespace Tovra::Tray
