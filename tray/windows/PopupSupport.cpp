/*
 * Helpers shared by pop-up windows: the default composition factory, the monitor and work area
 * nearest an anchor, a move that happens only when the rectangle changed, the desktop look, and
 * the rebuild of a window's graphics record.
 */
#include "tray/windows/PopupSupport.h"

#include <shellapi.h>

#include "tray/drawing/Graphics.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/DirectComposition.h"

namespace Tovra::Tray::Windows {

CompositionFactory DirectCompositionFactory() {
    // Each call creates a new composition for the given window and scale, logging to the desktop's
    // sink.
    return [](HWND window, float scale) { return CreateComposition(window, scale, Desktop::LogSink()); };
}

AnchorMonitor MonitorNear(const Bounds& anchor, const char* noMonitor) {
    const RECT area{ anchor.Left, anchor.Top, anchor.Right, anchor.Bottom };
    AnchorMonitor monitor{ .Handle = MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST) };
    if (!Desktop::TryGetMonitor(monitor.Handle, monitor.Info)) throw InvalidOperationError(noMonitor);
    monitor.Work = Desktop::WorkBounds(monitor.Info);
    return monitor;
}

void PlaceAndCommit(HWND window, Composition& composition, std::optional<Bounds>& last, const Bounds& rect,
                    const char* failure) {
    // last is updated only after a successful move, so a failed move is tried again next time. The
    // commit happens whether or not the window moved.
    if (!last || *last != rect) {
        if (!MoveWindowTo(window, rect)) throw InvalidOperationError(failure);
        last = rect;
    }
    composition.Commit();
}

PopupLook ReadPopupLook(HWND window, bool dark) {
    PopupLook look;
    look.Animations = Desktop::Animations();
    look.Backdrop = Desktop::Backdrop(window, dark);
    look.Palette = Desktop::PanelPalette(dark);
    return look;
}

void PopupGraphics::Rebuild(HWND window, const CompositionFactory& make, HMONITOR monitor, float scale, bool dark) {
    Monitor = monitor;
    Scale = scale;
    Dark = dark;
    Look = ReadPopupLook(window, dark);
    Surface = make(window, scale);
}

bool MoveWindowTo(HWND window, const Bounds& rect) {
    // Bounds holds edges, so the width and height are derived for SetWindowPos.
    return SetWindowPos(window, nullptr, rect.Left, rect.Top, rect.Width(), rect.Height(),
                        SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

}  // namespace Tovra::Tray::Windows
