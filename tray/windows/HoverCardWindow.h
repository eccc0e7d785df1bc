#pragma once
#include <windows.h>

#include <memory>
#include <optional>

#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/text/HoverCardContent.h"
#include "tray/app/WindowPorts.h"
#include "tray/windows/PopupSupport.h"

namespace Tovra::Tray {
class TrayModel;
}

namespace Tovra::Tray::Windows {

// The card shown while the pointer rests on a tray icon or a strip segment: never activated, no
// input. The application creates its window ("Tovra.Tray.HoverCard"), builds the content and runs
// the show, close and park timing; this class draws, places, fades and hides. UI thread only.
class HoverCardWindow final : public IHoverCardWindow {
public:
    static constexpr const wchar_t* ClassName = L"Tovra.Tray.HoverCard";
    static constexpr DWORD ExStyle = 0x082000A8;  // no-activate, no redirection, tool, transparent, topmost

    // Takes the window; the model gives the theme setting and must outlive the card.
    HoverCardWindow(HWND window, const TrayModel& model, CompositionFactory compositions = DirectCompositionFactory());
    ~HoverCardWindow() override { Dispose(); }
    HoverCardWindow(const HoverCardWindow&) = delete;
    HoverCardWindow& operator=(const HoverCardWindow&) = delete;

    // InvalidOperationError "找不到悬停卡片显示器", "找不到悬停卡片显示器的工作区" or
    // "无法定位悬停卡片"; graphics errors as the composition raises them.
    void Show(const HoverCardContent& content, const Bounds& anchor) override;
    // Only while shown; force rebuilds the graphics (after a lost device).
    void Update(const HoverCardContent& content, const Bounds& anchor, bool force) override;
    // True while a fade-out runs: the caller hides the card after it. False: hide it at once.
    bool BeginClose() override;
    void Hide() override;
    // Hides the window, drops the graphics and destroys the window. Repeatable.
    void Dispose() noexcept override;

    HWND Window() const noexcept { return window_; }
    bool Shown() const noexcept { return shown_; }

private:
    void Render(const HoverCardContent& content, const Bounds& anchor, bool force);
    void DisposeGraphics() noexcept;

    const TrayModel& model_;
    CompositionFactory compositions_;
    HWND window_;
    PopupGraphics graphics_;
    std::unique_ptr<Composition::Layer> card_;
    int cardHeight_ = 0;
    std::optional<HoverCardContent> last_{};
    bool shown_ = false, closing_ = false;
    std::optional<Bounds> lastRect_{};
};

}  // namespace Tovra::Tray::Windows
