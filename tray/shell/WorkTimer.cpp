/*
 * Picks how long the work timer should wait from a mix of relative millisecond delays and absolute
 * UTC due times.
 */
#include "tray/shell/WorkTimer.h"

#include <algorithm>
#include <limits>

namespace Tovra::Tray {

std::optional<std::uint32_t> WorkTimerDelay(const std::vector<std::optional<std::int64_t>>& msCandidates,
                                            const std::vector<std::optional<Core::UtcTime>>& timeCandidates,
                                            Core::UtcTime now) {
    std::optional<std::int64_t> best;
    const auto consider = [&](std::int64_t ms) {
        ms = std::max<std::int64_t>(ms, 0);
        best = best ? std::min(*best, ms) : ms;
    };
    for (const auto& ms : msCandidates) {
        if (ms) consider(*ms);
    }
    std::optional<Core::UtcTime> earliest;
    for (const auto& time : timeCandidates) {
        if (time && (!earliest || *time < *earliest)) earliest = time;
    }
    if (earliest) {
        // 100 ns ticks rounded up to whole milliseconds.
        const std::int64_t ticks = (*earliest - now).count();
        // Example: a due time 15,001 ticks ahead gives (15,001 + 9,999) / 10,000 = 2 ms, so the
        // timer is never armed short of the due time.
        consider(ticks <= 0 ? 0 : (ticks + 9999) / 10000);
    }
    if (!best) return std::nullopt;
    // A zero or past delay still waits 10 ms, and the upper bound keeps the value within a signed
    // 32-bit range.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*best, 10, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace Tovra::Tray
