/*
 * Draws, places, fades and hides the hover card. Render decides what to rebuild. The whole
 * graphics are rebuilt when forced, when missing, or when the monitor, scale or dark mode changed.
 * The card layer is rebuilt when missing or when the height changed. The drawing is redone when
 * graphics were rebuilt or the content differs from last_. shown_ and closing_ tie Show, Update,
 * BeginClose and Hide together, so a show or update that arrives during a fade-out cancels it by
 * restoring opacity.
 */
#include "tray/windows/HoverCardWindow.h"

#include <cmath>

#include "tray/drawing/Graphics.h"
#include "tray/model/TrayModel.h"
#include "tray/panel/HoverCardScene.h"
#include "tray/text/Presentation.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/PanelIcon.h"

namespace Tovra::Tray::Windows {

HoverCardWindow::HoverCardWindow(HWND window, const TrayModel& model, CompositionFactory compositions)
    : model_(model), compositions_(std::move(compositions)), window_(window) {}

void HoverCardWindow::Render(const HoverCardContent& content, const Bounds& anchor, bool force) {
    const auto [monitor, info, work] = MonitorNear(anchor, "找不到悬停卡片显示器");
    const int height = content.Height();
    const float scale = HoverCardScene::Scale(Desktop::Dpi(monitor), work, height);
    if (!(scale > 0)) throw InvalidOperationError("找不到悬停卡片显示器的工作区");
    const bool dark = Presentation::ResolveDark(model_.Settings().Theme, Desktop::DarkApps());

    // The 0.001 tolerance ignores float drift. For example, scales of 1.25 and 1.2504 differ by
    // 0.0004, which does not trigger a rebuild.
    const bool rebuild = force || !graphics_.Surface || monitor != graphics_.Monitor ||
                         std::abs(scale - graphics_.Scale) > 0.001f || dark != graphics_.Dark;
    if (rebuild) {
        DisposeGraphics();
        graphics_.Rebuild(window_, compositions_, monitor, scale, dark);
        lastRect_.reset();
    }
    // DisposeGraphics clears card_, so a graphics rebuild always gets a fresh layer here too.
    if (!card_ || cardHeight_ != height) {
        card_.reset();
        card_ = std::make_unique<Composition::Layer>(*graphics_.Surface, &graphics_.Surface->Root(), 0.0f, 0.0f,
                                                     HoverCardScene::Width, static_cast<float>(height));
        cardHeight_ = height;
    }
    // A rebuilt layer is blank, so it is redrawn even when the content is unchanged.
    if (rebuild || !HoverCardScene::ContentEquals(last_, content)) {
        // The logo is only read for the empty card, so a damaged resource costs only that card.
        card_->Draw([&](ICanvas& canvas) {
            HoverCardScene::Draw(canvas, content, graphics_.Look.Palette, graphics_.Look.Backdrop,
                                 content.Kind == HoverCardKind::Empty
                                     ? std::span<const std::uint8_t>(PanelIcon::Pixels())
                                     : std::span<const std::uint8_t>());
        });
        graphics_.Surface->Root().Clip(HoverCardScene::Width, static_cast<float>(height));
        last_ = content;
    }
    const Bounds rect = HoverCardScene::Place(anchor, Desktop::MonitorBounds(info), work, height, scale, ReadTaskbarEdge());
    PlaceAndCommit(window_, *graphics_.Surface, lastRect_, rect, "无法定位悬停卡片");
}

void HoverCardWindow::Show(const HoverCardContent& content, const Bounds& anchor) {
    // Clears closing_ and remembers whether a fade-out was running.
    const bool wasClosing = std::exchange(closing_, false);
    Render(content, anchor, false);
    if (shown_) {
        // Already visible: restoring full opacity cancels the fade-out that BeginClose started.
        if (wasClosing) {
            graphics_.Surface->Root().ResetOpacity();
            graphics_.Surface->Commit();
        }
        return;
    }
    // Fades in only when animations are on and there is no backdrop. Otherwise the card appears at
    // full opacity.
    if (graphics_.Look.Animations && !graphics_.Look.Backdrop)
        graphics_.Surface->Root().Fade(0, 1, 0, 0.14, Ease::Standard());
    else
        graphics_.Surface->Root().ResetOpacity();
    graphics_.Surface->Commit();
    ShowWindow(window_, SW_SHOWNA);
    shown_ = true;
}

void HoverCardWindow::Update(const HoverCardContent& content, const Bounds& anchor, bool force) {
    // Calls made while the card is hidden do nothing. Only Show makes it visible.
    if (!shown_) return;
    const bool wasClosing = std::exchange(closing_, false);
    Render(content, anchor, force);
    if (wasClosing) graphics_.Surface->Root().ResetOpacity();
    graphics_.Surface->Commit();
}

bool HoverCardWindow::BeginClose() {
    if (!shown_) return false;
    const bool fades = graphics_.Look.Animations && !graphics_.Look.Backdrop;
    // A repeated call reports the same answer without starting the fade again.
    if (closing_) return fades;
    closing_ = true;
    // closing_ stays set even without a fade, so a later Show or Update knows to restore opacity.
    if (!fades || !graphics_.Surface) return false;
    graphics_.Surface->Root().Fade(1, 0, 0, 0.13, Ease::Exit());
    graphics_.Surface->Commit();
    return true;
}

void HoverCardWindow::Hide() {
    closing_ = false;
    if (!shown_) return;
    ShowWindow(window_, SW_HIDE);
    shown_ = false;
    // After hiding, the surface is asked to trim what it holds.
    if (graphics_.Surface) graphics_.Surface->Trim();
}

void HoverCardWindow::DisposeGraphics() noexcept {
    card_.reset();
    graphics_.Surface.reset();
    // Zeroing the height and forgetting last_ forces the next Render to create the layer and
    // redraw.
    cardHeight_ = 0;
    last_.reset();
}

void HoverCardWindow::Dispose() noexcept {
    if (!window_) return;
    ShowWindow(window_, SW_HIDE);
    DisposeGraphics();
    shown_ = false;
    DestroyWindow(std::exchange(window_, nullptr));
}

}  // namespace Tovra::Tray::Windows
