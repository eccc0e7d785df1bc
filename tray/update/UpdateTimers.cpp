/*
 * Puts time limits on update steps by requesting a stop on a stop source once a delay runs out.
 * After stores each armed timer in a multimap ordered by due time, all under one mutex, and wakes
 * one detached thread that is started by the first call. Serve sleeps until the earliest entry is
 * due, removes it, sets its shared flag and requests the stop. Destroying the Handle that After
 * returns erases its entry by id, so a timer destroyed before it is due never fires.
 */
#include "tray/update/UpdateTimers.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"

namespace Tovra::Tray {
namespace {

using Clock = std::chrono::steady_clock;

// One thread for every timer of the process. It is never joined: it sleeps while no timer is
// armed, and timers of work abandoned at shut-down may still be armed when the process leaves.
class SteadyTimers final : public IUpdateTimers {
public:
    std::unique_ptr<UpdateTimer> After(std::chrono::milliseconds delay, std::stop_source target) override {
        // The flag is shared with the Handle, so Fired can still be read after Serve has erased
        // the entry.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        if (!started_) {
            // The thread is started under the lock and started_ is set there too, so only one
            // thread is ever made.
            std::thread([this] { Serve(); }).detach();
            started_ = true;
        }
        const auto id = nextId_++;
        entries_.emplace(Clock::now() + delay, Entry{id, std::move(target), fired});
        changed_.notify_all();
        // The Handle refers to *this, so it must not outlive this object; SystemUpdateTimers never
        // destroys its instance.
        return std::make_unique<Handle>(*this, id, fired);
    }

private:
    struct Entry {
        std::uint64_t Id = 0;
        std::stop_source Target;
        std::shared_ptr<std::atomic<bool>> Fired;
    };
    class Handle final : public UpdateTimer {
    public:
        Handle(SteadyTimers& owner, std::uint64_t id, std::shared_ptr<std::atomic<bool>> fired)
            : owner_(owner), id_(id), fired_(std::move(fired)) {}
        ~Handle() override { owner_.Disarm(id_); }
        bool Fired() const override { return fired_->load(); }

    private:
        SteadyTimers& owner_;
        std::uint64_t id_;
        std::shared_ptr<std::atomic<bool>> fired_;
    };

    // Searches linearly by id. For a timer that has already fired nothing is found, and the call
    // does nothing.
    void Disarm(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.Id == id) {
                entries_.erase(it);
                return;
            }
        }
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto due = entries_.begin()->first;
            if (Clock::now() < due) {
                // After notifies changed_ when it adds an entry, so an earlier entry cuts this
                // wait short and the loop checks the front again.
                changed_.wait_until(lock, due);
                continue;
            }
            auto entry = std::move(entries_.begin()->second);
            entries_.erase(entries_.begin());
            entry.Fired->store(true);
            // The lock is released during the stop request so that work run by the request can arm
            // or disarm timers without blocking on mutex_.
            lock.unlock();
            Core::RequestStop(entry.Target);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Entry> entries_;
    std::uint64_t nextId_ = 1;
    bool started_ = false;
};

}  // namespace

LimitedStop::LimitedStop(IUpdateTimers& timers, const std::stop_token& caller, std::chrono::milliseconds limit) {
    // A caller that has already stopped stops this source at once. A caller that can never stop
    // needs no link.
    if (caller.stop_requested()) Core::RequestStop(source_);
    else if (caller.stop_possible()) link_ = Core::LinkStop(caller, source_);
    if (limit.count() > 0) timer_ = timers.After(limit, source_);
}

IUpdateTimers& SystemUpdateTimers() {
    static auto* timers = new SteadyTimers();  // never destroyed: its thread may outlive main
    return *timers;
}

}  // namespace Tovra::Tray
