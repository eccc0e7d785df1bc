/*
 * Tests two small timing policies. DesktopRefreshDebouncer gathers refresh requests and runs one
 * refresh a quiet period after the last request, with the force flags of all gathered requests
 * combined. It holds the refresh while the blocking flag is set, and on an early timer expiry it
 * returns the time still left. IsRelevantSettingChange filters setting-change messages by action
 * and area. BluetoothScanThrottle allows a scan when forced, after Invalidate or before any
 * record; otherwise it allows one only if the last scan found devices or failed, or five minutes
 * have passed.
 */
#include <gtest/gtest.h>

#include "tray/shell/BluetoothScanThrottle.h"
#include "tray/shell/DesktopRefreshDebouncer.h"

namespace Tovra::Tray {
namespace {

TEST(DesktopRefreshDebouncer, WaitsForTheQuietPeriodAndCombinesForces) {
    DesktopRefreshDebouncer debouncer;
    bool force = true;
    // With nothing requested, TryConsume fails and clears force.
    EXPECT_FALSE(debouncer.TryConsume(0, false, force));
    EXPECT_FALSE(force);
    debouncer.Request(0, true);
    // The quiet period of 150 ms runs from the last request: 100 + 150 = 250.
    debouncer.Request(100, false);
    EXPECT_FALSE(debouncer.TryConsume(249, false, force));
    EXPECT_TRUE(debouncer.TryConsume(250, false, force));
    // The force of the first request survives the later plain one.
    EXPECT_TRUE(force);
    EXPECT_FALSE(debouncer.HasPending());
}

TEST(DesktopRefreshDebouncer, DeferredRefreshRunsOnceWithEveryForce) {
    DesktopRefreshDebouncer debouncer;
    bool force = false;
    debouncer.Request(0, true);
    EXPECT_FALSE(debouncer.TryConsume(150, true, force));  // rename box open
    EXPECT_TRUE(debouncer.HasPending());
    debouncer.Request(200, false);
    // 350 is past the quiet time of 200 + 150, but the open box still holds the refresh.
    EXPECT_FALSE(debouncer.TryConsume(350, true, force));
    EXPECT_TRUE(debouncer.TryConsume(400, false, force));  // the panel closed
    EXPECT_TRUE(force);
    // Consumed once: nothing is pending afterwards.
    EXPECT_FALSE(debouncer.TryConsume(1000, false, force));
}

// The timer counts real time while the tick count moves in steps of about 15.6 ms, so the
// timer may expire while the tick still reads short of the due time. Nothing else would arm it
// again: the expiry itself asks for the rest of the wait.
TEST(DesktopRefreshDebouncer, AnEarlyExpiryWaitsForTheTimeLeft) {
    using Step = DesktopRefreshDebouncer::FlushStep;
    DesktopRefreshDebouncer debouncer;
    debouncer.Request(1000, true);
    // At 1140, 10 ms of the 150 ms wait are left, so the flush asks to be re-armed for 10 ms; at
    // 1149 it asks for 1 ms.
    EXPECT_EQ(debouncer.Flush(1140, false), (Step{.Refresh = false, .Force = false, .RearmMs = 10}));
    EXPECT_EQ(debouncer.Flush(1149, false), (Step{.Refresh = false, .Force = false, .RearmMs = 1}));
    EXPECT_TRUE(debouncer.HasPending());
    EXPECT_EQ(debouncer.Flush(1150, false), (Step{.Refresh = true, .Force = true, .RearmMs = std::nullopt}));
    // With nothing pending, a flush returns the empty step.
    EXPECT_EQ(debouncer.Flush(1300, false), Step{});

    // Parked behind the rename box: the panel re-arms the timer when it closes.
    debouncer.Request(2000, false);
    // While blocked, a flush neither refreshes nor re-arms.
    EXPECT_EQ(debouncer.Flush(2150, true), Step{});
    EXPECT_EQ(debouncer.Flush(2400, false), (Step{.Refresh = true, .Force = false, .RearmMs = std::nullopt}));
}

TEST(DesktopRefreshDebouncer, RelevantSettingChanges) {
    struct Case { std::uintptr_t Action; std::optional<std::string_view> Area; bool Expected; };
    // An action of 0 counts whatever the area is. For action 0x1A the area decides: an empty area
    // or "Policy" is not relevant, while "ImmersiveColorSet" is.
    const Case cases[] = {
        {0x14, std::nullopt, true},          {0x2A, "x", true},
        {0x2F, std::nullopt, true},          {0x43, std::nullopt, true},
        {0x1043, std::nullopt, true},        {0, std::nullopt, true},
        {0, "", true},                       {0x1A, "", false},
        {0, "userpreferences", true},        {0x1A, "ImmersiveColorSet", true},
        {0, "WindowsThemeElement", true},    {0x1A, "Policy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Action << " " << c.Area.value_or("<none>"));
        EXPECT_EQ(DesktopRefreshDebouncer::IsRelevantSettingChange(c.Action, c.Area), c.Expected);
    }
}

TEST(BluetoothScanThrottle, QuietMachineIsScannedEveryFiveMinutes) {
    BluetoothScanThrottle throttle;
    EXPECT_TRUE(throttle.ShouldScan(0, false));
    // Record takes the time, a device count and a failure flag; with no devices and no failure,
    // the next scan waits 300000 ms from that time.
    throttle.Record(1000, 0, false);
    EXPECT_FALSE(throttle.ShouldScan(1000 + 299999, false));
    EXPECT_TRUE(throttle.ShouldScan(1000 + 300000, false));
    // A forced check allows a scan whatever the wait.
    EXPECT_TRUE(throttle.ShouldScan(2000, true));
    // Invalidate clears the wait.
    throttle.Invalidate();
    EXPECT_TRUE(throttle.ShouldScan(2000, false));
}

TEST(BluetoothScanThrottle, DevicesOrAFailureKeepScanning) {
    BluetoothScanThrottle throttle;
    // Found devices, or a failed scan, leave the next scan allowed at once.
    throttle.Record(0, 2, false);
    EXPECT_TRUE(throttle.ShouldScan(1, false));
    throttle.Record(0, 0, true);
    EXPECT_TRUE(throttle.ShouldScan(1, false));
}

}  // namespace
}  // namespace Tovra::Tray
