/*
 * Runs the tray process from start to exit. Run checks for a running setup and for an existing
 * instance through named mutexes, sets per-monitor DPI awareness, enters a single-threaded COM
 * apartment, then constructs TrayApp, runs its message loop and disposes it. A pending verified
 * installer starts only after COM is left and the instance mutex is released. The constructor and
 * Build wire TrayParts, TrayCore, AppExit, the strip, icons, updates, diagnostics, TrayWindows and
 * HostMessages, handing TrayApp itself to them as timer, desktop, factory and exit port. Static
 * Win32 callbacks reach the instance through current_. Shutdown goes through AppExit, which calls
 * back into RemoveNotifications, DisposeStrip, DisposeIcons and DestroyHost.
 */
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayAppPorts.h"

#include <dbt.h>
#include <objbase.h>
#include <wtsapi32.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/Utf16Text.h"
#include "core/threading/StopAwareWait.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/drawing/Graphics.h"
#include "tray/panel/UpdatePanelFeed.h"
#include "tray/shell/EntryRules.h"
#include "tray/shell/GameMode.h"
#include "tray/shell/InstallPaths.h"
#include "tray/shell/InstanceWake.h"
#include "tray/shell/UpdateCommands.h"
#include "tray/store/TrayLog.h"
#include "tray/update/InstallerLaunch.h"
#include "tray/update/ReleaseVersion.h"
#include "tray/update/UpdateErrors.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/GameBannerWindow.h"
#include "tray/windows/HeldInstaller.h"
#include "tray/windows/HoverCardWindow.h"
#include "tray/windows/PanelIcon.h"
#include "tray/windows/PopupWindow.h"
#include "tray/windows/TaskbarStripHost.h"
#include "tray/windows/TaskbarStripWindow.h"
#include "tray/windows/TrayMenuWindow.h"
#include "tray/windows/TrayIcons.h"
#include "tray/windows/TrayMenuWindow.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/WideText.h"
#include "tray/windows/WinHttpClient.h"
#include <shellapi.h>
#include "tray/windows/WindowsDiagnostics.h"

