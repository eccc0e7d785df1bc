#pragma once
#include <cstdint>
#include <optional>

namespace Tovra::Tray {

// When the next automatic update check falls due, in monotonic milliseconds. UI thread only.
class BackgroundUpdateSchedule {
public:
    static constexpr std::int64_t FirstCheckMs = 180'000;          // 3 min after start
    static constexpr std::int64_t PostponeMs = 600'000;            // game mode or a busy task
    static constexpr std::int64_t ProvisionalMs = 10'800'000;      // while a background check runs
    static constexpr std::int64_t AfterSuccessMs = 86'400'000;     // 24 h
    static constexpr std::int64_t AfterFailureMs = 10'800'000;     // 3 h
    static constexpr std::int64_t EnabledWithinMs = 10'000;        // switched on: within 10 s

    explicit BackgroundUpdateSchedule(std::int64_t now) : due_(now + FirstCheckMs) {}

    std::int64_t Due() const noexcept { return due_; }
    // none unless automatic updates are on and this is the installed copy.
    std::optional<std::int64_t> Delay(std::int64_t now, bool enabled, bool installed) const;
    bool TryStart(std::int64_t now, bool enabled, bool installed, bool gameMode, bool busy);
    void Succeeded(std::int64_t now) { due_ = now + AfterSuccessMs; }
    void Failed(std::int64_t now) { due_ = now + AfterFailureMs; }
    void Enabled(std::int64_t now);

private:
    std::int64_t due_;
};

}  // namespace Tovra::Tray
