#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tovra::Tray {

// Coalesces desktop changes (theme, work area, DPI, wallpaper) into one refresh 150 ms after the
// last of a burst, and holds a refresh back while the user types in the panel's rename box.
// UI thread only.
class DesktopRefreshDebouncer {
public:
    static constexpr std::int64_t DelayMs = 150;

    bool HasPending() const noexcept { return scheduled_ || deferred_; }
    void Request(std::int64_t now, bool force);
    // True when a refresh should run now; force = the combined force of every request it serves.
    // With defer the refresh is parked (keeping its force) until a later call without defer.
    bool TryConsume(std::int64_t now, bool defer, bool& force);

    // What an expiry of the refresh timer does: refresh now (with the combined force), or, when
    // the due time is not reached yet, arm the timer again for the time left.
    struct FlushStep {
        bool Refresh = false;
        bool Force = false;
        std::optional<std::int64_t> RearmMs{};
        bool operator==(const FlushStep&) const = default;
    };
    FlushStep Flush(std::int64_t now, bool defer);

    // WM_SETTINGCHANGE: the actions and areas after which the desktop looks different.
    static bool IsRelevantSettingChange(std::uintptr_t action, std::optional<std::string_view> area);

private:
    bool pendingForce_ = false;
    bool deferred_ = false;
    bool scheduled_ = false;
    std::int64_t due_ = 0;
};

}  // namespace Tovra::Tray
