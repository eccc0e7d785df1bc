#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"

// The one place that notices stop requests: RequestStop tells it at once, and its own thread looks
// at the waiting tokens for stops requested directly on a source (see StopAwareWait.h).
namespace Tovra::Core {
namespace {

using WatchClock = std::chrono::steady_clock;

// A young wait is looked at often, an old one rarely: a stop that does not come through
// RequestStop costs at most about an eighth of the youngest wait's age, and an idle program (a
// listener blocked for hours) wakes twice a second for it.
constexpr std::chrono::milliseconds kFirstLook{5};
constexpr std::chrono::milliseconds kLastLook{500};
constexpr int kLookAgeDivisor = 8;
// A stopped waiter whose mutex is held is tried again soon, and less and less often while it
// stays held: usually the waiter itself holds it for the few instructions before it sleeps.
constexpr std::chrono::milliseconds kFirstRetry{1};
constexpr std::chrono::milliseconds kLastRetry{50};

struct StopLinkEntry {
    std::stop_token From;
    std::stop_source To;
};

class StopWatcher {
public:
    static StopWatcher& Shared() {
        // Never destroyed, and its thread is detached: the process leaves through its exit.
        static auto* watcher = new StopWatcher();
        return *watcher;
    }

    void AddLink(const std::shared_ptr<StopLinkEntry>& link) {
        std::lock_guard lock(mutex_);
        links_.push_back(WatchedLink{link, WatchClock::now()});
        Added();
    }

    void AddWaiter(const StopWakeup* owner, const std::stop_token& stop, std::condition_variable& changed,
                   std::mutex& waiterLock) {
        std::lock_guard lock(mutex_);
        waiters_.push_back(Waiter{stop, &changed, &waiterLock, owner, WatchClock::now()});
        Added();
    }

    void RemoveWaiter(const StopWakeup* owner) {
        std::lock_guard lock(mutex_);
        std::erase_if(waiters_, [owner](const Waiter& w) { return w.Owner == owner; });
    }

    // Wakes every waiter whose token is stopped and carries every link whose source is stopped,
    // until no link fires any more (a carried stop may be the source of another link). A waiter
    // asleep wakes here at once; the watcher's thread then tells every stopped one again under
    // its own mutex (TellUnderTheirLocks), for one that was between its check and its sleep.
    void Look() {
        std::vector<std::shared_ptr<StopLinkEntry>> fired;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                // Notified under our lock: a registered waiter is still inside its wait, so its
                // condition lives.
                bool untold = false;
                for (const auto& waiter : waiters_)
                    if (!waiter.Told && waiter.Stop.stop_requested()) {
                        waiter.Changed->notify_all();
                        untold = true;
                    }
                if (untold) {
                    // Not done here: the caller may hold a waiter's mutex itself.
                    untold_ = true;
                    retry_ = kFirstRetry;
                    changed_.notify_one();
                }
                std::erase_if(links_, [&](const WatchedLink& watched) {
                    auto link = watched.Link.lock();
                    if (!link) return true;
                    if (!link->From.stop_requested()) return false;
                    fired.push_back(std::move(link));
                    return true;
                });
            }
            if (fired.empty()) return;
            for (auto& link : fired) link->To.request_stop();
            fired.clear();
        }
    }

private:
    struct Waiter {
        std::stop_token Stop;
        std::condition_variable* Changed;
        std::mutex* Lock;
        const StopWakeup* Owner;
        WatchClock::time_point Since;
        bool Told = false;  // its stop was notified with its mutex held: it cannot have missed it
    };
    struct WatchedLink {
        std::weak_ptr<StopLinkEntry> Link;
        WatchClock::time_point Since;
    };

    StopWatcher() { std::thread([this] { Loop(); }).detach(); }

    // Called with mutex_ held. The watcher is woken only when it would look later than a new
    // wait needs: a busy program does not pay a wake-up for every wait it starts.
    void Added() {
        if (nextLook_ > WatchClock::now() + kFirstLook) changed_.notify_one();
    }

