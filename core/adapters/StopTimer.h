#pragma once
#include <chrono>
#include <memory>
#include <stop_token>

namespace Tovra::Core::Adapters {

// Requests a stop when a time limit runs out, so blocking device calls that take a stop token get
// a per-exchange time limit without a thread of their own. One process-wide timer thread serves
// every pending limit.
//
// The returned guard cancels the request when it goes away first; keep it for the exchange's
// length. Firing after the guard is gone does nothing harmful: it only stops a source nobody
// listens to anymore.
[[nodiscard]] std::shared_ptr<void> StopAfter(std::stop_source source, std::chrono::milliseconds limit);

}  // namespace Tovra::Core::Adapters
