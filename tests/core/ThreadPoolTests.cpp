#include <gtest/gtest.h>

#include <stdexcept>

#include "core/CountdownLatch.h"
#include "core/ThreadPool.h"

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
        CountdownLatch done(1);
        ThreadPool::Shared().Submit([] { throw std::runtime_error("boom"); });
        ThreadPool::Shared().Submit([&] { done.CountDown(); });
        done.Wait();
    }
}

}  // namespace
}  // namespace Tovra::Core
