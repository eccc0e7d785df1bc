#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "core/ThreadPool.h"

namespace Tovra::Core {
namespace {

TEST(ThreadPool, NestedWaitsNeverDeadlock) {
    // Every item waits for all the others to start: a pool that queued work behind busy threads
    // would hang here.
    constexpr int kItems = 24;
    std::latch allStarted(kItems);
    std::latch allDone(kItems);
    for (int i = 0; i < kItems; ++i) {
        ThreadPool::Shared().Submit([&] {
            allStarted.arrive_and_wait();
            allDone.count_down();
        });
    }
    allDone.wait();
    EXPECT_GE(ThreadPool::Shared().ThreadCount(), static_cast<std::size_t>(kItems));
}

TEST(ThreadPool, AFailingItemDoesNotStopThePool) {
    std::latch done(1);
    ThreadPool::Shared().Submit([] { throw std::runtime_error("boom"); });
    ThreadPool::Shared().Submit([&] { done.count_down(); });
    done.wait();
}

}  // namespace
}  // namespace Tovra::Core
