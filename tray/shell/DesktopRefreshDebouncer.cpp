/*
 * Each Request pushes the due time to 150 ms after the latest call and ORs its force into the
 * pending flag. TryConsume serves a due or parked refresh, or parks it when the caller defers.
 * Flush wraps TryConsume for a timer expiry and reports how long to rearm. IsRelevantSettingChange
 * filters WM_SETTINGCHANGE by action number or area name.
 */
#include "tray/shell/DesktopRefreshDebouncer.h"

#include "core/Text.h"

namespace Tovra::Tray {

void DesktopRefreshDebouncer::Request(std::int64_t now, bool force) {
    pendingForce_ |= force;
    scheduled_ = true;
    // A burst keeps moving the deadline: requests at 0 and 100 leave due_ at 250.
    due_ = now + DelayMs;
}

bool DesktopRefreshDebouncer::TryConsume(std::int64_t now, bool defer, bool& force) {
    force = false;
    if (!scheduled_ && !deferred_) return false;
    // A parked refresh has scheduled_ false, so it passes at once; a scheduled one waits for due_.
    if (scheduled_ && now < due_) return false;
    scheduled_ = false;
    due_ = 0;
    // Parking clears the schedule but keeps pendingForce_, so the later refresh still forces.
    if (defer) {
        deferred_ = true;
        return false;
    }
    deferred_ = false;
    force = pendingForce_;
    pendingForce_ = false;
    return true;
}

DesktopRefreshDebouncer::FlushStep DesktopRefreshDebouncer::Flush(std::int64_t now, bool defer) {
    FlushStep step;
    step.Refresh = TryConsume(now, defer, step.Force);
    // Due at 250, polled at 200 with nothing served, gives RearmMs 50; a parked refresh gets no
    // rearm time.
    if (!step.Refresh && scheduled_ && now < due_) step.RearmMs = due_ - now;
    return step;
}

bool DesktopRefreshDebouncer::IsRelevantSettingChange(std::uintptr_t action, std::optional<std::string_view> area) {
    constexpr std::uintptr_t SPI_SETDESKWALLPAPER = 0x14, SPI_SETNONCLIENTMETRICS = 0x2A,
                             SPI_SETWORKAREA = 0x2F, SPI_SETHIGHCONTRAST = 0x43,
                             SPI_SETCLIENTAREAANIMATION = 0x1043;
    switch (action) {
    case SPI_SETDESKWALLPAPER:
    case SPI_SETNONCLIENTMETRICS:
    case SPI_SETWORKAREA:
    case SPI_SETHIGHCONTRAST:
    case SPI_SETCLIENTAREAANIMATION:
        return true;
    default:
        break;
    }
    // With no area, only action 0 counts; a named area matches one of three names ignoring case.
    if (!area || area->empty()) return action == 0;
    return Core::EqualsIgnoreCase(*area, "ImmersiveColorSet") || Core::EqualsIgnoreCase(*area, "WindowsThemeElement") ||
           Core::EqualsIgnoreCase(*area, "UserPreferences");
}

}  // namespace Tovra::Tray
