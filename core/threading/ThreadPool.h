#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    // Starts one detached thread running `loop`; throws (std::system_error) when none can be made.
    using ThreadStarter = std::function<void(std::function<void()> loop)>;

    static ThreadPool& Shared();

    // A pool of its own, for tests of how thread creation failures are handled. It must outlive
    // every thread it starts.
    explicit ThreadPool(ThreadStarter start);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs work on an idle thread, or on a new one. When a needed thread cannot be started the
    // call throws the failure and the pool is as before it: the work is not kept.
    void Submit(std::function<void()> work);

    std::size_t ThreadCount() const;
    std::size_t IdleCount() const;

private:
    void WorkerLoop();

    ThreadStarter start_;

    struct Item {
        std::uint64_t Id = 0;
        std::function<void()> Work;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    std::uint64_t nextId_ = 0;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;  // threads waiting for work
};

}  // namespace Tovra::Core
