/*
 * Tests NoticeSchedule, which picks the next notice step and the time the notice loop should wake,
 * from a set of facts about the desktop. A game, the open menu or an open panel blocks every step,
 * and a running poll blocks only the reminder lookup. A failed reminder or welcome is held back
 * for sixty seconds from its failure. In game mode the wake time is capped at ten seconds so that
 * the block is checked again.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tray/shell/NoticeSchedule.h"

using namespace Tovra::Tray;
using namespace std::chrono_literals;

namespace {

// A fixed base time well past the clock's epoch, so tests can subtract seconds from it.
const Tovra::Core::UtcTime T0 = Tovra::Core::UtcTime{} + std::chrono::hours(24 * 365 * 55);

// All facts false: nothing blocks and no welcome is wanted.
NoticeSchedule::Facts Quiet() { return NoticeSchedule::Facts{}; }

}  // namespace

TEST(NoticeSchedule, NothingOpensOverAGameTheMenuOrAPanel) {
    NoticeSchedule schedule;
    struct Case {
        const char* Name;
        NoticeSchedule::Facts Facts;
        NoticeSchedule::Step Step;
    };
    const Case cases[] = {
        { "quiet", Quiet(), NoticeSchedule::Step::LookForReminder },
        { "welcome wanted", { .ShouldShowWelcome = true }, NoticeSchedule::Step::ShowWelcome },
        { "welcome while a poll runs", { .PollRunning = true, .ShouldShowWelcome = true },
          NoticeSchedule::Step::ShowWelcome },
        { "reminders wait for the poll", { .PollRunning = true }, NoticeSchedule::Step::None },
        { "game", { .GameMode = true, .ShouldShowWelcome = true }, NoticeSchedule::Step::None },
        { "menu", { .MenuOpen = true }, NoticeSchedule::Step::None },
        { "panel", { .PanelOpen = true, .ShouldShowWelcome = true }, NoticeSchedule::Step::None },
    };
    for (const auto& c : cases) EXPECT_EQ(schedule.Next(c.Facts, T0), c.Step) << c.Name;
}

TEST(NoticeSchedule, AFailedReminderIsTriedAgainAfterAMinute) {
    NoticeSchedule schedule;
    // The retry counts from the failure time passed in: 59 s later is still too early, and 60 s is
    // due.
    schedule.ReminderFailed(T0);
    EXPECT_EQ(schedule.Next(Quiet(), T0 + 59s), NoticeSchedule::Step::None);
    EXPECT_EQ(schedule.Next(Quiet(), T0 + 60s), NoticeSchedule::Step::LookForReminder);
    // A reminder already due waits for the retry instead of waking the loop at once.
    EXPECT_EQ(schedule.NextTime(Quiet(), T0 + 1s, T0), T0 + 60s);
    // One due later than the retry is kept.
    EXPECT_EQ(schedule.NextTime(Quiet(), T0 + 1s, T0 + 90s), T0 + 90s);
    // ReminderHandled clears the retry hold, so a reminder already due is due at once again.
    schedule.ReminderHandled();
    EXPECT_EQ(schedule.NextTime(Quiet(), T0 + 1s, T0), T0);
}

TEST(NoticeSchedule, AFailedGuideIsTriedAgainAfterAMinute) {
    NoticeSchedule schedule;
    const NoticeSchedule::Facts welcome{ .ShouldShowWelcome = true };
    EXPECT_EQ(schedule.NextTime(welcome, T0, std::nullopt), T0);
    schedule.WelcomeFailed(T0);
    // While the welcome waits out its retry, the reminder lookup runs in its place, and the wake
    // time is the end of the retry at T0 + 60 s.
    EXPECT_EQ(schedule.Next(welcome, T0 + 30s), NoticeSchedule::Step::LookForReminder);
    EXPECT_EQ(schedule.NextTime(welcome, T0 + 30s, std::nullopt), T0 + 60s);
    EXPECT_EQ(schedule.Next(welcome, T0 + 60s), NoticeSchedule::Step::ShowWelcome);
}

TEST(NoticeSchedule, GameModeRechecksEveryTenSecondsAndOpenWindowsWaitForNothing) {
    NoticeSchedule schedule;
    const NoticeSchedule::Facts game{ .GameMode = true };
    // A due time already past, or more than ten seconds away, gives way to the ten-second recheck;
    // a sooner one is kept.
    EXPECT_EQ(schedule.NextTime(game, T0, T0 - 5s), T0 + 10s);  // due already
    EXPECT_EQ(schedule.NextTime(game, T0, T0 + 4s), T0 + 4s);
    EXPECT_EQ(schedule.NextTime(game, T0, T0 + 40s), T0 + 10s);
    EXPECT_EQ(schedule.NextTime({ .GameMode = true, .ShouldShowWelcome = true }, T0, std::nullopt), T0 + 10s);
    // While a poll runs or a window is open there is no wake time at all, even with something due.
    EXPECT_EQ(schedule.NextTime({ .PollRunning = true }, T0, T0), std::nullopt);
    EXPECT_EQ(schedule.NextTime({ .MenuOpen = true, .ShouldShowWelcome = true }, T0, T0), std::nullopt);
    EXPECT_EQ(schedule.NextTime({ .PanelOpen = true }, T0, T0), std::nullopt);
}
