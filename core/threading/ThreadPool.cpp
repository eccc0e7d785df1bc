#include "core/threading/ThreadPool.h"

#include <chrono>
#include <thread>

namespace Tovra::Core {
namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(20);
}

ThreadPool& ThreadPool::Shared() {
    // Deliberately leaked: detached workers may still be running while static objects are torn down.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

void ThreadPool::Submit(std::function<void()> work) {
    bool spawn = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // Each idle thread takes one item; start a thread for every item beyond them.
        if (queue_.size() > idle_) {
            ++threads_;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([this] { WorkerLoop(); }).detach();
    } else {
        wake_.notify_one();
    }
}

void ThreadPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
                // Work submitted here catches its own failures; nothing may take the process down.
            }
            work = nullptr;  // release captures before going idle
            lock.lock();
        }
        ++idle_;
        const bool woken = wake_.wait_for(lock, kIdleLifetime, [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) {
            --threads_;
            return;
        }
    }
}

std::size_t ThreadPool::ThreadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t ThreadPool::IdleCount() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

}  // namespace Tovra::Core
