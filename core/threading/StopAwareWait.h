#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// Waits on a condition that also end when a stop is requested, without polling the token.
//
// WARNING: do not replace these with condition_variable_any's stop-token waits or a
// std::stop_callback. With mingw-w64's libstdc++ a stop_callback that is removed while it runs on
// another thread waits on a std::binary_semaphore, whose wake-up can be missed (seen under Wine 8:
// the waiter hung for good). A stop token has no other notification, so the requester tells us:
// RequestStop wakes every wait and link that watches the stopped source at once. A stop requested
// directly on a std::stop_source is still noticed by one process-wide watcher that looks at the
// waiting tokens, often while a wait is young and more and more rarely as it grows old (at most
// every half second), so an idle program does not wake for it.
namespace Tovra::Core {

// Requests a stop on `source` and wakes at once the waits and links that watch one of its tokens.
// Every stop in this program is requested through here.
void RequestStop(std::stop_source source);

// While it lives, a stop of `stop` notifies `changed` (every waiter of it). The condition must
// outlive the guard; the guard may be made and dropped with the condition's mutex held.
class StopWakeup {
public:
    StopWakeup(const std::stop_token& stop, std::condition_variable& changed);
    ~StopWakeup();
    StopWakeup(const StopWakeup&) = delete;
    StopWakeup& operator=(const StopWakeup&) = delete;

private:
    bool registered_ = false;
};

// Waits until `ready()` holds or a stop is requested; returns ready().
template <typename Ready>
bool WaitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, Ready ready) {
    if (ready()) return true;
    const StopWakeup wakeup(stop, changed);
    while (!ready()) {
        if (stop.stop_requested()) return false;
        changed.wait(lock);
    }
    return true;
}

// Waits until `ready()` holds, a stop is requested or `until` passes; returns ready().
template <typename Ready>
bool WaitUntilUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            const std::stop_token& stop, std::chrono::steady_clock::time_point until, Ready ready) {
    if (ready()) return true;
    const StopWakeup wakeup(stop, changed);
    while (!ready()) {
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) return false;
        changed.wait_until(lock, until);
    }
    return true;
}

// Sleeps until `until` or a stop request; returns false on the stop.
bool SleepUnlessStopped(std::chrono::steady_clock::time_point until, const std::stop_token& stop);

}  // namespace Tovra::Core
