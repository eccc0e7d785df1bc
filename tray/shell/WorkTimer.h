#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Time.h"

namespace Tovra::Tray {

// The work timer's next wait: the earliest of the millisecond candidates (relative to now; past
// ones count as 0) and of the UTC candidates (rounded up to whole milliseconds), at least 10 ms
// and at most what SetTimer takes. None: nothing is due, the timer is killed.
std::optional<std::uint32_t> WorkTimerDelay(const std::vector<std::optional<std::int64_t>>& msCandidates,
                                            const std::vector<std::optional<Core::UtcTime>>& timeCandidates,
                                            Core::UtcTime now);

}  // namespace Tovra::Tray
