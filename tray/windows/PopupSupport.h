#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Geometry.h"
#include "tray/windows/TaskbarStripShell.h"

namespace Tovra::Tray::Windows {

// Makes the composition of a pop-up window; the product uses DirectComposition, tests may hand in
// a recording device (Wine has no DirectComposition).
using CompositionFactory = std::function<std::unique_ptr<Composition>(HWND window, float scale)>;
CompositionFactory DirectCompositionFactory();

// The taskbar's edge as the shell reports it: the strip's reading, shared by every pop-up.
using TaskbarStripShell::ReadTaskbarEdge;

// The monitor nearest an anchor rectangle, with its work area. InvalidOperationError(noMonitor)
// when the system describes none.
struct AnchorMonitor {
    HMONITOR Handle = nullptr;
    MONITORINFO Info{};
    Bounds Work{};
};
AnchorMonitor MonitorNear(const Bounds& anchor, const char* noMonitor);

// Moves the window to rect unless it is already there (last: where it was put before, kept up to
// date), then commits the composition. InvalidOperationError(failure) when the move fails.
void PlaceAndCommit(HWND window, Composition& composition, std::optional<Bounds>& last, const Bounds& rect,
                    const char* failure);
// What a pop-up window reads from the desktop whenever it rebuilds its graphics: whether motions
// play (client-area animations), whether the system backdrop shows through, and its palette.
struct PopupLook {
    bool Animations = false;
    bool Backdrop = false;
    Tray::Palette Palette{};
};
PopupLook ReadPopupLook(HWND window, bool dark);

// A pop-up window's graphics and what they were built for: its monitor, scale and theme, the look
// read then, and the composition. A window rebuilds them whole when one of the three changes.
struct PopupGraphics {
    HMONITOR Monitor = nullptr;
    float Scale = 0;
    bool Dark = false;
    PopupLook Look{};
    std::unique_ptr<Composition> Surface;

    // Records the monitor, scale and theme, reads the look anew and makes a fresh composition. The
    // window drops its old composition, and what it drew on it, first.
    void Rebuild(HWND window, const CompositionFactory& make, HMONITOR monitor, float scale, bool dark);
};

// SetWindowPos without z-order change or activation; false on failure.
bool MoveWindowTo(HWND window, const Bounds& rect);

}  // namespace Tovra::Tray::Windows
