#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/panel/TrayMenu.h"
#include "tray/app/WindowPorts.h"
#include "tray/windows/PopupSupport.h"

namespace Tovra::Tray {
class TrayModel;
}

namespace Tovra::Tray::Windows {

// The custom-drawn context menu of the tray icons and the strip. The application creates its
// window ("Tovra.Tray.Menu"), forwards its messages, carries out the returned command and destroys
// it after the fade. UI thread only.
class TrayMenuWindow final : public IMenuWindow {
public:
    static constexpr const wchar_t* ClassName = L"Tovra.Tray.Menu";
    static constexpr DWORD ExStyle = 0x00200088;  // no redirection, tool, topmost
    // Posted to itself to take the foreground back from the taskbar right after showing.
    static constexpr UINT ReclaimMessage = WM_APP + 16;
    static constexpr std::uint64_t ReclaimWindowMs = 400;

    // Takes the window; the model gives the theme setting and must outlive the menu.
    TrayMenuWindow(HWND window, const TrayModel& model, CompositionFactory compositions = DirectCompositionFactory());
    ~TrayMenuWindow() override { Dispose(); }
    TrayMenuWindow(const TrayMenuWindow&) = delete;
    TrayMenuWindow& operator=(const TrayMenuWindow&) = delete;

    // InvalidOperationError "找不到菜单显示器", "找不到菜单显示器的工作区" or "无法定位托盘菜单";
    // graphics errors as the composition raises them.
    void Show(const Bounds& anchor) override;
    void Render(bool force) override;
    // The desktop refresh moves an open menu to a new anchor before rendering it.
    void SetAnchor(const Bounds& anchor) noexcept override { anchor_ = anchor; }
    bool TryReclaimFocus() override;
    void ReclaimHandled() noexcept override { reclaimPending_ = false; }
    // True while a fade-out runs (the application destroys the menu after it); false: destroy now.
    bool BeginClose() override;
    bool UpdateCursor() override;
    void PointerMove(LPARAM point) override;
    void PointerLeave() override;
    void CaptureChanged() override;
    TrayMenuCommand PointerButton(LPARAM point, bool down) override;
    // (command, close).
    std::pair<TrayMenuCommand, bool> Key(int virtualKey) override;
    // Hides the window, drops the graphics and destroys the window. Repeatable.
    void Dispose() noexcept override;

    HWND Window() const noexcept { return window_; }
    bool Shown() const noexcept { return shown_; }
    bool Closing() const noexcept override { return closing_; }
    std::uintptr_t Handle() const override { return reinterpret_cast<std::uintptr_t>(window_); }
    const TrayMenuState& State() const noexcept { return state_; }

private:
    PointF ClientPoint(LPARAM point) const;
    void Apply(const TrayMenuEffect& effect);
    void Redraw();
    void RedrawAndCommit();
    void DisposeGraphics() noexcept;

    const TrayModel& model_;
    CompositionFactory compositions_;
    HWND window_;
    PopupGraphics graphics_;
    std::unique_ptr<Composition::Layer> layer_;
    std::uint64_t shownAt_ = 0;
    TrayMenuState state_{};
    bool shown_ = false, reclaimTried_ = false, reclaimPending_ = false, closing_ = false;
    std::optional<Bounds> lastRect_{};
    Bounds anchor_{};
};

}  // namespace Tovra::Tray::Windows
