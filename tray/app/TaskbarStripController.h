#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/app/StripPorts.h"
#include "tray/app/WindowPorts.h"
#include "tray/strip/StripRetrySchedule.h"
#include "tray/strip/TaskbarControls.h"
#include "tray/strip/TaskbarStripDisplay.h"
#include "tray/strip/TaskbarStripPalette.h"

namespace Tovra::Tray {

class TrayModel;

// The tray interaction's side of the strip: hover card, panel and menu. UI thread only.
class IStripPopups {
public:
    virtual ~IStripPopups() = default;
    virtual void ShowHoverCard(const Bounds& anchor) = 0;
    virtual void CloseHoverCard() = 0;         // a hover card that belongs to the strip, with its fade
    virtual void DestroyHoverCard() = 0;       // any hover card
    virtual void DestroyStripHoverCard() = 0;  // a hover card that belongs to the strip, without a fade
    virtual void RerenderHoverCard() = 0;      // a hover card that belongs to the strip
    virtual bool AnyPopupOpen() const = 0;     // panel, menu or a hover card that is not parked
    virtual std::int64_t LastDismissal() const = 0;
    // Left (0) toggles the panel, right (1) opens the menu, anchored at the strip.
    virtual void RequestTrayAction(int action, TrayPoint point) = 0;
    virtual void ReanchorStripPopup() = 0;
    virtual void RerenderPanel() = 0;
};

// The strip as the application runs it: tracks the taskbar window, asks the taskbar reader for
// readings, treats the first seconds after finding a taskbar as pending, stabilizes the readings,
// places and draws the strip, keeps backdrop and palette current, retries with bounded delays,
// restarts a dead reader with back-off, logs fallbacks and turns pointer input into pop-ups.
// Once disposed nothing starts again. UI thread only.
class TaskbarStripController final : public IStripPort {
public:
    using WorkerStarter = std::function<std::shared_ptr<IStripWorker>()>;
    struct Parts {
        const TrayModel* Model = nullptr;
        IStripShell* Shell = nullptr;
        IStripDesktop* Desktop = nullptr;
        IHostTimers* Timers = nullptr;  // none: no host window (nothing is scheduled)
        IStripPopups* Popups = nullptr;
        // A new strip window, owned by the taskbar window; throws when none could be made.
        std::function<std::unique_ptr<IStripWindow>(void* owner)> MakeWindow;
        WorkerStarter StartWorker;
        std::function<void()> RefreshIcon;     // refreshes the strip first, then the icons
        std::function<void()> RereadGameMode;  // a full-screen application came or went
        std::function<void(const std::string&)> Log;
        const Core::IClock* Clock = nullptr;
        TraySettings Settings{};
    };

    static constexpr std::int64_t PendingTimeoutMs = 3000;
    static constexpr std::int64_t ForcedReadSpacingMs = 2000;
    static constexpr std::uint32_t BackdropSampleDelayMs = 450;
    static constexpr std::uint32_t ReTopmostDelayMs = 750;
    static constexpr std::int64_t ClickGuardMs = 300;

    // The UI Automation worker over the given session and shell reading, posting its host message
    // and reading the time through the host's own.
    static WorkerStarter AutomationWorkers(std::function<std::unique_ptr<ITaskbarAutomationSession>()> createSession,
                                           TaskbarShellReader readShell, std::function<bool()> post,
                                           const Core::IClock& clock, std::function<void(const std::string&)> log);

    explicit TaskbarStripController(Parts parts);
    ~TaskbarStripController() override;
    TaskbarStripController(const TaskbarStripController&) = delete;
    TaskbarStripController& operator=(const TaskbarStripController&) = delete;

    // ---- IStripPort
    std::optional<Bounds> ShownRect() const override;
    bool Contains(TrayPoint cursor) const override;
    bool PanelOnStrip() const override { return panelOnStrip_; }
    void SetPanelOnStrip(bool value) override { panelOnStrip_ = value; }
    std::optional<std::string> DisplayLocationFallbackReason() const override;
    bool DarkTaskbar() const override { return darkTaskbar_; }
    void RefreshStrip(const TraySettings& settings, bool gameMode, bool covered) override;
    StripIconState IconState() const override;
    void RefreshTaskbarTheme(bool refreshIcons) override;
    void RefreshStripGeometry(bool forceRead, bool reset) override;
    void NotifyStripBackdropTransition() override;
    bool ShouldRefreshStripOnForeground() override;
    bool StripGeometryPending() const override;
    void RecoverStrip() override;
    void ResetRendered() override;
    void ClearSampledFlags() override;
    void HandleStripRetryTimer() override;
    void HandleStripBackdropTimer() override;
    void CompleteStripGeometry() override;
    void HandleStripAppBar(std::uint32_t code) override;
    void ReTopmostStep(bool windowsOpen) override;
    void RequestReTopmost() override { reTopmostPending_ = true; }

    // ---- the rest of the strip's state and commands
    bool StripGeometryTimedOut() const;
    // What is left of the pending wait (0 when not pending or timed out).
    std::uint32_t PendingRemainingMs() const;
    const TaskbarStripDisplay& Display() const noexcept { return display_; }
    const TaskbarStripPalette& Palette() const noexcept { return palette_; }
    const IStripWindow* Window() const noexcept { return window_.get(); }
    bool ReTopmostPending() const noexcept { return reTopmostPending_; }
    bool Disposed() const noexcept { return disposed_; }
    void UpdateSettings(const TraySettings& settings);
    // Draws the strip for the model as it is now.
    void RefreshStrip();
    void SetSuppressed(bool suppressed);
    void SetGameMode(bool active) noexcept { gameMode_ = active; }
    // A decoded message of the strip window; false: the default procedure answers it.
    bool HandleStripPointer(StripPointer message);
    // Stops tracking and lets the worker go; afterwards the strip stays gone.
    void DisposeStrip();

private:
    TrayDisplayLocation Location() const noexcept { return settings_.DisplayLocation; }
    std::int64_t Now() const { return clock_.TickMs(); }
    IStripWorker* EnsureStripAutomation();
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
    void ClickStrip(bool right, TrayPoint point);
    void ArmTimer(HostTimer timer, std::uint32_t ms) {
        if (parts_.Timers) parts_.Timers->ArmTimer(timer, ms);
    }
    void KillTimer(HostTimer timer) {
        if (parts_.Timers) parts_.Timers->KillTimer(timer);
    }
    void RefreshIcon() {
        if (parts_.RefreshIcon) parts_.RefreshIcon();
    }
    void Log(const std::string& line) const {
        if (parts_.Log) parts_.Log(line);
    }

    Parts parts_;
    IStripShell& shell_;
    IStripDesktop& desktop_;
    IStripPopups& popups_;
    const Core::IClock& clock_;
    TraySettings settings_;
    bool disposed_ = false;
    void* taskbar_ = nullptr;
    TaskbarStripGeometry geometry_{};
    TaskbarStripDisplay display_{};
    std::unique_ptr<IStripWindow> window_;
    std::shared_ptr<IStripWorker> worker_;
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

}  // namespace Tovra::Tray
