#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tray/base/HostProtocol.h"
#include "tray/strip/StripRetrySchedule.h"
#include "tray/strip/TaskbarControls.h"
#include "tray/strip/TaskbarStripAutomation.h"
#include "tray/strip/TaskbarStripDisplay.h"
#include "tray/strip/TaskbarStripPalette.h"
#include "tray/windows/TaskbarStripWindow.h"

namespace Tovra::Tray {
class TrayModel;
}

namespace Tovra::Tray::Windows {

// What the application object lends the strip: its host window, window creation, timers, the
// icon refresh (which refreshes the strip first) and the log. UI thread only.
struct StripHostHooks {
    HWND Host = nullptr;
    std::function<HWND(HWND owner)> MakeStripWindow;
    std::function<void(HostTimer, std::uint32_t)> ArmTimer;
    std::function<void(HostTimer)> KillTimer;
    std::function<void()> RefreshIcon;
    std::function<void()> RereadGameMode;  // a full-screen application came or went
    std::function<void(const std::string&)> Log;
    std::function<std::int64_t()> NowMs;
    // The worker's UI Automation connection and shell reading; the real ones unless a test passes
    // others.
    std::function<std::unique_ptr<ITaskbarAutomationSession>()> CreateSession;
    TaskbarShellReader ReadShell;
};

// The tray interaction's side of the strip: hover card, panel and menu. The application binds it
// to its own pop-ups; the defaults do nothing, for a strip tested on its own.
class IStripPopups {
public:
    virtual ~IStripPopups() = default;
    virtual void ShowHoverCard(const Bounds& /*anchor*/) {}
    virtual void CloseHoverCard() {}       // closes a hover card that belongs to the strip
    virtual void DestroyHoverCard() {}     // any hover card
    virtual void DestroyStripHoverCard() {}  // a hover card that belongs to the strip, without a fade
    virtual void RerenderHoverCard() {}    // a hover card that belongs to the strip
    virtual bool AnyPopupOpen() const { return false; }  // panel, menu or an unparked hover card
    virtual std::int64_t LastDismissal() const { return 0; }
    // Left (0) toggles the panel, right (1) opens the menu, anchored at the strip.
    virtual void RequestTrayAction(int /*action*/, POINT /*point*/) {}
    virtual void ReanchorStripPopup() {}
    virtual void RerenderPanel() {}
};

// The strip as the application object runs it: tracks the taskbar window, asks the UI Automation
// worker for readings, stabilizes them, places and draws the strip, keeps backdrop and palette
// current, retries with bounded delays and turns pointer input into pop-ups.
class TaskbarStripController {
public:
    static constexpr std::int64_t PendingTimeoutMs = 3000;
    static constexpr std::int64_t ForcedReadSpacingMs = 2000;
    static constexpr std::uint32_t BackdropSampleDelayMs = 450;
    static constexpr std::int64_t ClickGuardMs = 300;

    TaskbarStripController(StripHostHooks hooks, IStripPopups& popups, const TraySettings& settings);
    ~TaskbarStripController();
    TaskbarStripController(const TaskbarStripController&) = delete;
    TaskbarStripController& operator=(const TaskbarStripController&) = delete;

    static LRESULT CALLBACK StripCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Queries.
    bool StripGeometryPending() const;
    bool StripGeometryTimedOut() const;
    // What is left of the pending wait (0 when not pending or timed out).
    std::uint32_t PendingRemainingMs() const;
    std::optional<std::string> DisplayLocationFallbackReason() const;
    bool ShouldRefreshStripOnForeground() const;
    // The display and the pending reading, for the choice between the strip and the icons.
    StripIconState IconState() const;
    bool IconsWanted() const { return IconState().IconsWanted(); }
    const TaskbarStripDisplay& Display() const noexcept { return display_; }
    bool DarkTaskbar() const noexcept { return darkTaskbar_; }
    const TaskbarStripPalette& Palette() const noexcept { return palette_; }
    const TaskbarStripWindow* Window() const noexcept { return window_.get(); }
    bool PanelOnStrip() const noexcept { return panelOnStrip_; }
    void SetPanelOnStrip(bool value) noexcept { panelOnStrip_ = value; }

    // Commands.
    void UpdateSettings(const TraySettings& settings);
    void RefreshStripGeometry(bool forceRead, bool reset);
    void CompleteStripGeometry();
    void RefreshStrip(const TrayModel& model);
    void HandleStripAppBar(std::uint32_t code);
    void RecoverStrip();
    void HandleStripRetryTimer();
    void HandleStripBackdropTimer(const TrayModel& model);
    void RefreshTaskbarTheme(bool refreshIcons);
    void NotifyStripBackdropTransition();
    void SetSuppressed(bool suppressed);
    void SetGameMode(bool active) noexcept { gameMode_ = active; }
    void RequestReTopmost() noexcept { reTopmostPending_ = true; }
    // After resume or a returning session: the window's last-rendered state, and the backdrop's
    // sampled and theme-transition flags.
    void ResetRendered() noexcept {
        if (window_) window_->ForgetRendered();
        ClearSampledFlags();
    }
    // After a display or DPI change: the backdrop is sampled again.
    void ClearSampledFlags() noexcept {
        sampled_ = false;
        themeTransition_ = false;
    }
    void EnsureTopmost();
    void DisposeStrip();

private:
    TrayDisplayLocation Location() const noexcept { return settings_.DisplayLocation; }
    std::int64_t Now() const { return hooks_.NowMs(); }
    TaskbarStripAutomation* EnsureStripAutomation();
    void ApplyStripDisplay(const TaskbarStripDisplay& display);
    void ApplyStripAppearanceSettings();
    void InitializeTaskbarBackdrop();
    void ScheduleStripRetry(std::uint32_t delay, bool reset);
    void StopStripRetryTimer();
    void ScheduleStripBackdropSample(std::uint32_t delay);
    void StopStripBackdropTimer();
    void StopStripTracking();
    void DestroyStripWindow();
    bool CanSample() const;
    bool HandleStripPointer(UINT message);
    void ClickStrip(bool right, POINT point);
    void Log(const std::string& line) const {
        if (hooks_.Log) hooks_.Log(line);
    }

    static TaskbarStripController* current_;

    StripHostHooks hooks_;
    IStripPopups& popups_;
    TraySettings settings_;
    HWND taskbar_ = nullptr;
    TaskbarStripGeometry geometry_{};
    TaskbarStripDisplay display_{};
    std::unique_ptr<TaskbarStripWindow> window_;
    std::shared_ptr<TaskbarStripAutomation> worker_;
    TaskbarControlsStabilizer stabilizer_;
    bool pending_ = false;
    std::int64_t pendingSince_ = 0;
    StripRetrySchedule retry_;
    std::int64_t lastForcedRead_ = 0;
    StripRestartBackOff restart_;
    bool appBarSubscribed_ = false;
    bool windowFailed_ = false;
    bool fallbackLogged_ = false;
    bool reTopmostPending_ = false;
    bool suppressed_ = false;
    bool gameMode_ = false;
    bool panelOnStrip_ = false;
    TaskbarBackdrop themeBackdrop_{};
    TaskbarBackdrop backdrop_{};
    TaskbarStripPalette palette_{};
    bool darkTaskbar_ = true;
    bool sampled_ = false;
    bool themeTransition_ = false;
    std::int64_t sampleDue_ = 0;
    std::int64_t lastStripClick_ = 0;
};

}  // namespace Tovra::Tray::Windows
