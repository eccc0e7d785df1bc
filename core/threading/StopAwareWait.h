#pragma once
#include <atomic>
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
//
// A waiter checks its token and then sleeps, both under its own mutex; a wake-up sent between the
// two without that mutex is lost. So the watcher's thread tells every stopped wait once more with
// the waiter's mutex held: the waiter is then asleep, or has yet to look at its token. It only
// tries that mutex (the waiter may hold it while it waits for the watcher), and tries again soon
// while it is busy.
namespace Tovra::Core {

// Requests a stop on `source` and wakes at once the waits and links that watch one of its tokens.
// Every stop in this program is requested through here.
void RequestStop(std::stop_source source);

// While it lives, a stop of `stop` notifies `changed` (every waiter of it), once more with `lock`
// held. The waiter must check the token and sleep under `lock`. The condition and the mutex must
// outlive the guard; the guard may be made and dropped with the mutex held.
class StopWakeup {
public:
    StopWakeup(const std::stop_token& stop, std::condition_variable& changed, std::mutex& lock);
    ~StopWakeup();
    StopWakeup(const StopWakeup&) = delete;
    StopWakeup& operator=(const StopWakeup&) = delete;

private:
    bool registered_ = false;
};

// For the tests of this mechanism; the program never sets them.
struct StopWaitSeams {
    // Runs in the waits below after they found no stop and before they sleep, with the wait's
    // lock held: a test parks a waiter in the span where an unlocked wake-up is lost.
    static inline std::atomic<void (*)()> BeforeSleep{nullptr};
    // While set, the watcher skips its periodic looks: a wait then ends only through RequestStop's
    // own wake-ups, not through the watcher's later look.
    static inline std::atomic<bool> PeriodicLooksPaused{false};

    static void AboutToSleep() {
        if (const auto hook = BeforeSleep.load(std::memory_order_relaxed)) hook();
    }
};

// Waits until `ready()` holds or a stop is requested; returns ready().
template <typename Ready>
bool WaitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, Ready ready) {
    if (ready()) return true;
    const StopWakeup wakeup(stop, changed, *lock.mutex());
    while (!ready()) {
        if (stop.stop_requested()) return false;
        StopWaitSeams::AboutToSleep();
        changed.wait(lock);
    }
    return true;
}

// Waits until `ready()` holds, a stop is requested or `until` passes; returns ready().
template <typename Ready>
bool WaitUntilUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            const std::stop_token& stop, std::chrono::steady_clock::time_point until, Ready ready) {
    if (ready()) return true;
    const StopWakeup wakeup(stop, changed, *lock.mutex());
    while (!ready()) {
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) return false;
        StopWaitSeams::AboutToSleep();
        changed.wait_until(lock, until);
    }
    return true;
}

// Sleeps until `until` or a stop request; returns false on the stop.
bool SleepUnlessStopped(std::chrono::steady_clock::time_point until, const std::stop_token& stop);

}  // namespace Tovra::Core
