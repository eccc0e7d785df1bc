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
    const RECT area{ anchor.Left, anchor.Top, anchor.Right, anchor.Bottom };
    HMONITOR monitor = MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    if (!Desktop::TryGetMonitor(monitor, info)) throw InvalidOperationError("找不到悬停卡片显示器");
    const Bounds work = Desktop::WorkBounds(info);
    const int height = content.Height();
    const float scale = HoverCardScene::Scale(Desktop::Dpi(monitor), work, height);
    if (!(scale > 0)) throw InvalidOperationError("找不到悬停卡片显示器的工作区");
    const bool dark = Presentation::ResolveDark(model_.Settings().Theme, Desktop::DarkApps());

    const bool rebuild = force || !composition_ || monitor != monitor_ || std::abs(scale - scale_) > 0.001f ||
                         dark != dark_;
    if (rebuild) {
        DisposeGraphics();
        monitor_ = monitor;
        scale_ = scale;
        animations_ = Desktop::Animations();
        dark_ = dark;
        backdrop_ = Desktop::Backdrop(window_, dark);
        palette_ = Desktop::PanelPalette(dark);
        composition_ = compositions_(window_, scale);
        lastRect_.reset();
    }
    if (!card_ || cardHeight_ != height) {
        card_.reset();
        card_ = std::make_unique<Composition::Layer>(*composition_, &composition_->Root(), 0.0f, 0.0f,
                                                     HoverCardScene::Width, static_cast<float>(height));
        cardHeight_ = height;
    }
    if (rebuild || !HoverCardScene::ContentEquals(last_, content)) {
        // The logo is only read for the empty card, so a damaged resource costs only that card.
        card_->Draw([&](ICanvas& canvas) {
            HoverCardScene::Draw(canvas, content, palette_, backdrop_,
                                 content.Kind == HoverCardKind::Empty ? std::span<const std::uint8_t>(PanelIcon::Pixels())
                                                                      : std::span<const std::uint8_t>());
        });
        composition_->Root().Clip(HoverCardScene::Width, static_cast<float>(height));
        last_ = content;
    }
    const Bounds rect = HoverCardScene::Place(anchor, Desktop::MonitorBounds(info), work, height, scale, ReadTaskbarEdge());
    if (lastRect_ && *lastRect_ == rect) {
        composition_->Commit();
        return;
    }
    if (!MoveWindowTo(window_, rect)) throw InvalidOperationError("无法定位悬停卡片");
    lastRect_ = rect;
    composition_->Commit();
}

void HoverCardWindow::Show(const HoverCardContent& content, const Bounds& anchor) {
    const bool wasClosing = std::exchange(closing_, false);
    Render(content, anchor, false);
    if (shown_) {
        if (wasClosing) {
            composition_->Root().ResetOpacity();
            composition_->Commit();
        }
        return;
    }
    if (animations_ && !backdrop_) composition_->Root().Fade(0, 1, 0, 0.14, Ease::Standard());
    else composition_->Root().ResetOpacity();
    composition_->Commit();
    ShowWindow(window_, SW_SHOWNA);
    shown_ = true;
}

void HoverCardWindow::Update(const HoverCardContent& content, const Bounds& anchor, bool force) {
    if (!shown_) return;
    const bool wasClosing = std::exchange(closing_, false);
    Render(content, anchor, force);
    if (wasClosing) composition_->Root().ResetOpacity();
    composition_->Commit();
}

bool HoverCardWindow::BeginClose() {
    if (!shown_) return false;
    const bool fades = animations_ && !backdrop_;
    if (closing_) return fades;
    closing_ = true;
    if (!fades || !composition_) return false;
    composition_->Root().Fade(1, 0, 0, 0.13, Ease::Exit());
    composition_->Commit();
    return true;
}

void HoverCardWindow::Hide() {
    closing_ = false;
    if (!shown_) return;
    ShowWindow(window_, SW_HIDE);
    shown_ = false;
    if (composition_) composition_->Trim();
}

void HoverCardWindow::DisposeGraphics() noexcept {
    card_.reset();
    composition_.reset();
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
