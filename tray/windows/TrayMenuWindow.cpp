/*
 * Shows the tray menu as a frameless composed window. Render finds the monitor near the anchor and
 * rebuilds graphics only when forced or when the monitor, scale or theme changed; it then redraws
 * the scene and places the window. Show and BeginClose add fades when animations are on and there
 * is no backdrop. Pointer and key input goes to the menu state, whose returned effect Apply
 * carries out as capture, leave tracking or a redraw, and whose command goes back to the caller.
 */
#include "tray/windows/TrayMenuWindow.h"

#include <cmath>

#include "tray/drawing/Graphics.h"
#include "tray/model/TrayModel.h"
#include "tray/text/Presentation.h"
#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows {

TrayMenuWindow::TrayMenuWindow(HWND window, const TrayModel& model, CompositionFactory compositions)
    : model_(model), compositions_(std::move(compositions)), window_(window) {}

void TrayMenuWindow::Render(bool force) {
    const auto [monitor, info, work] = MonitorNear(anchor_, "找不到菜单显示器");
    const float scale = TrayMenuScene::Scale(Desktop::Dpi(monitor), work);
    // Written as a negated comparison so that a NaN scale is rejected too.
    if (!(scale > 0)) throw InvalidOperationError("找不到菜单显示器的工作区");
    const bool dark = Presentation::ResolveDark(model_.Settings().Theme, Desktop::DarkApps());

    // The 0.001 tolerance keeps float noise, such as 1.25 against 1.2500001, from forcing a
    // rebuild.
    if (force || !graphics_.Surface || monitor != graphics_.Monitor || std::abs(scale - graphics_.Scale) > 0.001f ||
        dark != graphics_.Dark) {
        DisposeGraphics();
        graphics_.Rebuild(window_, compositions_, monitor, scale, dark);
        const auto height = static_cast<float>(TrayMenuModel::ComputeTotalHeight());
        layer_ = std::make_unique<Composition::Layer>(*graphics_.Surface, &graphics_.Surface->Root(), 0.0f, 0.0f,
                                                      TrayMenuModel::Width, height);
        graphics_.Surface->Root().Clip(TrayMenuModel::Width, height);
        lastRect_.reset();
    }
    Redraw();
    const Bounds rect = TrayMenuScene::Place(anchor_, Desktop::MonitorBounds(info), work, scale, ReadTaskbarEdge());
    PlaceAndCommit(window_, *graphics_.Surface, lastRect_, rect, "无法定位托盘菜单");
}

void TrayMenuWindow::Show(const Bounds& anchor) {
    anchor_ = anchor;
    closing_ = false;
    Render(false);
    // A second Show while visible only re-renders and moves the window.
    if (shown_) return;
    if (graphics_.Look.Animations && !graphics_.Look.Backdrop && graphics_.Surface) {
        graphics_.Surface->Root().Fade(0, 1, 0, 0.12, Ease::Standard());
        graphics_.Surface->Commit();
    }
    ShowWindow(window_, SW_SHOW);
    shown_ = true;
    // Starts the interval within which TryReclaimFocus may still try.
    shownAt_ = GetTickCount64();
    SetForegroundWindow(window_);
}

bool TrayMenuWindow::TryReclaimFocus() {
    // Answers true while a posted reclaim is pending. Only one attempt is made, within
    // ReclaimWindowMs of Show; a failed post clears the pending flag but keeps reclaimTried_ set.
    if (reclaimPending_) return true;
    if (reclaimTried_ || GetTickCount64() - shownAt_ > ReclaimWindowMs) return false;
    reclaimTried_ = reclaimPending_ = true;
    if (PostMessageW(window_, ReclaimMessage, 0, 0)) return true;
    reclaimPending_ = false;
    return false;
}

