/*
 * Exercises PollSchedule, the millisecond bookkeeping that decides when a full poll, a targeted
 * poll or a heartbeat runs. Start and PollEnded bracket a full poll, and StartHeartbeat and
 * HeartbeatEnded bracket a heartbeat. Due and HeartbeatDue give the next time, or none while
 * anything runs, so the kinds of work never overlap. Requests made during a poll fold into the
 * following one, a plain request drops targeted ids, and the input-wake helpers decide when new
 * user input starts a heartbeat under a growing cooldown.
 */
#include "tray/shell/PollSchedule.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

// PollSeconds 60 and GamePollSeconds 300 give the 60000 ms and 300000 ms intervals that the
// expected times add.
TraySettings Every60() {
    TraySettings settings;
    settings.PollSeconds = 60;
    settings.GamePollSeconds = 300;
    return settings;
}

TEST(PollSchedule, FirstPollIsDueAtOnceOutsideGameModeAndAfterTheGameIntervalInIt) {
    // The constructor takes the start tick. Before any poll, outside game mode the first poll is
    // due at the given now; in game mode it is due one game interval after tick 0.
    PollSchedule schedule(0);
    EXPECT_EQ(schedule.Due(Every60(), 5, false), 5);
    EXPECT_EQ(schedule.Due(Every60(), 5, true), 300000);
}

TEST(PollSchedule, NextPollAndHeartbeatFollowTheLastStart) {
    PollSchedule schedule(0);
    EXPECT_TRUE(schedule.Start(1000, false));  // a fresh schedule re-enumerates the devices
    schedule.PollEnded();
    // The next poll is the last start plus the interval, 1000 + 60000 = 61000, whatever tick is
    // passed in.
    EXPECT_EQ(schedule.Due(Every60(), 2000, false), 61000);
    // A heartbeat is due 8000 ms after the poll started (9000), or 30000 ms after it with the
    // second argument true (31000). With the third argument false, none is due.
    EXPECT_EQ(schedule.HeartbeatDue(2000, false, true), 9000);
    EXPECT_EQ(schedule.HeartbeatDue(2000, true, true), 31000);
    EXPECT_EQ(schedule.HeartbeatDue(2000, false, false), std::nullopt);
    schedule.StartHeartbeat(9000, false);
    EXPECT_EQ(schedule.Due(Every60(), 9000, false), std::nullopt);  // nothing overlaps a heartbeat
    schedule.HeartbeatEnded();
    // After a heartbeat the next one counts from that heartbeat's start: 9000 + 8000 = 17000.
    EXPECT_EQ(schedule.HeartbeatDue(9000, false, true), 17000);
    EXPECT_FALSE(schedule.Start(61000, false));  // no scan asked for since
}

TEST(PollSchedule, RequestsDuringARunningFullPollOnlyKeepARescan) {
    PollSchedule schedule(0);
    schedule.Start(1000, false);
    // A plain request during a running full poll is served by that poll, so the next poll stays at
    // start + interval.
    schedule.Request(false, false);
    schedule.PollEnded();
    EXPECT_EQ(schedule.Due(Every60(), 2000, false), 61000);

    schedule.Start(61000, false);
    // A rescan request during a running poll is kept. It makes a poll due as soon as this one
    // ends, even in game mode, and the Start that follows reports the rescan.
    schedule.Request(false, true);
    EXPECT_EQ(schedule.Due(Every60(), 62000, false), std::nullopt);  // still running
    schedule.PollEnded();
    EXPECT_EQ(schedule.Due(Every60(), 62000, true), 62000);  // a rescan is due even in game mode
    EXPECT_TRUE(schedule.Start(62000, true));
}

TEST(PollSchedule, PlainRequestInGameModeSurvivesTheGamePollAndRunsAfterIt) {
    PollSchedule schedule(0);
    schedule.Start(0, false);
    schedule.PollEnded();
    // In game mode a plain request does not bring the poll forward, and the game poll at 300000
    // does not use it up. Once game mode ends it is due at once (300500), and after it the
    // interval counts from 300500.
    schedule.Request(false, false);
    EXPECT_EQ(schedule.Due(Every60(), 1000, true), 300000);
    schedule.Start(300000, true);
    schedule.PollEnded();
    EXPECT_EQ(schedule.Due(Every60(), 300500, false), 300500);
    schedule.Start(300500, false);
    schedule.PollEnded();
    EXPECT_EQ(schedule.Due(Every60(), 300600, false), 360500);
}

