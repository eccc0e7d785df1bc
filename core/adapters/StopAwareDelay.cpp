#include "core/adapters/StopAwareDelay.h"

#include <condition_variable>
#include <mutex>

#include "core/Errors.h"
#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::Adapters {

void StopAwareDelay(std::chrono::milliseconds duration, const std::stop_token& stop) {
    if (stop.stop_requested()) throw OperationCanceledError();
    if (duration <= std::chrono::milliseconds::zero()) return;
    const auto until = std::chrono::steady_clock::now() + duration;
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    if (!WaitUnlessStopped(never, lock, stop, [&] { return std::chrono::steady_clock::now() >= until; }))
        throw OperationCanceledError();
}

}  // namespace Tovra::Core::Adapters
