#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/Time.h"
#include "tray/app/WindowPorts.h"
#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/panel/PanelFeeds.h"
#include "tray/panel/PopupPanelRules.h"
#include "tray/panel/PopupScene.h"
#include "tray/windows/InlineEdit.h"
#include "tray/windows/PopupSupport.h"

namespace Tovra::Tray {
class TrayModel;
}

namespace Tovra::Tray::Windows {

// The pop-up panel's window: its scale and place over the taskbar, its composition, the current
// page's scene (and the page sliding out during a page change), the height and page motions, and
// the pointer, wheel and key input the application forwards. The application creates the window
// ("Tovra.Tray.Popup"), carries out the targets returned, and destroys it (Dispose). Failures
// propagate to the application's window procedure, which logs them and destroys the window.
// UI thread only.
class PopupWindow final : public IPanelWindow {
public:
    static constexpr const wchar_t* ClassName = L"Tovra.Tray.Popup";
    static constexpr DWORD InteractiveExStyle = 0x00200088;  // no redirection bitmap, tool window, topmost
    static constexpr DWORD NoticeExStyle = 0x08200088;       // the same, never activated
    static constexpr UINT ReclaimMessage = WM_APP + 16;
    static constexpr UINT_PTR AnimationTimer = 1;

    struct Setup {
        TrayModel* Model = nullptr;  // must outlive the window
        HWND Window = nullptr;       // taken: Dispose destroys it
        Bounds Anchor{};             // the tray icon or strip segment clicked, in pixels
        int Page = 0;
        std::optional<std::string> ReminderKey{};  // a reminder notice (page 3)
        CompositionFactory Compositions = DirectCompositionFactory();
        const IDiagnosticLabels* Labels = &NoDiagnosticLabels();
        std::span<const std::uint8_t> Logo{};  // the panel logo's pixels
        std::function<std::int64_t()> Ticks{};  // GetTickCount64 when empty
    };

    using RenderInputs = PanelRenderInputs;
    using EditResult = PanelEditResult;

    explicit PopupWindow(Setup setup);
    ~PopupWindow() override { Dispose(); }
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    // InvalidOperationError "找不到弹窗显示器", "找不到弹窗显示器的工作区" or "无法定位弹窗";
    // graphics errors as the composition raises them. Nothing once closing.
    void Render(const RenderInputs& inputs) override;
    void Show() override;
    // After the panel lost activation just after opening: true while a reclaim is (being) asked.
    bool TryReclaimFocus() override;
    void ReclaimHandled() noexcept override { reclaimPending_ = false; }
    // True: a close motion runs and the caller destroys the window after it; false: destroy now.
    bool BeginClose() override;
    // Hides the window, drops the graphics and destroys the window. Repeatable.
    void Dispose() noexcept override;

    // Opens the rename box over a Rename target's field; nothing when the target or its device
    // is gone. Errors as InlineEdit raises them.
    void StartEdit(const PopupTarget& target) override;
    EditResult FinishEdit(bool commit, bool returnFocus) override;
    const InlineEdit* RenameBox() const noexcept { return edit_.get(); }
    bool HasRenameBox() const override { return edit_ != nullptr; }
    bool IsRenameBox(std::uintptr_t window) const override {
        return edit_ && edit_->Edit() && reinterpret_cast<std::uintptr_t>(edit_->Edit()) == window;
    }
    std::intptr_t PaintEditColors(std::uintptr_t deviceContext) override;
    void Spin() override {
        if (scene_) scene_->Spin();
    }
    std::uintptr_t Handle() const override { return reinterpret_cast<std::uintptr_t>(window_); }

    void Navigate(int page) override;
    // Where the next render places the panel (the strip moved under it).
    void SetAnchor(const Bounds& anchor) noexcept override { anchor_ = anchor; }
    void ToggleOffline() override;
    // The settings page: opens or closes a row's option list, or applies a chosen option through
    // apply; both run the list's open and close motion on the animation timer. apply is called
    // last: it may re-render or destroy this panel.
    void ToggleSetting(int row) override;
    void SelectSetting(const PopupTarget& target, const std::function<void(const TraySettings&)>& apply) override;
    void Animate() override;
    bool UpdateCursor() override;
    void PointerMove(LPARAM point) override;
    void PointerLeave() override;
    void CaptureChanged() override;
    PopupTarget PointerButton(LPARAM point, bool down) override;
    PopupTarget Key(int virtualKey) override;
    void Wheel(int delta) override;

    HWND Window() const noexcept { return window_; }
    bool IsNotice() const noexcept override { return PopupPanelRules::IsNoticePage(page_, reminderKey_.has_value()); }
    int Page() const noexcept override { return page_; }
    const std::optional<std::string>& ReminderKey() const noexcept override { return reminderKey_; }
    PopupTarget FocusedTarget() const { return scene_ ? scene_->Focused() : PopupTarget{}; }
    PopupScene* Scene() noexcept { return scene_.get(); }
    bool Shown() const noexcept { return shown_; }
    bool Closing() const noexcept override { return closing_; }
    bool Settled() const noexcept override;
    bool UpdatesOpenedFromSettings() const noexcept override { return updatesFromSettings_; }
    float Scale() const noexcept { return graphics_.Scale; }
    float Height() const noexcept { return height_; }
    bool InTransition() const noexcept { return transition_.has_value(); }

private:
    std::int64_t Now() const;
    int AvailableHeight() const;
    bool Footer() const;
    PanelSize SizeOf(int page) const;
    void ReplaceScene(const PanelSize& size);
    void FinishTransition();
    bool Resize(float height);
    void DrawScene();
    void ScrollRows(int rows);
    void AnimateSettings();
    void UpdateSettingsAnimation();
    void RedrawSettings();
    void ChangeLayout();
    PointF ClientPoint(LPARAM point) const;
    void CancelPress(bool releaseCapture);
    void DisposeGraphics() noexcept;

    TrayModel& model_;
    HWND window_;
    Bounds anchor_;
    Bounds placementAnchor_{};
    int page_;
    std::optional<std::string> reminderKey_;
    CompositionFactory compositions_;
    const IDiagnosticLabels* labels_;
    std::span<const std::uint8_t> logo_;
    std::function<std::int64_t()> ticks_;

    RenderInputs inputs_{};
    Bounds monitorRect_{}, workRect_{};
    PopupGraphics graphics_;
    std::unique_ptr<Composition::Layer> base_, background_;
    int backgroundHeight_ = 0;
    float height_ = 0;
    std::optional<Bounds> lastRect_{};

    std::unique_ptr<PopupScene> scene_, outgoing_;
    std::optional<PopupPanelRules::Transition> transition_{};
    int mainScroll_ = 0, devicesScroll_ = 0;
    bool updatesFromSettings_ = false;
    bool offlineExpanded_ = false;

    std::unique_ptr<InlineEdit> edit_;
    PointerButtonState<PopupTarget> press_{};
    bool leaveTracked_ = false;
    PopupPanelRules::WheelSteps wheel_{};

    bool shown_ = false;
    std::int64_t shownAt_ = 0;
    bool closing_ = false, reclaimTried_ = false, reclaimPending_ = false;
};

}  // namespace Tovra::Tray::Windows
