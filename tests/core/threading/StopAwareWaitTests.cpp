#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/threading/CountdownLatch.h"
#include "core/threading/StopAwareWait.h"
#include "tests/support/StopWindowHold.h"

namespace Tovra::Core {
namespace {

using namespace std::chrono_literals;

// A thread blocked in WaitUnlessStopped on a condition that nothing notifies, counting how often
// it looks at its predicate (once per wake-up).
class BlockedWait {
public:
    explicit BlockedWait(std::stop_token stop) : thread_([this, stop] {
        std::unique_lock lock(mutex_);
        result_ = WaitUnlessStopped(changed_, lock, stop, [this] {
            started_.CountDown();
            ++looks_;
            return false;
        });
        finished_.CountDown();
    }) {}
    ~BlockedWait() {
        if (thread_.joinable()) thread_.join();
    }
    void AwaitStart() { ASSERT_TRUE(started_.WaitFor(5s)); }
    bool Finished(std::chrono::milliseconds limit) { return finished_.WaitFor(limit); }
    int Looks() const { return looks_; }
    bool Result() const { return result_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    CountdownLatch started_{1}, finished_{1};
    std::atomic<int> looks_{0};
    bool result_ = true;
    std::thread thread_;
};

TEST(StopAwareWait, AnIdleWaitSleepsUntilRequestStopWakesIt) {
    std::stop_source source;
    BlockedWait wait(source.get_token());
    wait.AwaitStart();
    // The span in which nothing may wake it: a wait that polled its token would have looked a
    // dozen times by now (spurious wake-ups aside, two looks happen before it sleeps).
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(wait.Looks(), 3);
    RequestStop(source);
    ASSERT_TRUE(wait.Finished(5s));
    EXPECT_FALSE(wait.Result());
}

TEST(StopAwareWait, AStopRequestedDirectlyOnTheSourceStillEndsTheWait) {
    std::stop_source source;
    BlockedWait wait(source.get_token());
    wait.AwaitStart();
    source.request_stop();
    ASSERT_TRUE(wait.Finished(5s));
    EXPECT_FALSE(wait.Result());
}

TEST(StopAwareWait, WaitsEndOnReadinessTimeOrStop) {
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_lock lock(mutex);
    std::stop_source source;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitUntilUnlessStopped(changed, lock, source.get_token(), start + 30ms, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(WaitUntilUnlessStopped(changed, lock, source.get_token(), start, [] { return true; }));
    EXPECT_TRUE(SleepUnlessStopped(std::chrono::steady_clock::now() + 1ms, source.get_token()));
    RequestStop(source);
    EXPECT_FALSE(SleepUnlessStopped(std::chrono::steady_clock::now() + 1h, source.get_token()));
    EXPECT_FALSE(WaitUnlessStopped(changed, lock, source.get_token(), [] { return false; }));
}

// The stop lands after the wait found its token unstopped and before it sleeps (the hold parks it
// there, its lock held, with the watcher's periodic looks paused). The wake-up that RequestStop
// sends at once misses it; the one sent under the waiter's lock does not. Unmended, the wait slept
// on until the watcher's next look (up to half a second for an old wait).
TEST(StopAwareWait, AStopBetweenTheCheckAndTheSleepStillEndsTheWaitAtOnce) {
    struct WaitCase {
        const char* Name;
        bool (*Wait)(const std::stop_token& stop);
    };
    static const WaitCase cases[] = {
        {"WaitUnlessStopped",
         [](const std::stop_token& stop) {
             std::mutex mutex;
             std::condition_variable changed;
             std::unique_lock lock(mutex);
             return WaitUnlessStopped(changed, lock, stop, [] { return false; });
         }},
        {"WaitUntilUnlessStopped",
         [](const std::stop_token& stop) {
             std::mutex mutex;
             std::condition_variable changed;
             std::unique_lock lock(mutex);
             return WaitUntilUnlessStopped(changed, lock, stop, std::chrono::steady_clock::now() + 1h,
                                           [] { return false; });
         }},
        {"SleepUnlessStopped",
         [](const std::stop_token& stop) { return SleepUnlessStopped(std::chrono::steady_clock::now() + 1h, stop); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::optional<Testing::StopWindowHold> hold(std::in_place, 1);
        std::stop_source source;
        CountdownLatch ended(1);
        std::atomic<bool> result{true};
        std::thread waiter([&] {
            Testing::StopWindowHold::ChooseThisThread();
            result = c.Wait(source.get_token());
            ended.CountDown();
        });
        EXPECT_TRUE(hold->AwaitHeld(5s));
        RequestStop(source);
        hold->Release();
        // Told at once it takes microseconds; the bound only absorbs a loaded machine.
        EXPECT_TRUE(ended.WaitFor(200ms)) << "the stop's wake-up was lost";
        hold.reset();  // the watcher looks again: a lost wake-up is made good, and the thread ends
        waiter.join();
        EXPECT_FALSE(result);
    }
}

}  // namespace
}  // namespace Tovra::Core