TEST(PollSchedule, ForcedRequestIsDueInGameModeAndMarksTheRunningPoll) {
    PollSchedule schedule(0);
    schedule.Start(0, false);
    schedule.PollEnded();
    // A forced request is due at once even in game mode and marks the poll that serves it.
    // Afterwards the game interval counts from that start: 10 + 300000.
    schedule.Request(true, false);
    EXPECT_EQ(schedule.Due(Every60(), 10, true), 10);
    schedule.Start(10, true);
    EXPECT_TRUE(schedule.RunningIsForced());
    schedule.PollEnded();
    EXPECT_EQ(schedule.Due(Every60(), 20, true), 300010);  // the forced request was served
}

TEST(PollSchedule, TargetedPollTakesItsIdsUnlessAFullPollIsDue) {
    PollSchedule schedule(0);
    // No targeted poll can start before the first full poll has started.
    EXPECT_EQ(schedule.TryStartTargeted(Every60(), 0, false), std::nullopt);  // before the first poll
    schedule.Start(1000, false);
    schedule.RequestTargeted({"a"});  // ignored while the full poll runs
    schedule.PollEnded();
    EXPECT_FALSE(schedule.HasTargeted());

    // Blank and empty ids are dropped and case is ignored, so these five inputs give two ids, and
    // a lookup of DEV-1 succeeds.
    schedule.RequestTargeted({"Dev-1", " ", "", "dev-1", "dev-2"});
    // Pending targeted ids make Due report the current time.
    EXPECT_EQ(schedule.Due(Every60(), 2000, false), 2000);
    EXPECT_EQ(schedule.TryStartTargeted(Every60(), 2000, true), std::nullopt);     // game mode
    // A targeted poll is refused in game mode, or when a full poll is due by then (61000 = 1000 +
    // 60000); one millisecond earlier it starts and counts as running.
    EXPECT_EQ(schedule.TryStartTargeted(Every60(), 61000, false), std::nullopt);   // full poll due now
    const auto ids = schedule.TryStartTargeted(Every60(), 60999, false);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->size(), 2u);
    EXPECT_TRUE(ids->Contains("DEV-1"));
    EXPECT_TRUE(schedule.Running());
    EXPECT_TRUE(schedule.TargetedRunning());
    schedule.RequestTargeted({"dev-3"});  // waits for the next targeted poll
    schedule.PollEnded();
    EXPECT_TRUE(schedule.HasTargeted());
    schedule.Request(false, false);  // a plain request drops targeted ids
    EXPECT_FALSE(schedule.HasTargeted());
}

TEST(PollSchedule, InputWakeCooldownGrowsWithTheCount) {
    PollSchedule schedule(0);
    // Cooldown before an input-woken heartbeat: 2000 ms for the first two, then doubling up to a
    // cap of 30000 ms.
    const std::int64_t expected[] = {2000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int count = 0; count < 7; ++count) {
        SCOPED_TRACE(count);
        EXPECT_EQ(schedule.InputWakeCooldown(), expected[count]);
        // A heartbeat started with true counts as input-woken and raises the count that the
        // cooldown grows with.
        schedule.StartHeartbeat(count * 100000, true);
        schedule.HeartbeatEnded();
    }
    // The last input heartbeat started at 600000 under a 30000 ms cooldown; 100 ms before that
    // cooldown ends, the check delay is still 500 ms.
    EXPECT_EQ(schedule.InputCheckDelayMs(600000 + 29900), 500);
    // Losing the input tick resets the count, so the cooldown falls back to 2000 ms.
    schedule.SyncLastInputTick(std::nullopt);
    EXPECT_EQ(schedule.InputWakeCooldown(), 2000);
}

TEST(PollSchedule, InputWakeNeedsAChangedTickAndKeepsInputSeenWhileBusy) {
    PollSchedule schedule(0);
    // The first tick only sets a baseline, and a wake needs a different tick. Input seen while a
    // poll runs stays pending and wakes once the poll ends. After the input heartbeat at 10001,
    // the 2000 ms cooldown holds until 12001. In game mode the tick is only stored, so the same
    // tick seen later wakes nothing.
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(std::nullopt, 10000, true, false));
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(100u, 10000, true, false));  // arms only
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(100u, 10000, true, false));  // unchanged
    schedule.Start(10000, false);
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(200u, 10000, true, false));  // poll runs
    schedule.PollEnded();
    EXPECT_TRUE(schedule.ShouldWakeHeartbeatOnInput(200u, 10001, true, false));   // still counts
    schedule.StartHeartbeat(10001, true);
    schedule.HeartbeatEnded();
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(300u, 11000, true, false));  // cooldown
    EXPECT_TRUE(schedule.ShouldWakeHeartbeatOnInput(300u, 12001, true, false));
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(400u, 20000, true, true));   // game mode stores
    EXPECT_FALSE(schedule.ShouldWakeHeartbeatOnInput(400u, 20000, true, false));
}

}  // namespace
}  // namespace Tovra::Tray
