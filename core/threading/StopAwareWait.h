#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace Tovra::Core {

// How often a wait looks at its stop token.
inline constexpr std::chrono::milliseconds kStopPollInterval{20};

// Waits until `ready()` holds or a stop is requested; returns ready().
//
// WARNING: do not replace this with condition_variable_any's stop-token wait or a
// std::stop_callback. With mingw-w64's libstdc++ a stop_callback that is removed while it runs
// on another thread waits on a std::binary_semaphore, whose wake-up can be missed (seen under
// Wine 8: the waiter hung for good). Polling the token costs a wake-up per interval and nothing else.
template <typename Ready>
bool WaitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, Ready ready) {
    while (!ready()) {
        if (stop.stop_requested()) return false;
        changed.wait_for(lock, kStopPollInterval);
    }
    return true;
}

}  // namespace Tovra::Core
