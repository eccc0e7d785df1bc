#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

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

}  // namespace
}  // namespace Tovra::Core
