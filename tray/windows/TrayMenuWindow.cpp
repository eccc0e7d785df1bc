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
    if (!(scale > 0)) throw InvalidOperationError("找不到菜单显示器的工作区");
    const bool dark = Presentation::ResolveDark(model_.Settings().Theme, Desktop::DarkApps());

    if (force || !composition_ || monitor != monitor_ || std::abs(scale - scale_) > 0.001f || dark != dark_) {
        DisposeGraphics();
        monitor_ = monitor;
        scale_ = scale;
        animations_ = Desktop::Animations();
        dark_ = dark;
        backdrop_ = Desktop::Backdrop(window_, dark);
        palette_ = Desktop::PanelPalette(dark);
        composition_ = compositions_(window_, scale);
        const auto height = static_cast<float>(TrayMenuModel::ComputeTotalHeight());
        layer_ = std::make_unique<Composition::Layer>(*composition_, &composition_->Root(), 0.0f, 0.0f,
                                                      TrayMenuModel::Width, height);
        composition_->Root().Clip(TrayMenuModel::Width, height);
        lastRect_.reset();
    }
    Redraw();
    const Bounds rect = TrayMenuScene::Place(anchor_, Desktop::MonitorBounds(info), work, scale, ReadTaskbarEdge());
    PlaceAndCommit(window_, *composition_, lastRect_, rect, "无法定位托盘菜单");
}

void TrayMenuWindow::Show(const Bounds& anchor) {
    anchor_ = anchor;
    closing_ = false;
    Render(false);
    if (shown_) return;
    if (animations_ && !backdrop_ && composition_) {
        composition_->Root().Fade(0, 1, 0, 0.12, Ease::Standard());
        composition_->Commit();
    }
    ShowWindow(window_, SW_SHOW);
    shown_ = true;
    shownAt_ = GetTickCount64();
    SetForegroundWindow(window_);
}

bool TrayMenuWindow::TryReclaimFocus() {
    if (reclaimPending_) return true;
    if (reclaimTried_ || GetTickCount64() - shownAt_ > ReclaimWindowMs) return false;
    reclaimTried_ = reclaimPending_ = true;
    if (PostMessageW(window_, ReclaimMessage, 0, 0)) return true;
    reclaimPending_ = false;
    return false;
}

bool TrayMenuWindow::BeginClose() {
    const bool fades = animations_ && !backdrop_;
    if (closing_) return fades;
    closing_ = true;
    Apply(state_.BeginClose());
    if (!shown_ || !fades || !composition_) return false;
    composition_->Root().Fade(1, 0, 0, 0.1, Ease::Exit());
    composition_->Commit();
    return true;
}

PointF TrayMenuWindow::ClientPoint(LPARAM point) const {
    if (!(scale_ > 0)) return { -1, -1 };
    const auto x = static_cast<std::int16_t>(point & 0xFFFF);
    const auto y = static_cast<std::int16_t>((point >> 16) & 0xFFFF);
    return { static_cast<float>(x) / scale_, static_cast<float>(y) / scale_ };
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
    const bool overItem = scale_ > 0 && TrayMenuModel::Hit(static_cast<float>(cursor.x) / scale_,
                                                           static_cast<float>(cursor.y) / scale_) >= 0;
    SetCursor(LoadCursorW(nullptr, overItem ? IDC_HAND : IDC_ARROW));
    return true;
}

void TrayMenuWindow::PointerMove(LPARAM point) {
    const PointF p = ClientPoint(point);
    Apply(state_.PointerMove(p.X, p.Y));
}

void TrayMenuWindow::PointerLeave() { Apply(state_.PointerLeave(GetCapture() == window_)); }

void TrayMenuWindow::CaptureChanged() { Apply(state_.CaptureChanged()); }

TrayMenuCommand TrayMenuWindow::PointerButton(LPARAM point, bool down) {
    const PointF p = ClientPoint(point);
    const TrayMenuEffect effect = state_.PointerButton(p.X, p.Y, down);
    Apply(effect);
    return effect.Command;
}

std::pair<TrayMenuCommand, bool> TrayMenuWindow::Key(int virtualKey) {
    const TrayMenuEffect effect = state_.Key(virtualKey, GetKeyState(VK_SHIFT) < 0);
    Apply(effect);
    return { effect.Command, effect.Close };
}

void TrayMenuWindow::Redraw() {
    if (!layer_) return;
    layer_->Draw([&](ICanvas& canvas) { TrayMenuScene::Draw(canvas, state_, palette_, backdrop_); });
}

void TrayMenuWindow::RedrawAndCommit() {
    if (!layer_ || !composition_) return;
    Redraw();
    composition_->Commit();
}

void TrayMenuWindow::DisposeGraphics() noexcept {
    layer_.reset();
    composition_.reset();
}

void TrayMenuWindow::Dispose() noexcept {
    if (!window_) return;
    ShowWindow(window_, SW_HIDE);
    DisposeGraphics();
    shown_ = false;
    DestroyWindow(std::exchange(window_, nullptr));
}

}  // namespace Tovra::Tray::Windows
