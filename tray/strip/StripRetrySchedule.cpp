/*
 * Keeps a single retry deadline and a reset flag; Request sets the flag, it persists across later
 * requests, and Fire consumes it. StripRestartBackOff grows the wait before a restart with each
 * worker death.
 */
#include "tray/strip/StripRetrySchedule.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Tovra::Tray {

std::optional<std::uint32_t> StripRetrySchedule::Request(std::int64_t nowMs, std::uint32_t delay, bool reset) noexcept {
    reset_ = reset_ || reset;
    // A delay of 0 gives 50, 100 gives 120, and 20000 gives 15000.
    const std::int64_t d = std::clamp<std::int64_t>(static_cast<std::int64_t>(delay) + 20, 50, 15000);
    const std::int64_t due = nowMs + d;
    // A due_ of 0 means no timer is armed; an equal or later deadline keeps the current one.
    if (due_ != 0 && due_ <= due) return std::nullopt;
    due_ = due;
    return static_cast<std::uint32_t>(d);
}

bool StripRetrySchedule::Fire() noexcept {
    due_ = 0;
    return std::exchange(reset_, false);
}

void StripRestartBackOff::Failed(std::int64_t nowMs) noexcept {
    static constexpr std::array<std::int64_t, 3> Waits{2000, 5000, 15000};
    // Capped at 3, so every failure after the third waits 15000 ms.
    failures_ = std::min(failures_ + 1, 3);
    notBefore_ = nowMs + Waits[static_cast<std::size_t>(failures_ - 1)];
}

std::optional<std::uint32_t> StripRestartBackOff::Wait(std::int64_t nowMs) const noexcept {
    if (nowMs >= notBefore_) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(notBefore_ - nowMs, 500, 15000));
}

}  // namespace Tovra::Tray
