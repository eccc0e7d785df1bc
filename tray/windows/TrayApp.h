#pragma once
#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/drawing/Geometry.h"
#include "tray/diagnostics/DiagnosticExport.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/panel/PopupTarget.h"
#include "tray/shell/DesktopRefreshDebouncer.h"
#include "tray/shell/HoverCardTimeline.h"
#include "tray/shell/NoticeSchedule.h"
#include "tray/shell/TrayCore.h"
#include "tray/shell/TrayInteraction.h"
#include "tray/shell/TrayPorts.h"
#include "tray/windows/TaskbarStripController.h"
#include "tray/text/HoverCardContent.h"
#include "tray/update/UpdateOrchestrator.h"

namespace Tovra::Tray::Windows {

class TrayParts;
class TrayIcons;
class GameBannerHost;
class TaskbarStripController;

class HoverCardWindow;
class TrayMenuWindow;
class PopupHost;
class PopupWindow;
class WindowsDiagnosticsDesktop;

// The application object: one per process, on the UI thread (a single-threaded COM apartment).
// It makes the process the single running instance, owns every long-lived component, hosts the
// hidden window "Tovra.Tray.Host" whose procedure turns posted results, system notifications and
// one-shot timers into calls, and shuts down in order under one time limit.
//
// The notification-area icons, the hover card, the menu and the banner are driven from here. The
// panel is reached through IPopupHost; the taskbar strip, diagnostics and update client attach to
// this object when they are built; their messages and timers are routed here already and do
// nothing until then.
class TrayApp final : public ITrayHost, private ITrayWindowSet {
public:
    static constexpr const wchar_t* HostClass = L"Tovra.Tray.Host";
    static constexpr const wchar_t* WindowTitle = L"Tovra";
    static constexpr const wchar_t* InstanceMutex = L"Local\\Tovra.Battery.Tray";
    static constexpr const wchar_t* SetupMutex = L"Local\\Tovra.Battery.Setup";
    static constexpr const wchar_t* WakeMessageName = L"Tovra.Tray.Wake";
    static constexpr DWORD AfterSetupWaitMs = 35000;

    // Single instance, construction, the message loop and the ordered shut-down; the exit code.
    static int Run(bool afterSetup);
    // Wakes the running instance (its panel opens), when it runs this same executable.
    static void WakeExistingInstance();
    // Starts the verified installer silently, after checking it once more; on any failure the
    // tray comes back through "--after-setup".
    static void LaunchInstallerAfterShutdown(const VerifiedPackage& installer, const UpdateCache& cache);
    static void Log(const std::string& message);
    static void Log(const std::string& message, const std::exception_ptr& error);

    TrayApp();
    ~TrayApp() override;
    TrayApp(const TrayApp&) = delete;
    TrayApp& operator=(const TrayApp&) = delete;

    int Loop();
    void Dispose();
    void Register(const wchar_t* className, WNDPROC procedure);
    HWND MakeWindow(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent);
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void RequestExit() override;
    void ScheduleDesktopRefresh(bool force);
    void FlushDesktopRefresh();
    void RefreshDesktop(bool force);

    // ITrayHost
    void ArmTimer(HostTimer timer, std::uint32_t milliseconds) override;
    void KillTimer(HostTimer timer) override;
    MessagePoster Poster() override;
    DesktopGameReading ReadGameMode(const TraySettings& settings) override;
    std::optional<std::uint32_t> LastInputTick() override;
    void SetAutostart(bool enable, bool clearApproval) override;
    void SetForegroundTracking() override;
    void RefreshIcon() override;
    void OnGameModeEntered() override;
    void OnAutoUpdateChanged(bool enabled) override;
    // The panel's Updates command and the updates page's actions; false for any other target
    // and without a panel.
    bool PopupCommand(const PopupTarget& target);
    // Redraws the panel with the current inputs, without animation.
    void RenderPopup();
    void RenderWindows(bool force) override;
    void ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override;
    std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override;

    // The tray icons' callback message.
    void HandleTray(WPARAM wParam, LPARAM lParam);
    // The rectangle the panel and the menu are placed against: the last-used icon, else the click
    // point, else the taskbar's notification corner.
    Bounds Anchor(std::optional<TrayPoint> click) const;

