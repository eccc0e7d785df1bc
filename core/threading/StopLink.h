#pragma once
#include <memory>
#include <stop_token>

namespace Tovra::Core {

// Carries a stop from one token to another source: while the returned guard lives, a stop
// requested on `from` is requested on `to` within a few milliseconds.
//
// This stands in for std::stop_callback, which must not be used here: with mingw-w64's
// libstdc++, removing a stop_callback while it runs on another thread waits on a semaphore whose
// wake-up can be missed (seen under Wine 8: the thread hung for good). One process-wide watcher
// thread polls the pending links instead, and sleeps while there are none.
[[nodiscard]] std::shared_ptr<void> LinkStop(std::stop_token from, std::stop_source to);

}  // namespace Tovra::Core
