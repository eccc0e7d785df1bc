/*
 * Builds and shows the game-entry banner. Show finds the monitor nearest the game window and
 * derives the banner area and scale. It resolves the theme to a palette and rebuilds the
 * composition and its one layer. It then draws the scene, commits, and moves and shows the window
 * without activating it. Dispose releases these in the reverse order.
 */
#include "tray/windows/GameBannerWindow.h"

#include "tray/drawing/Graphics.h"
#include "tray/model/TrayModel.h"
#include "tray/panel/GameBannerScene.h"
#include "tray/records/DeviceBrand.h"
#include "tray/text/Presentation.h"
#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows {

GameBannerWindow::GameBannerWindow(HWND window, const TrayModel& model, CompositionFactory compositions)
    : model_(model), compositions_(std::move(compositions)), window_(window) {}

void GameBannerWindow::Show(const DeviceStatus& device, const RuntimeEstimate& runtime, int otherCount,
                            HWND gameWindow) {
    constexpr const char* NoMonitor = "找不到横幅所在显示器";
    // MONITOR_DEFAULTTONEAREST always yields a monitor, even for a game window that lies off every
    // screen.
    HMONITOR monitor = MonitorFromWindow(gameWindow, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    if (!Desktop::TryGetMonitor(monitor, info)) throw InvalidOperationError(NoMonitor);
    const Bounds area = GameBannerScene::Area(Desktop::MonitorBounds(info), Desktop::WorkBounds(info));
    const float scale = GameBannerScene::Scale(Desktop::Dpi(monitor), area);
    // The negated comparison also rejects a NaN scale.
    if (!(scale > 0)) throw InvalidOperationError(NoMonitor);
    const TraySettings& settings = model_.Settings();
    const bool dark = Presentation::ResolveDark(settings.Theme, Desktop::DarkApps());
    const bool backdrop = Desktop::Backdrop(window_, dark);
    const Palette palette = Desktop::PanelPalette(dark);

    // The layer is built on the composition, so it is dropped first, before the composition it
    // refers to.
    layer_.reset();
    composition_.reset();
    composition_ = compositions_(window_, scale);
    layer_ = std::make_unique<Composition::Layer>(*composition_, &composition_->Root(), 0.0f, 0.0f,
                                                  GameBannerScene::Width, GameBannerScene::Height);
    const auto parts = Presentation::GameEntryBannerParts(device, runtime, otherCount);
    const GameBannerScene::Content content{
        .Brand = DeviceBrandResolver::Resolve(device.Device),
        .Tone = Presentation::Tone(device, settings.ThresholdFor(device.Device.Id)),
        .Name = model_.Name(device.Device),
        .Title = parts.Headline,
        .Detail = parts.Detail,
    };
    layer_->Draw([&](ICanvas& canvas) { GameBannerScene::Draw(canvas, content, palette, backdrop); });
    composition_->Root().Clip(GameBannerScene::Width, GameBannerScene::Height);
    // Restores full opacity on the root before the commit.
    composition_->Root().ResetOpacity();
    composition_->Commit();

    if (!MoveWindowTo(window_, GameBannerScene::Place(area, scale))) {
        throw InvalidOperationError("无法显示进游戏提醒横幅");
    }
    // SW_SHOWNA shows the window without activating it, so the game keeps the foreground.
    ShowWindow(window_, SW_SHOWNA);
}

void GameBannerWindow::Dispose() noexcept {
    if (!window_) return;
    ShowWindow(window_, SW_HIDE);
    // The graphics were created for window_, so they are released before the window is destroyed.
    layer_.reset();
    composition_.reset();
    DestroyWindow(std::exchange(window_, nullptr));
}

}  // namespace Tovra::Tray::Windows