namespace Tovra::Tray::Windows {
namespace {

// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID HidInterfaceClass{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID ComPortInterfaceClass{0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The enumerator's value is itself the window message number that is posted to and dispatched by
// the host window.
constexpr UINT WmAppMessage(HostMessage message) { return static_cast<UINT>(message); }

// Wraps the formatted Win32 code in full-width parentheses so it can be appended directly to log
// lines and exception texts.
std::string Win32Text(DWORD code) { return "（Win32 " + TrayLog::Win32Code(code) + "）"; }

// Starts a program directly (no shell), without waiting for it: the application name is the
// program's absolute path, so no search order applies, and the command line is quoted as the C
// runtime reads it back. False when no process came.
bool StartProcess(const std::wstring& path, const std::vector<std::string_view>& arguments) {
    // The buffer holds MAX_PATH * 4 = 1040 characters. When the path does not fit,
    // GetFullPathNameW returns the size it needs, which is at least 1040, so the path is refused
    // rather than cut short.
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    if (length == 0 || length >= std::size(full)) return false;
    const std::wstring absolute(full, length);
    // The line is built on narrow text by InstallerLaunch::CommandLine and then widened.
    // CreateProcessW may write into its command-line argument, so a mutable buffer is passed
    // through data().
    std::wstring commandLine = Wide(InstallerLaunch::CommandLine(Narrow(absolute), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited and no creation flags are set; the child inherits this process's
    // environment and current directory.
    if (!CreateProcessW(absolute.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    // Nothing waits on the child, so both handles are closed at once; this does not end the
    // process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Pairs the narrowed path with its file identity; InstanceWake::Decide compares two such facts to
// tell whether both processes run the same executable.
ExecutableFacts FactsOf(const std::wstring& path) {
    return ExecutableFacts{.Path = Narrow(path), .Identity = Desktop::FileIdentityOf(path)};
}

}  // namespace

// The only route from static Win32 callbacks to the live instance; each callback checks it for
// null before use.
TrayApp* TrayApp::current_ = nullptr;

void TrayApp::Log(const std::string& message) { TrayParts::Log(message, nullptr); }
void TrayApp::Log(const std::string& message, const std::exception_ptr& error) { TrayParts::Log(message, error); }

int TrayApp::Run(bool afterSetup) {
    // With afterSetup the setup mutex is not probed, and further down an existing instance is
    // waited for instead of woken.
    if (!afterSetup) {
        // The handle only probes whether some process holds the named setup mutex, so it is closed
        // immediately.
        if (HANDLE setup = OpenMutexW(SYNCHRONIZE, FALSE, SetupMutex)) {
            CloseHandle(setup);
            Log("检测到安装或更新正在进行，本次启动已跳过");
            return ExitNormal;
        }
        // An access-denied failure still proves the setup mutex exists, so startup is skipped the
        // same way; any other error lets startup continue.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            Log("检测到安装或更新互斥量（无权打开），本次启动已跳过");
            return ExitNormal;
        }
    }

    // Asks for initial ownership. A newly created mutex is owned by this thread, and that
    // ownership marks the single instance until ReleaseMutex near the end of Run.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, InstanceMutex);
    if (!mutex) {
        const DWORD error = GetLastError();
        Log("无法打开单实例互斥量，跳过本次启动" + Win32Text(error));
        // Access denied means the instance mutex exists but cannot be opened, which is treated
        // like a running instance. Every other failure ends with the startup-failure code.
        if (error == ERROR_ACCESS_DENIED) {
            if (!afterSetup) WakeExistingInstance();
            return ExitNormal;
        }
        return ExitStartupFailure;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Creating an existing mutex does not take it.
        if (!afterSetup) {
            WakeExistingInstance();
            CloseHandle(mutex);
            return ExitNormal;
        }
        // Blocks up to AfterSetupWaitMs (35000 ms) for the old instance to let go. WAIT_ABANDONED
        // also gives this thread ownership when the old process died while holding the mutex. A
        // timeout or a failed wait gives up and exits normally.
        const DWORD wait = WaitForSingleObject(mutex, AfterSetupWaitMs);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
            Log("更新后接管托盘失败：旧实例在 35 秒内未退出");
            CloseHandle(mutex);
            return ExitNormal;
        }
    }

    // The manifest declares per-monitor awareness too; this covers a copy started without it.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    // Resolved at run time, so the program still starts where user32 lacks this export; the call's
    // result is ignored.
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    // Starts as the failure code, so a failed CoInitializeEx makes Run return it without
    // constructing anything.
    int exitCode = ExitStartupFailure;
    // Both values are copied out of the orchestrator before the application is destroyed, so the
    // installer can start after COM is left and the mutex is released.
    std::optional<VerifiedPackage> installer;
    std::optional<UpdateCache> updatesCache;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(com)) {
        try {
            std::unique_ptr<TrayApp> app;
            // The inner handler disposes an application that was constructed before the error and
            // rethrows, so the outer handler logs the error. When construction itself throws, app
            // stays empty and the constructor has already disposed.
            try {
                app = std::make_unique<TrayApp>();
                current_ = app.get();
                exitCode = app->Loop();
                if (app->updates_) {
                    installer = app->updates_->PendingInstaller();
                    updatesCache = app->updates_->Cache();
                }
            } catch (...) {
                if (app) {
                    try {
                        app->Dispose();
                    } catch (...) {
                    }
                }
                throw;
            }
            // On the normal path Dispose runs here; the destructor, run when app leaves the block,
            // calls Dispose once more.
            app->Dispose();
        } catch (...) {
            Log("托盘启动失败", std::current_exception());
            exitCode = ExitStartupFailure;
        }
        current_ = nullptr;
        CoUninitialize();
    }
    // Cleared again here because this line is also reached when CoInitializeEx failed.
    current_ = nullptr;
    ReleaseMutex(mutex);  // fails harmlessly when this thread does not own it
    CloseHandle(mutex);
    // Both values are present only when Loop returned normally and the orchestrator existed, so a
    // crashed run never launches an installer.
    if (installer && updatesCache) LaunchInstallerAfterShutdown(*installer, *updatesCache);
    return exitCode;
}

void TrayApp::WakeExistingInstance() {
    // Zero means the message name could not be registered, so nothing can be sent.
    const UINT wake = RegisterWindowMessageW(WakeMessageName);
    if (wake == 0) return;
    // No window of the host class means no running instance is reachable, and nothing is done.
    HWND window = FindWindowW(HostClass, nullptr);
    if (!window) return;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Only a window of this same program gets the wake message and the right to take the
    // foreground: any program may register a window under our class name.
    const auto decision = InstanceWake::Decide(FactsOf(Desktop::ProcessPath()),
                                               FactsOf(Desktop::ProcessImagePath(processId)));
    if (decision != WakeDecision::Wake) {
        Log(InstanceWake::RefusalText(decision).value_or(""));
        return;
    }
    // Lets the found process bring its own window to the foreground once it handles the posted
    // wake message.
    AllowSetForegroundWindow(processId);
    if (!PostMessageW(window, wake, 1, 0)) Log("唤醒已有实例失败" + Win32Text(GetLastError()));
}

void TrayApp::LaunchInstallerAfterShutdown(const VerifiedPackage& installer, const UpdateCache& cache) {
    try {
        // The installer waited in a folder the user can write to: only the very file that was
        // verified, and only from the updates folder, may start.
        // It is held open against writers from its last check until its process has started.
        std::optional<HeldInstaller> held;
        // Passed into Refusal as its last check. Each call reopens the package and keeps the
        // result in held; the lambda returns whether that open succeeded.
        const auto hold = [&](const VerifiedPackage& package) {
            held = HeldInstaller::Open(package);
            return held.has_value();
        };
        if (const auto refusal = InstallerLaunch::Refusal(installer, cache, hold)) {
            throw UpdateProcessStartError("无法启动Tovra安装器。" + *refusal);
        }
        const std::vector<std::string_view> switches(std::begin(InstallerLaunch::SilentSwitches),
                                                     std::end(InstallerLaunch::SilentSwitches));
        // Relies on Refusal having opened the package through hold whenever it returns no refusal;
        // Start takes the silent switches.
        const HANDLE process = held->Start(switches);
        if (!process) throw UpdateProcessStartError("无法启动Tovra安装器。");
        CloseHandle(process);
    } catch (...) {
        // Every failure above ends here. The tray relaunches its own executable with the
        // after-setup switch, but only when its path is known and the file still exists.
        Log("启动静默安装器失败，尝试恢复托盘程序", std::current_exception());
        const auto self = Desktop::ProcessPath();
        if (!self.empty() && GetFileAttributesW(self.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !StartProcess(self, {InstallerLaunch::AfterSetupSwitch})) {
            Log("恢复托盘程序失败" + Win32Text(GetLastError()));
        }
    }
}

// The order matters: parts_ must exist before core_, which takes its table, poller, files, events
// and gates, and exit_ needs core_. A destructor does not run for a constructor that throws, so
// the catch disposes before rethrowing.
TrayApp::TrayApp() : startedAt_(Core::SystemClock::Instance().UtcNow()) {
    module_ = GetModuleHandleW(nullptr);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    wakeMessage_ = RegisterWindowMessageW(WakeMessageName);
    dataFolder_ = Desktop::DataFolder();
    parts_ = std::make_unique<TrayParts>(dataFolder_);
    settingsLoaded_ = parts_->SettingsLoaded();
    core_ = std::make_unique<TrayCore>(TrayCore::Components{
        .Table = parts_->Table(), .Poller = parts_->Poller(), .Files = parts_->Files(), .Events = parts_->Events(),
        .Gates = parts_->Gates(), .Host = this, .Clock = &Core::SystemClock::Instance(), .Log = &TrayParts::Log});
    exit_ = std::make_unique<AppExit>(AppExit::Parts{
        .Core = core_.get(), .Platform = this, .Clock = &Core::SystemClock::Instance(), .Log = &TrayParts::Log});
    try {
        Build();
    } catch (...) {
        Dispose();
        throw;
    }
}

// Window classes are registered before host_ is created, and every component that is handed a port
// is built after the object behind that port. For example, windows_ comes after updatesPort_ and
// diagnosticsPort_, and exit_ and stripPopups_ are attached or bound only once windows_ exists.
void TrayApp::Build() {
    Register(HostClass, &TrayApp::HostCallback);
    Register(GameBannerWindow::ClassName, &TrayApp::BannerCallback);
    Register(HoverCardWindow::ClassName, &TrayApp::HoverCardCallback);
    Register(TrayMenuWindow::ClassName, &TrayApp::MenuCallback);
    Register(PopupWindow::ClassName, &TrayApp::PopupCallback);
    host_ = MakeWindow(HostClass, 0, WS_POPUP, nullptr);
    Register(TaskbarStripWindow::ClassName, &TaskbarStripHost::StripCallback);
    stripHost_ = std::make_unique<TaskbarStripHost>(host_, [](const std::string& line) { Log(line); });
    stripPopups_ = std::make_unique<StripPopups>();
    strip_ = std::make_unique<TaskbarStripController>(TaskbarStripController::Parts{
        .Model = &parts_->Model(),
        .Shell = stripHost_.get(),
        .Desktop = stripHost_.get(),
        .Timers = this,
        .Popups = stripPopups_.get(),
        .MakeWindow = TaskbarStripHost::Windows([this](HWND owner) {
            return MakeWindow(TaskbarStripWindow::ClassName, TaskbarStripWindow::ExStyle, TaskbarStripWindow::Style, owner);
        }),
        .StartWorker = stripHost_->Workers(Core::SystemClock::Instance()),
        .RefreshIcon = [this] { RefreshIcon(); },
        .RereadGameMode = [this] { core_->ReadGameMode(false); },
        .Log = [](const std::string& line) { Log(line); },
        .Clock = &Core::SystemClock::Instance(),
        .Settings = parts_->Table()->Settings()});
    // The controller takes stripHost_ as its shell and desktop port, so the host can only be
    // attached to it after the controller exists.
    stripHost_->Attach(strip_.get());
    icons_ = std::make_unique<TrayIcons>(
        host_, WmAppMessage(HostMessage::TrayIcon),
        TrayIconTimer{.Set = [this](std::uint32_t delay) { ArmTimer(HostTimer::IconRetry, delay); },
                      .Kill = [this] { KillTimer(HostTimer::IconRetry); }},
        [](std::string_view line) { Log(std::string(line)); },
        [](std::string_view line, const std::exception& error) { Log(TrayLog::Describe(line, error)); });
    iconsPort_ = std::make_unique<IconsPort>(*this);
    BuildUpdates();
    RegisterDeviceNotifications();
    // The result is kept so DestroyHost unregisters only a registration that actually succeeded.
    sessionRegistered_ = WTSRegisterSessionNotification(host_, NOTIFY_FOR_THIS_SESSION) != FALSE;
    BuildDiagnostics();
    windows_ = std::make_unique<TrayWindows>(TrayWindows::Parts{.Model = &parts_->Model(),
                                                               .Core = core_.get(),
                                                               .Factory = this,
                                                               .Timers = this,
                                                               .Icons = iconsPort_.get(),
                                                               .Strip = strip_.get(),
                                                               .Desktop = this,
                                                               .Updates = updatesPort_.get(),
                                                               .Diagnostics = diagnosticsPort_.get(),
                                                               .Exit = exit_.get(),
                                                               .Clock = &Core::SystemClock::Instance(),
                                                               .Zone = &SystemTimeZone(),
                                                               .Log = &TrayParts::Log,
                                                               .WelcomePending = parts_->WelcomePending()});
    exit_->Attach(windows_.get(), updatesPort_.get(), diagnosticsPort_.get());
    messages_ = std::make_unique<HostMessages>(HostMessages::Parts{.Model = &parts_->Model(),
                                                                   .Core = core_.get(),
                                                                   .Windows = windows_.get(),
                                                                   .Icons = iconsPort_.get(),
                                                                   .Strip = strip_.get(),
                                                                   .Desktop = this,
                                                                   .Timers = this,
                                                                   .Updates = updatesPort_.get(),
                                                                   .Diagnostics = diagnosticsPort_.get(),
                                                                   .Log = &TrayParts::Log,
                                                                   .TaskbarCreated = taskbarCreated_,
                                                                   .Wake = wakeMessage_});
    stripPopups_->Bind(windows_.get());
}

void TrayApp::BuildDiagnostics() {
    diagnosticExport_ = std::make_unique<DiagnosticExport>(JoinPath(dataFolder_, DiagnosticExport::FileName));
    diagnosticsDesktop_ = std::make_unique<WindowsDiagnosticsDesktop>(host_);
    DiagnosticsHooks hooks;
    // Flushes due read failures of the event tracker first, then collects settings, histories,
    // gates, strip state, process metrics and the game reading for the foreground window.
    hooks.BuildContext = [this] {
        parts_->Events()->FlushReadFailuresIfDue(static_cast<std::int64_t>(GetTickCount64()), true);
        const auto& settings = parts_->Table()->Settings();
        return BuildDiagnosticContext(DiagnosticContextInputs{
            .Settings = settings,
            .Histories = parts_->Model().DiagnosticHistories(),
            .Gates = parts_->Gates(),
            .Strip = StripState(),
            .Metrics = CollectProcessMetrics(startedAt_),
            .Game = Desktop::GameMode(GetForegroundWindow(), settings)});
    };
    // Captures the device layer, the registry and the platform description when the hooks are
    // built, and its body uses no member of TrayApp.
    hooks.GenerateReport = [native = parts_->DeviceLayer(), registry = parts_->Registry(),
                            platform = DescribePlatform()](const Core::Diagnostics::DiagnosticContext& context,
                                                           std::stop_token stop) {
        const Core::Diagnostics::DiagnosticReport::ReportOptions options{
            .Context = &context, .LiveRegistry = registry.get(), .Platform = platform};
        return GenerateMachineReport(native, std::move(stop), options);
    };
    hooks.LogTail = &TrayParts::RecentLog;
    hooks.LogSecrets = &LocalIdentityNames;
    hooks.Post = Poster();
    hooks.Log = &TrayParts::Log;
    hooks.IsExiting = [this] { return core_->Exiting(); };
    hooks.RefreshGameMode = [this] {
        core_->ReadGameMode(false);
        return core_->GameState().Active();
    };
    hooks.ScheduleWork = [this] { core_->ProcessWork(); };
    // These hooks check windows_ and updates_ for null because BuildDiagnostics runs before
    // windows_ is created.
    hooks.IsMenuOpen = [this] { return windows_ && windows_->Menu() != nullptr; };
    hooks.IsPanelOpen = [this] { return windows_ && windows_->Panel() != nullptr; };
    hooks.IsUpdateBusy = [this] { return updates_ && updates_->ViewState().IsBusy(); };
    hooks.ShowDevicesPage = [this] {
        if (windows_) windows_->ShowPopup(std::nullopt, std::nullopt, PanelPages::Devices);
    };
    hooks.RenderPopup = [this] {
        if (windows_) windows_->RenderPopup(false);
    };
    diagnostics_ = std::make_unique<DiagnosticsController>(*diagnosticExport_, *diagnosticsDesktop_, SystemFileSystem(),
                                                           std::move(hooks), core_->ApplicationToken());
    diagnosticsPort_ = std::make_unique<ExportDiagnostics>(*diagnostics_, *diagnosticExport_);
}

void TrayApp::BuildUpdates() {
    const auto processPath = Narrow(Desktop::ProcessPath());
    // The process path is passed as nullopt when it could not be read; it is compared with the
    // local application data folder and the recorded install directory.
    const bool installed = InstallPaths::IsInstalledExecutable(
        processPath.empty() ? std::nullopt : std::optional<std::string>(processPath), Desktop::LocalAppData(),
        Desktop::ReadInstalledDirectory());
    const auto events = parts_->EventTracker();
    updates_ = std::make_unique<UpdateOrchestrator>(UpdateOrchestrator::Ports{
        .Clock = &Core::SystemClock::Instance(),
        .ArmTimer = [this](HostTimer timer, std::uint32_t ms) { ArmTimer(timer, ms); },
        .KillTimer = [this](HostTimer timer) { KillTimer(timer); },
        .HasHostWindow = [this] { return host_ != nullptr; },
        .PostUpdateMessage = [post = Poster()] { post(HostMessage::UpdateActions); },
        .LogUpdate = [events](const std::string& line) { events->LogUpdateCheck(line); },
        .Log = [](const std::string& line, const std::exception_ptr& error) { Log(line, error); },
        .AutoUpdateEnabled = [this] { return parts_->Table()->Settings().AutoUpdateEnabled(); },
        .ReadGameMode =
            [this] {
                core_->ReadGameMode(false);
                return core_->GameModeActive();
            },
        .Render =
            [this] {
                if (windows_) windows_->RenderPopup(false);
            },
        .QuitForInstaller = [this] { exit_->QuitForInstaller(); },
        .OpenAddress =
            [](const std::string& address) {
                const auto wide = Wide(address);
                // ShellExecuteW signals success with a value above 32; 32 or less is an error,
                // which is turned into UpdateProcessStartError.
                const auto result = reinterpret_cast<INT_PTR>(
                    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
                if (result <= 32) throw UpdateProcessStartError("无法打开 " + address);
            },
        .MakeHttpClient = [] { return std::make_unique<WinHttpClient>(); },
        .RunTask = {},
        .Timers = nullptr,
        .UpdatesFolder = parts_->DataFiles().Updates().Folder(),
        .CurrentVersion = ReleaseVersion::Current(),
        .VersionLabel = UpdateOrchestrator::InitialLabel(ReleaseVersion::Current()),
        .Installed = installed});
    updatesPort_ = std::make_unique<OrchestratorUpdates>(*updates_);
}

// Destructors must not throw, so any error from a repeated Dispose is swallowed.
TrayApp::~TrayApp() {
    try {
        Dispose();
    } catch (...) {
    }
}

// Every class uses this module's instance and the arrow cursor. A failed registration, including a
// name already registered in this module, throws Win32Error.
void TrayApp::Register(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass)) {
        const DWORD error = GetLastError();
        throw Win32Error(error, "注册窗口类失败" + Win32Text(error));
    }
}

HWND TrayApp::MakeWindow(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent) {
    // Cleared first so that a failure which sets no error reports code 0 rather than a leftover
    // one. Windows are created at zero size at the origin.
    SetLastError(0);
    HWND window = CreateWindowExW(exStyle, className, WindowTitle, style, 0, 0, 0, 0, parent, nullptr, module_, nullptr);
    if (!window) {
        const DWORD error = GetLastError();
        throw Win32Error(error, "创建窗口失败" + Win32Text(error));
    }
    return window;
}

// Asks for device-interface arrivals and removals of one class, delivered to host_ as
// WM_DEVICECHANGE. A failure returns null, which is stored as is and skipped by
// RemoveNotifications.
HDEVNOTIFY TrayApp::RegisterInterfaceNotification(const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return RegisterDeviceNotificationW(host_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void TrayApp::RegisterDeviceNotifications() {
    hidNotification_ = RegisterInterfaceNotification(HidInterfaceClass);
    portNotification_ = RegisterInterfaceNotification(ComPortInterfaceClass);
}

// An out-of-context hook for one event. Its callbacks arrive on this thread through the message
// loop, and events from this process are skipped; process and thread 0 mean every process and
// thread.
HWINEVENTHOOK TrayApp::InstallHook(DWORD event, DWORD processId, DWORD threadId) {
    return SetWinEventHook(event, event, nullptr, &TrayApp::WinEvent, processId, threadId,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

// Only posts messages to the host window, and HostMessages does the work. A flag holds back
// further posts of a kind until that message is handled, and the flag is set only when the post
// succeeded, so a failed post lets the next event try again. Location changes count only for the
// tracked foreground window itself.
void CALLBACK TrayApp::WinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId, DWORD, DWORD) {
    try {
        TrayApp* app = current_;
        if (!app || !app->host_ || !app->messages_) return;
        HostMessages& messages = *app->messages_;
        if (event == EVENT_SYSTEM_FOREGROUND && !messages.ForegroundPosted()) {
            messages.SetForegroundPosted(PostMessageW(app->host_, WmAppMessage(HostMessage::Foreground), 0, 0) != FALSE);
        } else if (event == EVENT_OBJECT_LOCATIONCHANGE && objectId == OBJID_WINDOW && childId == CHILDID_SELF &&
                   window == app->foregroundWindow_ && !messages.LocationPosted()) {
            messages.SetLocationPosted(PostMessageW(app->host_, WmAppMessage(HostMessage::ForegroundMoved), 0, 0) !=
                                       FALSE);
        }
    } catch (...) {
        // Nothing may leave a WinEvent callback.
    }
}

// The foreground hook is installed before StartUp so foreground changes during startup are already
// seen.
int TrayApp::Loop() {
    Log("托盘已启动");
    foregroundHook_ = InstallHook(EVENT_SYSTEM_FOREGROUND, 0, 0);
    const auto config = parts_->ConfigPath();
    // StartUp learns whether the settings loaded and whether the config file exists on disk.
    messages_->StartUp(settingsLoaded_, GetFileAttributesW(config.c_str()) != INVALID_FILE_ATTRIBUTES);

    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // -1 is a GetMessageW failure, and 0 means WM_QUIT, whose wParam carries the exit code
        // given when quitting.
        if (got == -1) return ExitStartupFailure;
        if (got == 0) return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK TrayApp::HostCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TrayApp* app = current_;
    // Messages sent while host_ is still unset, as during its own CreateWindowExW, or while it is
    // being destroyed, go to DefWindowProcW.
    if (app && window == app->host_ && app->HandleMessage(message, wParam, lParam)) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TrayApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!messages_) return false;
    std::optional<std::string> area;
    try {
        // For WM_SETTINGCHANGE with wParam 0, lParam may point to the name of the changed area;
        // that name is converted to narrow text, and a conversion that throws leaves no area.
        if (message == WM_SETTINGCHANGE && wParam == 0 && lParam != 0) {
            area = Narrow(reinterpret_cast<const wchar_t*>(lParam));
        }
    } catch (...) {
        // An area name that is not text names no area.
    }
    return messages_->Dispatch(message, wParam, lParam, area ? std::optional<std::string_view>(*area) : std::nullopt);
}

void TrayApp::ArmTimer(HostTimer timer, std::uint32_t milliseconds) {
    // The HostTimer value is the timer id, so arming an armed timer replaces its delay. Without a
    // host window, arming and killing do nothing.
    if (host_) SetTimer(host_, static_cast<UINT_PTR>(timer), milliseconds, nullptr);
}

void TrayApp::KillTimer(HostTimer timer) {
    if (host_) ::KillTimer(host_, static_cast<UINT_PTR>(timer));
}

ITrayHost::MessagePoster TrayApp::Poster() {
    // Captures the window handle only: posting to a window that is gone simply fails.
    return [window = host_](HostMessage message) {
        return window && PostMessageW(window, WmAppMessage(message), 0, 0) != FALSE;
    };
}

DesktopGameReading TrayApp::ReadGameMode(const TraySettings& settings) {
    HWND foreground = GetForegroundWindow();
    DesktopGameReading reading{.Raw = Desktop::GameMode(foreground, settings)};
    // Only the raw reading is taken eagerly; the monitor-coverage check runs as a callback that
    // CoversStrip may call.
    reading.Covering = GameMode::CoversStrip(settings, reading.Raw, [foreground] {
        return Desktop::IsGameWindow(foreground, {}, true) == GameMode::CoversMonitor;
    });
    return reading;
}

std::optional<std::uint32_t> TrayApp::LastInputTick() { return Desktop::LastInputTick(); }

void TrayApp::SetAutostart(bool enable, bool clearApproval) { Desktop::SetAutostart(enable, clearApproval); }

void TrayApp::Dispose() {
    // All shutdown steps belong to AppExit, which calls back into the four IExitPlatform methods
    // below.
    if (exit_) exit_->Dispose();
}

void TrayApp::RemoveNotifications() {
    // std::exchange nulls each handle before it is released, so repeated calls release nothing
    // twice.
    if (hidNotification_) UnregisterDeviceNotification(std::exchange(hidNotification_, nullptr));
    if (portNotification_) UnregisterDeviceNotification(std::exchange(portNotification_, nullptr));
    if (foregroundHook_) UnhookWinEvent(std::exchange(foregroundHook_, nullptr));
    if (locationHook_) UnhookWinEvent(std::exchange(locationHook_, nullptr));
}

void TrayApp::DisposeStrip() {
    if (strip_) strip_->DisposeStrip();
}

void TrayApp::DisposeIcons() {
    if (icons_) icons_->Dispose();
}

void TrayApp::DestroyHost() {
    if (sessionRegistered_ && host_) WTSUnRegisterSessionNotification(host_);
    sessionRegistered_ = false;
    // host_ is nulled before DestroyWindow, so messages sent during destruction fail the host
    // check in HostCallback and go to DefWindowProcW.
    if (HWND host = std::exchange(host_, nullptr)) DestroyWindow(host);
}

}  // namespace Tovra::Tray::Windows
