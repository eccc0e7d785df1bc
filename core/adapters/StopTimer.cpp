/*
 * Runs one detached background thread that keeps a time-ordered queue of pending stop requests and
 * fires each when its time comes. StopAfter wraps the caller's stop source in a shared Pending,
 * queues only a weak reference to it and returns the shared owner as the guard, so the thread
 * fires only entries whose guard is still alive. Each Add wakes the thread, so a deadline earlier
 * than the one it is waiting for is seen at once.
 */
#include "core/adapters/StopTimer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::Adapters {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    std::stop_source Source;
};

class TimerThread {
public:
    static TimerThread& Shared() {
        // Never destroyed, and its thread is detached: the process leaves through its exit.
        static auto* timer = new TimerThread();
        return *timer;
    }

    void Add(Clock::time_point due, const std::shared_ptr<Pending>& pending) {
        {
            std::lock_guard lock(mutex_);
            due_.emplace(due, pending);
        }
        changed_.notify_one();
    }

private:
    TimerThread() { std::thread([this] { Loop(); }).detach(); }

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (due_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto next = due_.begin()->first;
            if (Clock::now() < next) {
                changed_.wait_until(lock, next);
                continue;
            }
            // A guard released before its time leaves an expired weak reference, which is dropped
            // here without firing.
            auto pending = due_.begin()->second.lock();
            due_.erase(due_.begin());
            if (!pending) continue;
            lock.unlock();
            RequestStop(pending->Source);  // wakes the waits on it: never under our lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::weak_ptr<Pending>> due_;
};

}  // namespace

std::shared_ptr<void> StopAfter(std::stop_source source, std::chrono::milliseconds limit) {
    auto pending = std::make_shared<Pending>(Pending{std::move(source)});
    TimerThread::Shared().Add(Clock::now() + limit, pending);
    return pending;
}

}  // namespace Tovra::Core::Adapters
