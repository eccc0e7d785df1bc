#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "core/Time.h"
#include "tray/drawing/Composition.h"
#include "tray/model/DeviceStatus.h"
#include "tray/app/WindowPorts.h"
#include "tray/windows/PopupSupport.h"

namespace Tovra::Tray {
class TrayModel;
}

namespace Tovra::Tray::Windows {

// The short low-battery banner on the game's monitor when a game starts: a non-activating card in
// the work area's bottom-right corner. The application creates its window ("Tovra.Tray.GameBanner"),
// and hides and destroys it 4.5 s later. No input; UI thread only.
class GameBannerWindow final : public IBannerWindow {
public:
    static constexpr const wchar_t* ClassName = L"Tovra.Tray.GameBanner";
    static constexpr DWORD ExStyle = 0x082000A8;

    GameBannerWindow(HWND window, const TrayModel& model, CompositionFactory compositions = DirectCompositionFactory());
    ~GameBannerWindow() override { Dispose(); }
    GameBannerWindow(const GameBannerWindow&) = delete;
    GameBannerWindow& operator=(const GameBannerWindow&) = delete;

    // Draws, places and shows the banner without taking the foreground from the game; a second
    // call rebuilds the composition. InvalidOperationError "找不到横幅所在显示器" or
    // "无法显示进游戏提醒横幅"; graphics errors as the composition raises them.
    void Show(const DeviceStatus& device, const RuntimeEstimate& runtime, int otherCount, HWND gameWindow);
    void Show(const DeviceStatus& device, const RuntimeEstimate& runtime, int otherCount,
              std::uintptr_t gameWindow) override {
        Show(device, runtime, otherCount, reinterpret_cast<HWND>(gameWindow));
    }
    // Hides the window, drops the graphics and destroys the window. Repeatable.
    void Dispose() noexcept override;

    HWND Window() const noexcept { return window_; }

private:
    const TrayModel& model_;
    CompositionFactory compositions_;
    HWND window_;
    std::unique_ptr<Composition> composition_;
    std::unique_ptr<Composition::Layer> layer_;
};

}  // namespace Tovra::Tray::Windows
