/*
 * Draws and places the strip's layered window. Update renders and uploads new pixels only when
 * size, scale, palette or devices changed since the last upload, then moves or shows the window
 * only when needed. Upload copies the pixels into a temporary DIB section and hands them to
 * UpdateLayeredWindow with per-pixel alpha. The window also keeps the pointer state the controller
 * asks about: which mouse tracking requests are armed and which button is pressed. Hide and
 * PointerLeave reset that state.
 */
#include "tray/windows/TaskbarStripWindow.h"

#include <algorithm>
#include <cstring>

#include "tray/drawing/Graphics.h"
#include "tray/strip/TaskbarStripPixels.h"
#include "tray/windows/TaskbarStripDesktop.h"

namespace Tovra::Tray::Windows {

void TaskbarStripWindow::Update(const std::vector<TaskbarStripDevice>& devices, const TaskbarStripLayout& layout,
                                const Bounds& bounds, const TaskbarStripPalette& palette, int scale, bool forceTopmost) {
    const int w = bounds.Width(), h = bounds.Height();
    const bool wasHidden = !visible_;
    // The layout is not part of this comparison, so it is redrawn only when one of these values
    // changes.
    const bool same = rendered_ && w == width_ && h == height_ && scale == scale_ && palette_ == palette &&
                      devices == devices_;
    if (!same) {
        auto pixels = TaskbarStripPixels::Render(layout, palette, scale);
        TaskbarStripPixels::FillLayeredHitAlpha(pixels);
        Upload(pixels, bounds);
        devices_ = devices;
        palette_ = palette;
        scale_ = scale;
        width_ = w;
        height_ = h;
        rendered_ = true;
    }
    // A forced call or a first show after hiding moves the window to the top-most band. Otherwise
    // the z-order is kept, and nothing is done at all when it already shows at the same rectangle.
    const bool place = forceTopmost || wasHidden;
    if (!place && visible_ && visibleRect_ == bounds) return;
    UINT flags = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!place) flags |= SWP_NOZORDER;
    if (!SetWindowPos(window_, place ? HWND_TOPMOST : HWND_TOP, bounds.Left, bounds.Top, w, h, flags)) {
        throw Win32Error(GetLastError(), "无法放置直读条窗口");
    }
    visible_ = true;
    visibleRect_ = bounds;
}

// Every failure path releases the DC and bitmap before throwing, and the original bitmap is
// selected back before the DIB is deleted.
void TaskbarStripWindow::Upload(const std::vector<std::uint32_t>& pixels, const Bounds& bounds) {
    const int w = bounds.Width(), h = bounds.Height();
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) throw InvalidOperationError("无法创建直读条内存 DC");
    BITMAPINFO info = StripDesktop::TopDownBitmap(w, h);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        const DWORD code = GetLastError();
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(memory);
        throw Win32Error(code, "无法创建直读条位图");
    }
    auto* target = static_cast<std::uint32_t*>(bits);
    // The count is computed in size_t so a large width times height cannot overflow int.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t copied = std::min(count, pixels.size());
    std::memcpy(target, pixels.data(), copied * sizeof(std::uint32_t));
    // A pixel vector shorter than the bitmap still leaves no pixel unset. For example, 100×20
    // bounds give 2000 pixels; with 1800 rendered, the last 200 get the fill value.
    std::fill(target + copied, target + count, 0x01000000u);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (!previous || previous == HGDI_ERROR) {
        DeleteObject(bitmap);
        DeleteDC(memory);
        throw InvalidOperationError("无法选入直读条位图");
    }
    POINT position{bounds.Left, bounds.Top};
    SIZE size{w, h};
    POINT source{0, 0};
    // Constant alpha 255 leaves the per-pixel alpha in full control; AC_SRC_ALPHA expects
    // premultiplied colors.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL done = UpdateLayeredWindow(window_, nullptr, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    // The error code is taken before the cleanup calls can overwrite it.
    const DWORD code = done ? 0 : GetLastError();
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    if (!done) throw Win32Error(code, "无法更新直读条窗口");
    // Counts successful uploads only.
    ++uploads_;
}

void TaskbarStripWindow::EnsureTopmost() {
    // The result is ignored, so a failure leaves the window where it was.
    if (visible_ && Alive()) {
        SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

void TaskbarStripWindow::Hide() {
    if (visible_ && window_) ShowWindow(window_, SW_HIDE);
    visible_ = false;
    visibleRect_ = Bounds{};
    // Resetting tracking lets the next PointerMove arm it again, and a press before hiding cannot
    // finish as a click later.
    leaveTracking_ = hoverTracking_ = leftDown_ = rightDown_ = false;
}

void TaskbarStripWindow::Dispose() {
    Hide();
    // Sets window_ to null, so a second Dispose, such as the destructor's after an explicit call,
    // does nothing.
    if (Alive()) DestroyWindow(window_);
    window_ = nullptr;
}

bool TaskbarStripWindow::Contains(POINT screen) const noexcept {
    // Half-open: with Left 0 and Right 100, x 99 is inside and x 100 is not.
    return visible_ && screen.x >= visibleRect_.Left && screen.x < visibleRect_.Right && screen.y >= visibleRect_.Top &&
           screen.y < visibleRect_.Bottom;
}

bool TaskbarStripWindow::PointerMove() {
    // Requests only the tracking not yet armed. The result is true only when a new request
    // succeeded; it is false when hidden or when both are already armed.
    if (!visible_ || (leaveTracking_ && hoverTracking_)) return false;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.hwndTrack = window_;
    track.dwHoverTime = HOVER_DEFAULT;
    if (!leaveTracking_) track.dwFlags |= TME_LEAVE;
    if (!hoverTracking_) track.dwFlags |= TME_HOVER;
    if (!TrackMouseEvent(&track)) return false;
    leaveTracking_ = hoverTracking_ = true;
    return true;
}

void TaskbarStripWindow::PointerLeave() noexcept { leaveTracking_ = hoverTracking_ = leftDown_ = rightDown_ = false; }

bool TaskbarStripWindow::PointerButton(bool right, bool down) noexcept {
    bool& pressed = right ? rightDown_ : leftDown_;
    // A left press followed by a release returns true once; a second release returns false,
    // because pressed is already false.
    const bool click = !down && pressed && visible_;
    pressed = down;
    return click;
}

}  // namespace Tovra::Tray::Windows
