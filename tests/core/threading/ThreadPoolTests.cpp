#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/threading/CountdownLatch.h"
#include "core/threading/ThreadPool.h"

namespace Tovra::Core {
namespace {

TEST(ThreadPool, NestedWaitsNeverDeadlock) {
    // Every item waits for all the others to start: a pool that queued work behind busy threads
    // would hang here.
    constexpr int kItems = 24;
    CountdownLatch allStarted(kItems);
    CountdownLatch allDone(kItems);
    for (int i = 0; i < kItems; ++i) {
        ThreadPool::Shared().Submit([&] {
            allStarted.ArriveAndWait();
            allDone.CountDown();
        });
    }
    allDone.Wait();
    EXPECT_GE(ThreadPool::Shared().ThreadCount(), static_cast<std::size_t>(kItems));
}

TEST(ThreadPool, AFailingItemDoesNotStopThePool) {
    for (int round = 0; round < 20; ++round) {
        auto done = std::make_shared<CountdownLatch>(1);
        ThreadPool::Shared().Submit([] { throw std::runtime_error("boom"); });
        ThreadPool::Shared().Submit([done] { done->CountDown(); });
        ASSERT_TRUE(done->WaitFor(std::chrono::seconds(30))) << "the pool stopped after a failing item";
    }
}

// When no thread can be made, the call fails and the pool is as before it: no thread counted
// that does not exist, and no item queued for ever with what it owns (its stop source, buffers).
TEST(ThreadPool, AThreadThatCannotBeStartedFailsTheCallAndLeavesNothingBehind) {
    int starts = 0;
    ThreadPool pool([&](std::function<void()>) {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    auto owned = std::make_shared<int>(0);
    EXPECT_THROW(pool.Submit([owned] { ++*owned; }), std::system_error);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(owned.use_count(), 1) << "the failed item is still queued";
    // The next item needs a thread of its own again, as the first never got one.
    EXPECT_THROW(pool.Submit([owned] { ++*owned; }), std::system_error);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(*owned, 0);
}

}  // namespace
}  // namespace Tovra::Core
