#pragma once
#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/Time.h"
#include "tray/app/AppExit.h"
#include "tray/app/HostMessages.h"
#include "tray/app/ServicePorts.h"
#include "tray/app/StripPopups.h"
#include "tray/app/TaskbarStripController.h"
#include "tray/app/TrayWindows.h"
#include "tray/app/WindowPorts.h"
#include "tray/diagnostics/DiagnosticExport.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/shell/TrayCore.h"
#include "tray/shell/TrayPorts.h"
#include "tray/update/UpdateOrchestrator.h"

namespace Tovra::Tray::Windows {

class TrayParts;
class TrayIcons;
class TaskbarStripHost;
class WindowsDiagnosticsDesktop;

// The application object: one per process, on the UI thread (a single-threaded COM apartment).
// It makes the process the single running instance, owns every long-lived component, hosts the
// hidden window "Tovra.Tray.Host". What each message and timer does is decided by HostMessages and
// TrayWindows, and how the program ends by AppExit; this object turns Win32 messages into their
// calls and lends them the windows, the desktop, the icons, the strip and its registrations.
class TrayApp final : public ITrayHost,
                      public IHostTimers,
                      private ITrayWindowFactory,
                      private IDesktopPort,
                      private IExitPlatform {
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
    // Carries out a command of the menu in the running application, as choosing it does. Under
    // Wine the menu cannot be drawn, so a test build of the program reaches its commands this way;
    // UI thread only, and nothing in the program itself calls it.
    static void RunMenuCommand(TrayMenuCommand command);

    TrayApp();
    ~TrayApp() override;
    TrayApp(const TrayApp&) = delete;
    TrayApp& operator=(const TrayApp&) = delete;

    int Loop();
    void Dispose();
    void Register(const wchar_t* className, WNDPROC procedure);
    HWND MakeWindow(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent);
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // ITrayHost and IHostTimers
    void ArmTimer(HostTimer timer, std::uint32_t milliseconds) override;
    void KillTimer(HostTimer timer) override;
    MessagePoster Poster() override;
    DesktopGameReading ReadGameMode(const TraySettings& settings) override;
    std::optional<std::uint32_t> LastInputTick() override;
    void SetAutostart(bool enable, bool clearApproval) override;
    void SetForegroundTracking() override;
    void RefreshIcon() override;
    void RenderWindows(bool force) override;
    void OnGameModeEntered() override;
    void OnGameModeActive() override;
    void OnAutoUpdateChanged(bool enabled) override;
    void ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override;
    std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override;

private:
    class IconsPort;

    // ITrayWindowFactory
    std::unique_ptr<IPanelWindow> MakePanel(const PanelSetup& setup) override;
    std::unique_ptr<IHoverCardWindow> MakeHoverCard() override;
    std::unique_ptr<IMenuWindow> MakeMenu() override;
    std::unique_ptr<IBannerWindow> MakeBanner() override;
    // IDesktopPort
    std::uintptr_t ForegroundWindow() override;
    bool IsTaskbarWindow(std::uintptr_t window) override;
    std::string ForegroundKind(std::uintptr_t window) override;
    void SetForegroundWindow(std::uintptr_t window) override;
    std::optional<TrayPoint> CursorPosition() override;
    Bounds TaskbarAnchor() override;
    void PostDpiChanged() override;
    void OpenTaskbarSettings() override;
    // IDesktopPort and IExitPlatform
    void PostQuit() override;
    // IExitPlatform
    void RemoveNotifications() override;
    void DisposeStrip() override;
    void DisposeIcons() override;
    void DestroyHost() override;

    static LRESULT CALLBACK HostCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PopupCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MenuCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HoverCardCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK BannerCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The fixed answers of the windows that take no input; false: not handled here.
    static bool HandlePassthroughOverlay(HWND window, UINT message, LRESULT& result);
    // The procedure of such a window: a failure is logged and the window's owner destroys it.
    static LRESULT OverlayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* failure,
                                    void (TrayWindows::*destroy)());
    static void CALLBACK WinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG objectId, LONG childId,
                                  DWORD thread, DWORD time);
    void RegisterDeviceNotifications();
    HDEVNOTIFY RegisterInterfaceNotification(const GUID& interfaceClass);
    HWINEVENTHOOK InstallHook(DWORD event, DWORD processId, DWORD threadId);
    void Build();
    void BuildUpdates();
    void BuildDiagnostics();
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
    bool sessionRegistered_ = false;
    bool settingsLoaded_ = false;
    std::string dataFolder_{};

    std::unique_ptr<TrayParts> parts_;
    std::unique_ptr<TrayCore> core_;
    std::unique_ptr<AppExit> exit_;
    std::unique_ptr<TrayIcons> icons_;
    std::unique_ptr<TaskbarStripHost> stripHost_;
    std::unique_ptr<StripPopups> stripPopups_;
    std::unique_ptr<TaskbarStripController> strip_;
    std::unique_ptr<IconsPort> iconsPort_;
    std::unique_ptr<UpdateOrchestrator> updates_;
    std::unique_ptr<OrchestratorUpdates> updatesPort_;
    std::unique_ptr<DiagnosticExport> diagnosticExport_;
    std::unique_ptr<WindowsDiagnosticsDesktop> diagnosticsDesktop_;
    std::unique_ptr<DiagnosticsController> diagnostics_;
    std::unique_ptr<ExportDiagnostics> diagnosticsPort_;
    std::unique_ptr<TrayWindows> windows_;
    std::unique_ptr<HostMessages> messages_;
};

}  // namespace Tovra::Tray::Windows
