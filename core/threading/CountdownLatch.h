#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Tovra::Core {

// A count-down latch on a mutex and condition variable.
//
// WARNING: do not use std::latch, std::barrier, std::counting_semaphore or std::atomic::wait in
// this code base. With mingw-w64's libstdc++ their waits can miss a wake-up (seen under Wine 8:
// about one run in ten of a pool test hung for good), and tools/test-all refuses them.
class CountdownLatch {
public:
    explicit CountdownLatch(std::ptrdiff_t count) : count_(count) {}
    CountdownLatch(const CountdownLatch&) = delete;
    CountdownLatch& operator=(const CountdownLatch&) = delete;

    void CountDown(std::ptrdiff_t n = 1) {
        std::lock_guard lock(mutex_);
        count_ -= n;
        if (count_ <= 0) changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return count_ <= 0; });
    }
    template <typename Rep, typename Period>
    bool WaitFor(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return count_ <= 0; });
    }
    void ArriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--count_ <= 0) changed_.notify_all();
        changed_.wait(lock, [this] { return count_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::ptrdiff_t count_;
};

}  // namespace Tovra::Core