    // The hover card: shown while the pointer rests on an icon, closed 200 ms after it leaves,
    // faded, then parked hidden for 5 s so that coming back reuses the window.
    using HoverSource = HoverCardTimeline::Source;
    void ShowHoverCard(HoverSource source, std::optional<std::string> key, const Bounds& anchor);
    void RenderHoverCard(bool force);
    void AdvanceHoverCard();
    void ParkHoverCard();

    // The menu: its window's messages, and its close after the fade.
    bool HandleMenu(UINT message, WPARAM wParam, LPARAM lParam);
    // Carries out a command of the menu in the running application, as choosing it does. Under
    // Wine the menu cannot be drawn, so a test build of the program reaches its commands this way;
    // UI thread only, and nothing in the program itself calls it.
    static void RunMenuCommand(TrayMenuCommand command);
    void CloseMenu();

    bool ShouldShowWelcome() const;
    void ShowWelcome();
    void OpenTaskbarSettings();

    // The low-battery banner on the game's monitor when a game starts; destroyed by its timer
    // 4.5 s later or by the next banner.
    void ShowGameEntryBanner(HWND gameWindow);
    void DestroyGameBanner();

    // The panel beside the anchor (the icon or strip segment in pixels): a reminder notice for a
    // key, else the page (0 main, 4 first-use guide). False when it could not be shown (logged).
    bool ShowPopup(std::optional<std::string> reminderKey, const Bounds& anchor, int page);
    // Closes it with its motion (destroyed by the panel-close timer) or at once.
    void ClosePopup();
    void DestroyPopup();

    // What the updates page reads and the commands it sends.
    IUpdateView* UpdateView() noexcept { return updates_.get(); }

    // The diagnostic commands the panel and the menu call, and the status they show.
    IDiagnosticsCommands& Diagnostics() { return *diagnostics_; }

private:
    // ITrayWindowSet
    bool KnowsIcon(std::uint32_t iconId) const override;
    void IconUsed(std::uint32_t iconId) override;
    void ShowHoverCard(std::uint32_t iconId, TrayPoint point) override;
    void CloseHoverCard(std::uint32_t iconId) override;
    void DestroyHoverCard() override;
    void ShowMenu(TrayPoint point) override;
    void DestroyMenu() override;
    void ReadGameMode(bool force) override;
    bool GameModeActive() const override;
    void ScheduleWork() override;
    void WriteLog(const std::string& line) override { Log(line); }
    bool Exiting() const override;
    void RequestPoll() override;
    void OpenUpdatesPage(std::optional<TrayPoint> point) override;
    void ShowDiagnostics() override;

