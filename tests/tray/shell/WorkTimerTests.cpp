/*
 * Checks WorkTimerDelay, which chooses the timer delay in milliseconds from optional millisecond
 * delays and optional due times measured against a fixed now. The earliest candidate wins, past or
 * very near candidates are raised to 10 ms, and far ones are clamped. When no candidate is set, no
 * timer is returned.
 */
#include "tray/shell/WorkTimer.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

// A fixed base time well after the clock's epoch, so that After(-1) and other negative offsets
// stay valid times.
const Core::UtcTime Now = Core::UtcTime{} + Core::Ticks{1'000'000'000};

Core::UtcTime After(std::int64_t ticks) { return Now + Core::Ticks{ticks}; }

// The cases show time ticks are 1/10,000 ms. After(12'345'001) is 1234.5001 ms, which rounds up to
// 1235. After(20'000'000) is 2000 ms and beats both the 60000 ms delay and the later time. A delay
// of 2^40 ms is clamped to 2147483647.
TEST(WorkTimer, TakesTheEarliestCandidateWithinTheTimerLimits) {
    struct Case {
        const char* Name;
        std::vector<std::optional<std::int64_t>> Ms;
        std::vector<std::optional<Core::UtcTime>> Times;
        std::optional<std::uint32_t> Expected;
    };
    const Case cases[] = {
        {"Nothing", {std::nullopt}, {std::nullopt}, std::nullopt},
        {"NextPoll", {60000, 8000}, {}, 8000u},
        {"PastIsAtLeastTenMs", {-500}, {}, 10u},
        {"TimeRoundsUp", {60000}, {After(12'345'001)}, 1235u},
        {"EarlierTimeWins", {60000}, {After(50'000'000), After(20'000'000)}, 2000u},
        {"PastTime", {}, {After(-1)}, 10u},
        {"FarFutureIsClamped", {std::int64_t{1} << 40}, {}, 2147483647u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WorkTimerDelay(c.Ms, c.Times, Now), c.Expected);
    }
}

}  // namespace
}  // namespace Tovra::Tray
