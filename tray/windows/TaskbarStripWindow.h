#pragma once
#include <windows.h>

#include <optional>
#include <vector>

#include "tray/app/StripPorts.h"
#include "tray/drawing/Geometry.h"
#include "tray/strip/TaskbarStripModel.h"
#include "tray/strip/TaskbarStripPalette.h"

namespace Tovra::Tray::Windows {

// The layered, top-most, never-activated window of class "Tovra.Tray.TaskbarStrip" that shows the
// rendered strip over the taskbar. The application object creates the window (owned by the
// taskbar) and hands it over; this object draws, moves, hides and finally destroys it. UI thread.
class TaskbarStripWindow final : public IStripWindow {
public:
    static constexpr const wchar_t* ClassName = L"Tovra.Tray.TaskbarStrip";
    static constexpr DWORD ExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;  // 0x08080088
    static constexpr DWORD Style = WS_POPUP;

    TaskbarStripWindow(HWND window, HWND owner) : window_(window), owner_(owner) {}
    ~TaskbarStripWindow() override { Dispose(); }
    TaskbarStripWindow(const TaskbarStripWindow&) = delete;
    TaskbarStripWindow& operator=(const TaskbarStripWindow&) = delete;

    HWND Window() const noexcept { return window_; }
    std::uintptr_t Handle() const noexcept override { return reinterpret_cast<std::uintptr_t>(window_); }
    void* Owner() const noexcept override { return owner_; }
    bool Alive() const noexcept override { return window_ && IsWindow(window_); }
    bool Visible() const noexcept override { return visible_; }
    Bounds VisibleRect() const noexcept override { return visibleRect_; }
    // Rendered pixel uploads so far (re-rendering is skipped while nothing changed).
    int Uploads() const noexcept { return uploads_; }

    // Throws InvalidOperationError or Win32Error when the window cannot take the pixels.
    void Update(const std::vector<TaskbarStripDevice>& devices, const TaskbarStripLayout& layout, const Bounds& bounds,
                const TaskbarStripPalette& palette, int scale, bool forceTopmost) override;
    void EnsureTopmost() override;
    // The next Update draws and uploads again whatever it is given (after resume or a new session,
    // the surface may be gone).
    void ForgetRendered() noexcept override {
        devices_.clear();
        palette_.reset();
        scale_ = width_ = height_ = 0;
        rendered_ = false;
    }
    void Hide() override;
    void Dispose();
    bool Contains(POINT screen) const noexcept;
    bool Contains(TrayPoint screen) const noexcept override { return Contains(POINT{screen.X, screen.Y}); }

    bool PointerMove() override;
    void PointerLeave() noexcept override;
    // True for a release of the button after a press in this window while visible.
    bool PointerButton(bool right, bool down) noexcept override;
    // A hover notification arrived: the next move arms hover tracking again.
    void HoverSeen() noexcept override { hoverTracking_ = false; }

private:
    void Upload(const std::vector<std::uint32_t>& pixels, const Bounds& bounds);

    HWND window_;
    HWND owner_;
    std::vector<TaskbarStripDevice> devices_{};
    std::optional<TaskbarStripPalette> palette_{};
    int scale_ = 0, width_ = 0, height_ = 0;
    bool rendered_ = false;
    int uploads_ = 0;
    bool visible_ = false;
    Bounds visibleRect_{};
    bool leaveTracking_ = false, hoverTracking_ = false, leftDown_ = false, rightDown_ = false;
};

}  // namespace Tovra::Tray::Windows
