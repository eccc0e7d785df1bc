#pragma once
#include <cstdint>
#include <optional>

namespace Tovra::Tray {

// The strip's one retry timer: a request arms it only when it would fire earlier than the one
// already due, and the reset wish of every request waits for the timer.
class StripRetrySchedule {
public:
    // The timer delay to arm (requested + 20 ms within 50..15000), or none when an earlier retry is
    // already due.
    std::optional<std::uint32_t> Request(std::int64_t nowMs, std::uint32_t delay, bool reset) noexcept;
    void Stop() noexcept {
        due_ = 0;
        reset_ = false;
    }
    // The timer fired: the reset wish, now cleared.
    bool Fire() noexcept;
    std::int64_t Due() const noexcept { return due_; }

private:
    std::int64_t due_ = 0;
    bool reset_ = false;
};

// Restarts of a dead UI Automation worker wait 2000, 5000, then 15000 ms; a reading resets it.
class StripRestartBackOff {
public:
    // The worker died at now.
    void Failed(std::int64_t nowMs) noexcept;
    void Succeeded() noexcept { failures_ = 0; }
    // Time left before a restart may start, clamped to 500..15000 ms; none when it may start now.
    std::optional<std::uint32_t> Wait(std::int64_t nowMs) const noexcept;
    int Failures() const noexcept { return failures_; }

private:
    int failures_ = 0;
    std::int64_t notBefore_ = 0;
};

}  // namespace Tovra::Tray