    static LRESULT CALLBACK HostCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MenuCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The panel's messages: what HandlePopup does not answer goes to the default procedure.
    static LRESULT CALLBACK PanelCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool HandlePopup(PopupWindow& panel, UINT message, WPARAM wParam, LPARAM lParam);
    bool PanelLostFocus(PopupWindow& panel, UINT message, HWND other);
    void ExecutePopupCommand(PopupWindow& panel, const PopupTarget& target);
    void CompletePanelEdit(PopupWindow& panel, bool commit);
    static LRESULT CALLBACK HoverCardCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK BannerCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The fixed answers of the windows that take no input; false: not handled here.
    static bool HandlePassthroughOverlay(HWND window, UINT message, LRESULT& result);
    // The procedure of such a window: a failure is logged and the window's owner destroys it.
    static LRESULT OverlayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* failure,
                                    void (TrayApp::*destroy)());
    void ShowHoverCardCore(HoverSource source, const Bounds& anchor, const HoverCardContent& content,
                           Core::UtcTime now);
    class MenuPort;
    static void CALLBACK WinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG objectId, LONG childId,
                                  DWORD thread, DWORD time);
    void RegisterDeviceNotifications();
    HDEVNOTIFY RegisterInterfaceNotification(const GUID& interfaceClass);
    HWINEVENTHOOK InstallHook(DWORD event, DWORD processId, DWORD threadId);
    void HandleTimer(UINT_PTR id);
    void OnResumeOrSession();
    void Build();
    void BuildUpdates();
    void BuildDiagnostics();
    // The panel or menu was opened from the strip (the strip keeps the flag).
    bool PanelOnStrip() const { return strip_ && strip_->PanelOnStrip(); }
    void SetPanelOnStrip(bool value) {
        if (strip_) strip_->SetPanelOnStrip(value);
    }
    // The strip window's rectangle while it is shown.
    std::optional<Bounds> ShownStrip() const;
    // Where the strip shows battery levels now and why, for the diagnostic report.
    std::optional<StripDisplayState> StripState() const;

    static TrayApp* current_;

    Core::UtcTime startedAt_{};
    HINSTANCE module_ = nullptr;
    HWND host_ = nullptr;
    UINT taskbarCreated_ = 0;
    UINT wakeMessage_ = 0;
    HDEVNOTIFY hidNotification_ = nullptr;
    HDEVNOTIFY portNotification_ = nullptr;
    HWINEVENTHOOK foregroundHook_ = nullptr;
    HWINEVENTHOOK locationHook_ = nullptr;
    HWND foregroundWindow_ = nullptr;
    DWORD followedProcess_ = 0;
    DWORD followedThread_ = 0;
    bool foregroundPosted_ = false;
    bool locationPosted_ = false;
    bool sessionRegistered_ = false;
    bool deviceArrival_ = false;
    bool settingsLoaded_ = false;
    bool welcomePending_ = false;
    bool disposed_ = false;
    // Whether the taskbar behind the icons is dark (light inks on it); the strip's estimate.
    bool darkTaskbar_ = true;
    // A game or full-screen window of another program covers the strip (the last desktop reading).
    bool stripCovered_ = false;
    std::string dataFolder_{};

    DesktopRefreshDebouncer desktopRefresh_{};
    std::unique_ptr<TrayCore> core_{};
    // The components the core drives, kept for the parts of the shell that read them directly.
    std::unique_ptr<TrayParts> parts_;
    std::unique_ptr<TrayIcons> icons_;
    std::unique_ptr<GameBannerHost> banner_;
    // The strip's hovers and clicks as the tray interaction carries them out.
    class StripPopupBinding final : public IStripPopups {
    public:
        explicit StripPopupBinding(TrayApp& app) : app_(app) {}
        void ShowHoverCard(const Bounds& anchor) override;
        void CloseHoverCard() override;
        void DestroyHoverCard() override;
        void RerenderHoverCard() override;
        bool AnyPopupOpen() const override;
        std::int64_t LastDismissal() const override;
        void RequestTrayAction(int action, POINT point) override;
        void ReanchorStripPopup() override;
        void RerenderPanel() override;

    private:
        bool CardIsStrips() const;
        TrayApp& app_;
    };
    StripPopupBinding stripPopups_{ *this };
    std::unique_ptr<TaskbarStripController> strip_;

    // The panel as the tray interaction sees it.
    class PanelBinding final : public IPopupHost {
    public:
        explicit PanelBinding(TrayApp& app) : app_(app) {}
        bool HasPanel() const override;
        bool PanelIsNotice() const override;
        bool ShowPopup(const std::optional<std::string>& reminderKey, std::optional<TrayPoint> point, int page) override;
        void ClosePopup() override;
        void DestroyPopup() override;
        void CompleteEdit(bool commit) override;

    private:
        TrayApp& app_;
    };
    std::unique_ptr<PopupHost> panelHost_;
    PanelBinding panelBinding_{ *this };
    IPopupHost* popup_ = &panelBinding_;
    TrayInteraction interaction_{ *this, *popup_ };
    NoticeSchedule notices_{};
    std::optional<std::uint32_t> lastTrayIconId_{};

    std::unique_ptr<HoverCardWindow> hoverCard_;
    HoverCardTimeline hoverTimeline_{};
    Bounds hoverAnchor_{};
    std::optional<Core::UtcTime> hoverRerender_{};

    std::unique_ptr<TrayMenuWindow> menu_;
    std::optional<TrayPoint> menuPoint_{};
    std::unique_ptr<UpdateOrchestrator> updates_;
    // Cancels a running diagnostic export at shut-down (the application's own token is the core's).
    std::stop_source diagnosticsStop_{};
    std::unique_ptr<DiagnosticExport> diagnosticExport_;
    std::unique_ptr<WindowsDiagnosticsDesktop> diagnosticsDesktop_;
    std::unique_ptr<DiagnosticsController> diagnostics_;
};

}  // namespace Tovra::Tray::Windows
