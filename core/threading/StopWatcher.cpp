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

    void AddWaiter(const StopWakeup* owner, const std::stop_token& stop, std::condition_variable& changed) {
        std::lock_guard lock(mutex_);
        waiters_.push_back(Waiter{stop, &changed, owner, WatchClock::now()});
        Added();
    }

    void RemoveWaiter(const StopWakeup* owner) {
        std::lock_guard lock(mutex_);
        std::erase_if(waiters_, [owner](const Waiter& w) { return w.Owner == owner; });
    }

    // Wakes every waiter whose token is stopped and carries every link whose source is stopped,
    // until no link fires any more (a carried stop may be the source of another link).
    void Look() {
        std::vector<std::shared_ptr<StopLinkEntry>> fired;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                // Notified under our lock: a registered waiter is still inside its wait, so its
                // condition lives. A stopped waiter is woken on every look until it has left, so a
                // wake-up that comes just before it sleeps is made good by the next look.
                for (const auto& waiter : waiters_)
                    if (waiter.Stop.stop_requested()) waiter.Changed->notify_all();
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
        const StopWakeup* Owner;
        WatchClock::time_point Since;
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

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (links_.empty() && waiters_.empty()) {
                nextLook_ = WatchClock::time_point::max();
                changed_.wait(lock, [this] { return !links_.empty() || !waiters_.empty(); });
            }
            const auto now = WatchClock::now();
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - Youngest());
            nextLook_ = now + std::clamp(age / kLookAgeDivisor, kFirstLook, kLastLook);
            // An earlier wake-up comes from a new wait: the look is planned again for it.
            if (changed_.wait_until(lock, nextLook_) == std::cv_status::no_timeout) continue;
            nextLook_ = WatchClock::time_point::max();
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
};

}  // namespace

void RequestStop(std::stop_source source) {
    if (source.request_stop()) StopWatcher::Shared().Look();
}

StopWakeup::StopWakeup(const std::stop_token& stop, std::condition_variable& changed) {
    if (!stop.stop_possible()) return;
    StopWatcher::Shared().AddWaiter(this, stop, changed);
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
