#pragma once
#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/diagnostics/DiagnosticExport.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/shell/DesktopRefreshDebouncer.h"
#include "tray/shell/TrayCore.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray::Windows {

class TrayParts;
class TrayIcons;
class WindowsDiagnosticsDesktop;

// The application object: one per process, on the UI thread (a single-threaded COM apartment).
// It makes the process the single running instance, owns every long-lived component, hosts the
// hidden window "Tovra.Tray.Host" whose procedure turns posted results, system notifications and
// one-shot timers into calls, and shuts down in order under one time limit.
//
// The notification-area icons are driven from here. The panel, hover card, menu, banner, taskbar
// strip, diagnostics and update client attach to this object when they are built; their messages
// and timers are routed here already and do nothing until then.
class TrayApp final : public ITrayHost {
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
    static void LaunchInstallerAfterShutdown(const std::wstring& installerPath);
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
    void RequestExit();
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

    // The diagnostic commands the panel and the menu call, and the status they show.
    IDiagnosticsCommands& Diagnostics() { return *diagnostics_; }

private:
    static LRESULT CALLBACK HostCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void CALLBACK WinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG objectId, LONG childId,
                                  DWORD thread, DWORD time);
    void RegisterDeviceNotifications();
    HDEVNOTIFY RegisterInterfaceNotification(const GUID& interfaceClass);
    HWINEVENTHOOK InstallHook(DWORD event, DWORD processId, DWORD threadId);
    void HandleTimer(UINT_PTR id);
    void OnResumeOrSession();
    void Build();
    void BuildDiagnostics();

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
    // Whether the taskbar behind the icons is dark (light inks on it).
    bool darkTaskbar_ = true;
    std::optional<std::wstring> pendingInstaller_{};
    std::string dataFolder_{};

    DesktopRefreshDebouncer desktopRefresh_{};
    std::unique_ptr<TrayCore> core_{};
    // The components the core drives, kept for the parts of the shell that read them directly.
    std::unique_ptr<TrayParts> parts_;
    std::unique_ptr<TrayIcons> icons_;
    // Cancels a running diagnostic export at shut-down (the application's own token is the core's).
    std::stop_source diagnosticsStop_{};
    std::unique_ptr<DiagnosticExport> diagnosticExport_;
    std::unique_ptr<WindowsDiagnosticsDesktop> diagnosticsDesktop_;
    std::unique_ptr<DiagnosticsController> diagnostics_;
};

}  // namespace Tovra::Tray::Windows
