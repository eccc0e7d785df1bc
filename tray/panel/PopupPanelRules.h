#pragma once
#include <cstdint>

#include "tray/drawing/Geometry.h"
#include "tray/panel/PanelFeeds.h"
#include "tray/panel/PanelGeometry.h"
#include "tray/panel/PopupTarget.h"

namespace Tovra::Tray {

class TrayModel;

// The panel window's decisions that need no window: its scale and height budget on a monitor, the
// size of each page, the page motions, wheel steps and the keys that close or go back.
namespace PopupPanelRules {

inline constexpr float Width = 344;
inline constexpr int TransitionMs = 250;

// Where a page stands during a page motion: x offset in DIP and opacity.
struct Pose {
    float X = 0, Opacity = 1;
    Pose Towards(const Pose& target, double t) const;
    bool operator==(const Pose&) const = default;
};

// One running page change: both pages slide by Direction while the height eases between the two.
struct Transition {
    std::int64_t Started = 0;  // millisecond tick
    float FromHeight = 0;
    int ToHeight = 0;
    Pose IncomingStart{};
    Pose OutgoingStart{};
    float Direction = 0;

    Pose Exit() const { return Pose{ -Direction, 0 }; }
    double Progress(std::int64_t now) const { return static_cast<double>(now - Started) / TransitionMs; }
    // The height at a tick, eased; ToHeight once the motion is over.
    float HeightAt(std::int64_t now) const;
    bool operator==(const Transition&) const = default;
};

bool IsNoticePage(int page, bool hasReminderKey);
// Usable height in DIP on a work area `workHeight` pixels high: 24 DIP stay free.
int AvailableHeight(std::int64_t workHeight, double scale);
// The window's scale: the monitor's DPI scale, shrunk until the panel's tallest page fits the work
// area. Not positive when nothing fits.
float Scale(unsigned dpi, const Bounds& work, bool notice);
// The main page's count for PanelLayout::Size: 0 without devices, else the rows and the hero.
int MainCount(const TrayModel& model, bool offlineExpanded);
struct PageInputs {
    bool OfflineExpanded = false;
    PanelUpdateView::PhaseKind UpdatePhase = PanelUpdateView::PhaseKind::Idle;
    int DiagnosticsStatus = 0;
};
// The page carries the diagnostic-report footer (settings and devices, after an export).
bool HasFooter(int page, int diagnosticsStatus);
PanelSize SizeOf(int page, const TrayModel& model, int available, const PageInputs& inputs);
// The slide of a page change: none on the same page, back to the main page (or from updates to
// settings) from the left, else from the right.
float Direction(int fromPage, int toPage);
// A panel that lost activation to the taskbar right after it opened (the shell still delivering
// the click that opened it) may ask for the foreground back: once per panel, within ReclaimMs of
// showing. Never a notice, which is shown without activation, and never while the rename box is
// open: the box holds the focus the user gave it.
inline constexpr std::int64_t ReclaimMs = 400;
struct ReclaimFacts {
    bool Notice = false;
    bool AlreadyTried = false;
    bool RenameBoxOpen = false;
    std::int64_t SinceShownMs = 0;
};
bool MayReclaimFocus(const ReclaimFacts& facts);

// What Esc asks for on a page: Close on the main page and the notices, Back on the sub-pages.
PopupTarget EscapeTarget(int page);

// Wheel deltas gathered into whole rows; a change of direction starts over.
class WheelSteps {
public:
    // Rows to scroll: negative scrolls up (wheel forward).
    int Add(int delta);
    void Reset() noexcept { remainder_ = 0; }

private:
    int remainder_ = 0;
};

}  // namespace PopupPanelRules
}  // namespace Tovra::Tray
