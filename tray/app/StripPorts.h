#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tray/drawing/Geometry.h"
#include "tray/shell/TrayInteraction.h"
#include "tray/strip/StripWorker.h"
#include "tray/strip/TaskbarStripAutomation.h"
#include "tray/strip/TaskbarStripModel.h"
#include "tray/strip/TaskbarStripPalette.h"

// What the taskbar strip's orchestration asks of the desktop: the shell around the taskbar, the
// theme and the screen, the strip's own window and the taskbar reader. The product implements
// them over Win32; host tests script them. Taskbar windows cross these seams as opaque handles.
// UI thread only.
namespace Tovra::Tray {

class IStripShell {
public:
    virtual ~IStripShell() = default;
    // The primary taskbar window; null when there is none.
    virtual void* FindTaskbar() = 0;
    // App-bar notices (state, position, full-screen application) reach the host window; false when
    // the shell refused.
    virtual bool SubscribeAppBar() = 0;
    virtual void UnsubscribeAppBar() = 0;
    // The taskbar window's rectangle while it is visible; none when it is hidden or unreadable.
    virtual std::optional<Bounds> VisibleTaskbarRect(void* taskbar) = 0;
};

// The strip's own window. Update throws (InvalidOperationError, Win32Error, ComError) when the
// window cannot take the pixels; the others never throw.
class IStripWindow {
public:
    virtual ~IStripWindow() = default;
    virtual std::uintptr_t Handle() const = 0;
    // The taskbar window the strip window was made for.
    virtual void* Owner() const = 0;
    // The window still exists.
    virtual bool Alive() const = 0;
    virtual bool Visible() const = 0;
    // The rectangle last shown; empty while hidden.
    virtual Bounds VisibleRect() const = 0;
    virtual void Update(const std::vector<TaskbarStripDevice>& devices, const TaskbarStripLayout& layout,
                        const Bounds& bounds, const TaskbarStripPalette& palette, int scale, bool forceTopmost) = 0;
    virtual void Hide() = 0;
    // On top again when visible.
    virtual void EnsureTopmost() = 0;
    // The next Update draws again whatever it is given (the surface may be gone).
    virtual void ForgetRendered() = 0;
    virtual bool Contains(TrayPoint screen) const = 0;
    // Pointer tracking: false when nothing was armed.
    virtual bool PointerMove() = 0;
    virtual void PointerLeave() = 0;
    // True for a release of the button after a press in this window while visible.
    virtual bool PointerButton(bool right, bool down) = 0;
    // A hover notification arrived: the next move arms hover tracking again.
    virtual void HoverSeen() = 0;
};

class IStripDesktop {
public:
    virtual ~IStripDesktop() = default;
    // The user's transparency effects are on (the taskbar shows what lies behind it).
    virtual bool Transparency() = 0;
    // The taskbar's backdrop as the theme says it is.
    virtual TaskbarBackdrop ThemeBackdrop() = 0;
    // The taskbar's pixels beside the strip; none when they could not be read or were covered.
    virtual std::optional<TaskbarBackdrop> SampleBackdrop(void* taskbar, const IStripWindow& strip, const Bounds& bar,
                                                          const Bounds& stripRect, int scale) = 0;
    virtual std::optional<TrayPoint> CursorPosition() = 0;
    // The host re-reads the display for a window that changed DPI.
    virtual void PostDpiChanged() = 0;
};

// The window messages that reach the strip window, decoded.
enum class StripPointer { Move, LeftDown, LeftUp, RightDown, RightUp, Hover, Leave, DpiChanged };

}  // namespace Tovra::Tray