    // Called with mutex_ held.
    WatchClock::time_point Youngest() const {
        WatchClock::time_point youngest{};
        for (const auto& waiter : waiters_) youngest = std::max(youngest, waiter.Since);
        for (const auto& link : links_) youngest = std::max(youngest, link.Since);
        return youngest;
    }

    // Called with mutex_ held, on the watcher's thread only (which holds no waiter's mutex).
    // Returns true when every stopped waiter still registered has been told.
    bool TellUnderTheirLocks() {
        bool all = true;
        for (auto& waiter : waiters_) {
            if (waiter.Told || !waiter.Stop.stop_requested()) continue;
            // Never a blocking lock: a waiter holds its mutex while it waits for ours to register
            // or leave. A mutex held by someone else still gets the plain wake-up (its waiter may
            // be asleep) and is tried again.
            const std::unique_lock held(*waiter.Lock, std::try_to_lock);
            waiter.Changed->notify_all();
            if (held.owns_lock())
                waiter.Told = true;
            else
                all = false;
        }
        return all;
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (untold_ && TellUnderTheirLocks()) untold_ = false;
            if (links_.empty() && waiters_.empty()) {
                nextLook_ = WatchClock::time_point::max();
                changed_.wait(lock, [this] { return !links_.empty() || !waiters_.empty(); });
            }
            const auto now = WatchClock::now();
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - Youngest());
            // Never later than planned: retries of the wake-ups below must not put the look off.
            nextLook_ = std::min(nextLook_, now + std::clamp(age / kLookAgeDivisor, kFirstLook, kLastLook));
            auto wakeAt = nextLook_;
            if (untold_) {
                wakeAt = std::min(wakeAt, now + retry_);
                retry_ = std::min(retry_ * 2, kLastRetry);
            }
            // An earlier wake-up comes from a new wait or a stop: the look is planned again.
            if (changed_.wait_until(lock, wakeAt) == std::cv_status::no_timeout) continue;
            if (WatchClock::now() < nextLook_) continue;  // a retry of the told-under-lock wake-ups
            nextLook_ = WatchClock::time_point::max();
            if (StopWaitSeams::PeriodicLooksPaused.load(std::memory_order_relaxed)) continue;
            lock.unlock();
            Look();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchedLink> links_;
    std::vector<Waiter> waiters_;
    WatchClock::time_point nextLook_ = WatchClock::time_point::max();  // none planned: asleep or looking
    bool untold_ = false;  // a stopped waiter has not been told under its mutex yet
    std::chrono::milliseconds retry_ = kFirstRetry;
};

}  // namespace

void RequestStop(std::stop_source source) {
    if (source.request_stop()) StopWatcher::Shared().Look();
}

StopWakeup::StopWakeup(const std::stop_token& stop, std::condition_variable& changed, std::mutex& lock) {
    if (!stop.stop_possible()) return;
    StopWatcher::Shared().AddWaiter(this, stop, changed, lock);
    registered_ = true;
}

StopWakeup::~StopWakeup() {
    if (registered_) StopWatcher::Shared().RemoveWaiter(this);
}

bool SleepUnlessStopped(std::chrono::steady_clock::time_point until, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    WaitUntilUnlessStopped(never, lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

std::shared_ptr<void> LinkStop(std::stop_token from, std::stop_source to) {
    if (!from.stop_possible()) return nullptr;
    if (from.stop_requested()) {
        RequestStop(std::move(to));
        return nullptr;
    }
    auto link = std::make_shared<StopLinkEntry>(StopLinkEntry{std::move(from), std::move(to)});
    StopWatcher::Shared().AddLink(link);
    // A stop requested while the link was being made has been looked for by nobody yet.
    if (link->From.stop_requested()) StopWatcher::Shared().Look();
    return link;
}

}  // namespace Tovra::Core
