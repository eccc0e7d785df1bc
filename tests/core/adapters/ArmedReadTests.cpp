#include "core/adapters/ArmedRead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/threading/CountdownLatch.h"
#include "tests/support/Blocker.h"
#include "tests/support/StuckHidSession.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;

// An armed read stuck in its driver holds the query no longer than its time limit and StopWait;
// the session stays open until the read has returned, whoever else lets it go.
TEST(ArmedQuery, AnArmedReadThatIgnoresTheStopIsLeftBehindHoldingItsSession) {
    auto stuck = std::make_shared<Testing::Blocker>();
    auto closed = std::make_shared<CountdownLatch>(1);
    // Releases the read in any case, so a query that waits without limit fails here instead of
    // hanging the suite.
    std::jthread watchdog([stuck](std::stop_token stop) {
        for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        stuck->Open();
    });
    std::shared_ptr<IHidSession> input = std::make_shared<Testing::StuckHidSession>(stuck, closed);
    int writes = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto reply = ArmedQuery(input, 32, [&](std::stop_token) { ++writes; }, [](auto) { return true; }, {}, {},
                                  50, 2);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply, std::nullopt);
    EXPECT_EQ(writes, 1);
    EXPECT_LT(waited, 15s) << "the query waited for the stuck read";
    input.reset();
    EXPECT_FALSE(closed->WaitFor(0ms)) << "the session closed under the running read";
    stuck->Open();
    EXPECT_TRUE(closed->WaitFor(30s));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
