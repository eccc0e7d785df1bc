/*
 * Carries a stop from one token to another by polling. LinkStop settles the cases of a token that
 * can never stop and one already stopped at once; otherwise it hands a shared Link to one
 * process-wide Watcher and returns that Link as the guard. The watcher's detached thread keeps
 * only weak references. About every 5 ms it drops links whose guards are gone and requests a stop
 * on the target of each link that fired.
 */
#include "core/threading/StopLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Tovra::Core {
namespace {

constexpr std::chrono::milliseconds kPollInterval{5};

struct Link {
    std::stop_token From;
    std::stop_source To;
};

class Watcher {
public:
    static Watcher& Shared() {
        // Never destroyed, and its thread is detached: the process leaves through its exit.
        static auto* watcher = new Watcher();
        return *watcher;
    }

    void Add(const std::shared_ptr<Link>& link) {
        {
            std::lock_guard lock(mutex_);
            links_.push_back(link);
        }
        changed_.notify_one();
    }

private:
    Watcher() { std::thread([this] { Loop(); }).detach(); }

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (links_.empty()) {
                // With nothing linked the thread sleeps without polling until Add's notify wakes
                // it.
                changed_.wait(lock, [this] { return !links_.empty(); });
                continue;
            }
            std::vector<std::shared_ptr<Link>> fired;
            std::erase_if(links_, [&](const std::weak_ptr<Link>& weak) {
                auto link = weak.lock();
                if (!link) return true;
                if (!link->From.stop_requested()) return false;
                fired.push_back(std::move(link));
                return true;
            });
            if (!fired.empty()) {
                // The stops are requested with the mutex released, so any stop callback that links
                // again through Add does not deadlock on mutex_.
                lock.unlock();
                for (auto& link : fired) link->To.request_stop();
                fired.clear();
                lock.lock();
                continue;
            }
            changed_.wait_for(lock, kPollInterval);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::weak_ptr<Link>> links_;
};

}  // namespace

std::shared_ptr<void> LinkStop(std::stop_token from, std::stop_source to) {
    // A token that can never stop needs no link, and the null guard means nothing is watched.
    if (!from.stop_possible()) return nullptr;
    if (from.stop_requested()) {
        to.request_stop();
        return nullptr;
    }
    auto link = std::make_shared<Link>(Link{std::move(from), std::move(to)});
    Watcher::Shared().Add(link);
    return link;
}

}  // namespace Tovra::Core
