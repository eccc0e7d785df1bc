#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "tray/drawing/Geometry.h"
#include "tray/records/TraySettings.h"
#include "tray/strip/TaskbarControls.h"

namespace Tovra::Tray {

// Whether the strip is shown, where, and otherwise why not (the reason the user sees).
struct TaskbarStripDisplay {
    enum Kinds : int {
        Placed = 0,
        UserChoseIcons = 1,
        NoTaskbar = 2,
        NoNotificationArea = 3,
        NoAppButtonExtent = 4,
        NotAtBottom = 5,
        NoRoom = 6,
        NoDevices = 7,
        TaskbarHidden = 8,
        FullScreen = 9,
        WindowUnavailable = 10,
    };

    int Kind = NoTaskbar;
    Tray::Bounds Bounds{};  // empty unless placed

    bool ShowStrip() const noexcept;
    bool IsFallback() const noexcept;
    std::string_view Actual() const noexcept;
    std::string_view Description() const noexcept;

    static TaskbarStripDisplay Resolve(TrayDisplayLocation location, const TaskbarStripDisplay& placement,
                                       bool hasDevices, bool foregroundSuppressed) noexcept;
    bool operator==(const TaskbarStripDisplay&) const = default;
};

// The strip after a refresh, as far as the notification-area icons depend on it.
struct StripIconState {
    TaskbarStripDisplay Display{};
    bool Pending = false;          // the taskbar was found and its layout is still being read
    bool PendingTimedOut = false;  // ... for longer than the strip waits before giving up
    std::uint32_t PendingRemainingMs = 0;

    // The icons show the batteries: the user chose them, or the strip falls back to them once its
    // taskbar was read (or waited for long enough). While the layout is still being read, neither
    // shows: the icons would come and go again within a second.
    bool IconsWanted() const noexcept;
    // How long until the choice is made again: while the reading is pending and not timed out.
    std::optional<std::uint32_t> RecheckInMs() const noexcept;
    bool operator==(const StripIconState&) const = default;
};

namespace TaskbarStripPlacement {
// Right of the application buttons, left of the notification area with a small gap, centred in a
// taskbar at the bottom of its screen.
TaskbarStripDisplay Compute(const Bounds& monitor, const std::optional<Bounds>& bar,
                            const std::optional<Bounds>& notificationArea, std::optional<int> appButtonsRight,
                            std::uint32_t dpi, int stripWidth, bool shown, bool atBottom) noexcept;
// Compute over a geometry; a geometry without a taskbar window has no bar.
TaskbarStripDisplay Place(const TaskbarStripGeometry& geometry, int stripWidth) noexcept;
}  // namespace TaskbarStripPlacement

}  // namespace Tovra::Tray
