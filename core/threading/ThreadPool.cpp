#include "core/threading/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Tovra::Core {
namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(20);
}

ThreadPool& ThreadPool::Shared() {
    // Deliberately leaked: detached workers may still be running while static objects are torn down.
    static ThreadPool* pool = new ThreadPool([](std::function<void()> loop) { std::thread(std::move(loop)).detach(); });
    return *pool;
}

ThreadPool::ThreadPool(ThreadStarter start) : start_(std::move(start)) {}

void ThreadPool::Submit(std::function<void()> work) {
    bool spawn = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queue_.push_back(Item{id, std::move(work)});
        // Each idle thread takes one item; start a thread for every item beyond them.
        if (queue_.size() > idle_) {
            ++threads_;
            spawn = true;
        }
    }
    if (!spawn) {
        wake_.notify_one();
        return;
    }
    try {
        start_([this] { WorkerLoop(); });
    } catch (...) {
        // Undo both steps, so the count stays true and the work (with the stop tokens, buffers
        // and sessions it owns) does not wait in the queue for a thread that never comes. A
        // thread that took it meanwhile runs it: then the call has done its job after all.
        std::function<void()> dropped;
        {
            std::lock_guard lock(mutex_);
            --threads_;
            const auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Item& item) { return item.Id == id; });
            if (it == queue_.end()) return;
            dropped = std::move(it->Work);
            queue_.erase(it);
        }
        throw;  // `dropped` releases the work's captures outside the lock
    }
}

void ThreadPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!queue_.empty()) {
            auto work = std::move(queue_.front().Work);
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
