#pragma once
#include <chrono>
#include <stop_token>

namespace Tovra::Core::Adapters {

// Waits `duration` (nothing for zero or less). Throws OperationCanceledError as soon as `stop` is
// triggered, so settle and retry waits never hold a read past its cancellation.
void StopAwareDelay(std::chrono::milliseconds duration, const std::stop_token& stop);

}  // namespace Tovra::Core::Adapters
