/*
 * Turns a stop-aware sleep into a delay that throws: a stop seen before or during the wait raises
 * OperationCanceledError, and a non-positive duration returns at once.
 */
#include "core/adapters/StopAwareDelay.h"

#include "core/Errors.h"
#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::Adapters {

void StopAwareDelay(std::chrono::milliseconds duration, const std::stop_token& stop) {
    if (stop.stop_requested()) throw OperationCanceledError();
    if (duration <= std::chrono::milliseconds::zero()) return;
    if (!SleepUnlessStopped(std::chrono::steady_clock::now() + duration, stop)) throw OperationCanceledError();
}

}  // namespace Tovra::Core::Adapters
