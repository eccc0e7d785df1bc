/*
 * Tests that the guard LinkStop returns passes a stop from one source's token on to another
 * source: on a later request, at once when the token is already stopped, along a chain before
 * RequestStop returns, and not at all once the guard is reset.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core {
namespace {

using namespace std::chrono_literals;

// Polls every millisecond, so a stop carried late still counts; returns false only after the
// steady clock passes the limit.
bool StoppedWithin(const std::stop_token& token, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!token.stop_requested()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(StopLink, CarriesAStopWhileTheGuardLives) {
    std::stop_source from, to;
    auto guard = LinkStop(from.get_token(), to);
    from.request_stop();
    EXPECT_TRUE(StoppedWithin(to.get_token(), 5s));

    std::stop_source early, target;
    early.request_stop();
    auto none = LinkStop(early.get_token(), target);  // already stopped: carried at once
    EXPECT_TRUE(target.stop_requested());
}

TEST(StopLink, RequestStopCarriesAlongAChainBeforeItReturns) {
    std::stop_source first, second, third;
    auto one = LinkStop(first.get_token(), second);
    auto two = LinkStop(second.get_token(), third);
    RequestStop(first);
    // Checked without polling: both hops must already have happened when RequestStop returns.
    EXPECT_TRUE(second.stop_requested());
    EXPECT_TRUE(third.stop_requested());
}

TEST(StopLink, DroppedGuardCarriesNothing) {
    std::stop_source from, to;
    // The guard is reset before the stop is requested, so no link exists when it arrives.
    LinkStop(from.get_token(), to).reset();
    from.request_stop();
    EXPECT_FALSE(StoppedWithin(to.get_token(), 50ms));
}

}  // namespace
}  // namespace Tovra::Core