bool TrayMenuWindow::BeginClose() {
    const bool fades = graphics_.Look.Animations && !graphics_.Look.Backdrop;
    // A repeated call does not restart the fade and answers whether one applies.
    if (closing_) return fades;
    closing_ = true;
    Apply(state_.BeginClose());
    // Returns false when no fade runs: hidden, animations off, a backdrop, or no surface.
    if (!shown_ || !fades || !graphics_.Surface) return false;
    graphics_.Surface->Root().Fade(1, 0, 0, 0.1, Ease::Exit());
    graphics_.Surface->Commit();
    return true;
}

PointF TrayMenuWindow::ClientPoint(LPARAM point) const {
    // Without graphics the point is (-1, -1).
    if (!(graphics_.Scale > 0)) return {-1, -1};
    // Sign-extended 16-bit halves keep positions left of or above the client area negative under
    // capture. Example: 0xFFF6 becomes -10, which at scale 1.5 gives about -6.67.
    const auto x = static_cast<std::int16_t>(point & 0xFFFF);
    const auto y = static_cast<std::int16_t>((point >> 16) & 0xFFFF);
    return {static_cast<float>(x) / graphics_.Scale, static_cast<float>(y) / graphics_.Scale};
}

void TrayMenuWindow::Apply(const TrayMenuEffect& effect) {
    if (effect.SetCapture) SetCapture(window_);
    if (effect.ReleaseCapture) ReleaseCapture();
    if (effect.TrackLeave) {
        TRACKMOUSEEVENT track{ sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0 };
        TrackMouseEvent(&track);
    }
    if (effect.Redraw) RedrawAndCommit();
}

bool TrayMenuWindow::UpdateCursor() {
    POINT cursor{};
    if (!GetCursorPos(&cursor) || !ScreenToClient(window_, &cursor)) return false;
    const bool overItem =
        graphics_.Scale > 0 && TrayMenuModel::Hit(static_cast<float>(cursor.x) / graphics_.Scale,
                                                  static_cast<float>(cursor.y) / graphics_.Scale) >= 0;
    // Shows the hand over an item and the arrow elsewhere, including when there is no scale.
    SetCursor(LoadCursorW(nullptr, overItem ? IDC_HAND : IDC_ARROW));
    return true;
}

void TrayMenuWindow::PointerMove(LPARAM point) {
    const PointF p = ClientPoint(point);
    Apply(state_.PointerMove(p.X, p.Y));
}

// The state is told whether this window currently holds the mouse capture.
void TrayMenuWindow::PointerLeave() { Apply(state_.PointerLeave(GetCapture() == window_)); }

void TrayMenuWindow::CaptureChanged() { Apply(state_.CaptureChanged()); }

TrayMenuCommand TrayMenuWindow::PointerButton(LPARAM point, bool down) {
    const PointF p = ClientPoint(point);
    const TrayMenuEffect effect = state_.PointerButton(p.X, p.Y, down);
    Apply(effect);
    return effect.Command;
}

std::pair<TrayMenuCommand, bool> TrayMenuWindow::Key(int virtualKey) {
    // GetKeyState is negative while Shift is held down.
    const TrayMenuEffect effect = state_.Key(virtualKey, GetKeyState(VK_SHIFT) < 0);
    Apply(effect);
    return { effect.Command, effect.Close };
}

void TrayMenuWindow::Redraw() {
    if (!layer_) return;
    layer_->Draw(
        [&](ICanvas& canvas) { TrayMenuScene::Draw(canvas, state_, graphics_.Look.Palette, graphics_.Look.Backdrop); });
}

void TrayMenuWindow::RedrawAndCommit() {
    if (!layer_ || !graphics_.Surface) return;
    Redraw();
    graphics_.Surface->Commit();
}

void TrayMenuWindow::DisposeGraphics() noexcept {
    // The layer draws into the surface, so it is released first.
    layer_.reset();
    graphics_.Surface.reset();
}

void TrayMenuWindow::Dispose() noexcept {
    if (!window_) return;
    ShowWindow(window_, SW_HIDE);
    DisposeGraphics();
    shown_ = false;
    // window_ is cleared before destroying the window, so a repeated Dispose returns at once.
    DestroyWindow(std::exchange(window_, nullptr));
}

}  // namespace Tovra::Tray::Windows
