#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace Tovra::Core {

// The process-wide pool for background work: device reads, scans, listeners, file writes.
//
// Work here waits on other work (a read waits for its receiver's lock while an abandoned read
// still holds it), so a fixed-size pool could deadlock. This pool never queues work behind busy
// threads: when no thread is idle it starts one. Idle threads end after a while, so a program
// that runs all day keeps only what its busiest moments need.
//
// Threads are detached and the pool is never destroyed: at shut-down the process leaves through
// its exit rather than joining work that a driver may never complete.
class ThreadPool {
public:
    static ThreadPool& Shared();

    void Submit(std::function<void()> work);

    std::size_t ThreadCount() const;
    std::size_t IdleCount() const;

private:
    ThreadPool() = default;
    void WorkerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;  // threads waiting for work
};

}  // namespace Tovra::Core
