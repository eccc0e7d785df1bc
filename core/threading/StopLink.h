#pragma once
#include <memory>
#include <stop_token>

namespace Tovra::Core {

// Carries a stop from one token to another source: while the returned guard lives, a stop
// requested on `from` is requested on `to`, at once when it comes through RequestStop.
//
// This stands in for std::stop_callback, which must not be used here: with mingw-w64's
// libstdc++, removing a stop_callback while it runs on another thread waits on a semaphore whose
// wake-up can be missed (seen under Wine 8: the thread hung for good). See StopAwareWait.h for
// how a stop is noticed instead.
[[nodiscard]] std::shared_ptr<void> LinkStop(std::stop_token from, std::stop_source to);

}  // namespace Tovra::Core
