#include "tray/windows/TrayApp.h"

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
#include "tray/shell/EntryRules.h"
#include "tray/shell/InstanceWake.h"
#include "tray/store/TrayLog.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TrayIcons.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/WindowsDiagnostics.h"

namespace Tovra::Tray::Windows {
namespace {

// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID HidInterfaceClass{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID ComPortInterfaceClass{0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr UINT WmAppMessage(HostMessage message) { return static_cast<UINT>(message); }

std::string Narrow(std::wstring_view text) {
    return Core::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The icons follow the taskbar's own light or dark theme; without the setting (older systems, or
// nothing chosen yet) the taskbar is dark.
bool TaskbarIsDark() {
    const auto light =
        Desktop::GetRegistry("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "SystemUsesLightTheme");
    const auto* value = light ? std::get_if<std::uint32_t>(&*light) : nullptr;
    return value == nullptr || *value == 0;
}

std::string Win32Text(DWORD code) { return "（Win32 " + std::to_string(code) + "）"; }

// Starts a program directly (no shell), without waiting for it. False when no process came.
bool StartProcess(const std::wstring& path, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

ExecutableFacts FactsOf(const std::wstring& path) {
    return ExecutableFacts{.Path = Narrow(path), .Identity = Desktop::FileIdentityOf(path)};
}

}  // namespace

TrayApp* TrayApp::current_ = nullptr;

void TrayApp::Log(const std::string& message) { TrayParts::Log(message, nullptr); }
void TrayApp::Log(const std::string& message, const std::exception_ptr& error) { TrayParts::Log(message, error); }

int TrayApp::Run(bool afterSetup) {
    if (!afterSetup) {
        if (HANDLE setup = OpenMutexW(SYNCHRONIZE, FALSE, SetupMutex)) {
            CloseHandle(setup);
            Log("检测到安装或更新正在进行，本次启动已跳过");
            return ExitNormal;
        }
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            Log("检测到安装或更新互斥量（无权打开），本次启动已跳过");
            return ExitNormal;
        }
    }

    HANDLE mutex = CreateMutexW(nullptr, TRUE, InstanceMutex);
    if (!mutex) {
        const DWORD error = GetLastError();
        Log("无法打开单实例互斥量，跳过本次启动" + Win32Text(error));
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
        const DWORD wait = WaitForSingleObject(mutex, AfterSetupWaitMs);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
            Log("更新后接管托盘失败：旧实例在 35 秒内未退出");
            CloseHandle(mutex);
            return ExitNormal;
        }
    }

    // The manifest declares per-monitor awareness too; this covers a copy started without it.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    int exitCode = ExitStartupFailure;
    std::optional<std::wstring> installer;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(com)) {
        try {
            std::unique_ptr<TrayApp> app;
            try {
                app = std::make_unique<TrayApp>();
                current_ = app.get();
                exitCode = app->Loop();
                installer = app->pendingInstaller_;
            } catch (...) {
                if (app) {
                    try {
                        app->Dispose();
                    } catch (...) {
                    }
                }
                throw;
            }
            app->Dispose();
        } catch (...) {
            Log("托盘启动失败", std::current_exception());
            exitCode = ExitStartupFailure;
        }
        current_ = nullptr;
        CoUninitialize();
    }
    current_ = nullptr;
    ReleaseMutex(mutex);  // fails harmlessly when this thread does not own it
    CloseHandle(mutex);
    if (installer) LaunchInstallerAfterShutdown(*installer);
    return exitCode;
}

void TrayApp::WakeExistingInstance() {
    const UINT wake = RegisterWindowMessageW(WakeMessageName);
    if (wake == 0) return;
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
    AllowSetForegroundWindow(processId);
    if (!PostMessageW(window, wake, 1, 0)) Log("唤醒已有实例失败（Win32 " + std::to_string(GetLastError()) + "）");
}

void TrayApp::LaunchInstallerAfterShutdown(const std::wstring& installerPath) {
    try {
        if (!StartProcess(installerPath, L"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /TOVRARESTART")) {
            throw std::runtime_error("无法启动Tovra安装器。");
        }
    } catch (...) {
        Log("启动静默安装器失败，尝试恢复托盘程序", std::current_exception());
        const auto self = Desktop::ProcessPath();
        if (!self.empty() && GetFileAttributesW(self.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !StartProcess(self, L"--after-setup")) {
            Log("恢复托盘程序失败" + Win32Text(GetLastError()));
        }
    }
}

TrayApp::TrayApp() : startedAt_(Core::SystemClock::Instance().UtcNow()) {
    module_ = GetModuleHandleW(nullptr);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    wakeMessage_ = RegisterWindowMessageW(WakeMessageName);
    dataFolder_ = Desktop::DataFolder();
    parts_ = std::make_unique<TrayParts>(dataFolder_);
    settingsLoaded_ = parts_->SettingsLoaded();
    welcomePending_ = parts_->WelcomePending();
    core_ = std::make_unique<TrayCore>(TrayCore::Components{
        .Table = parts_->Table(), .Poller = parts_->Poller(), .Files = parts_->Files(), .Events = parts_->Events(),
        .Gates = parts_->Gates(), .Host = this, .Clock = &Core::SystemClock::Instance(), .Log = &TrayParts::Log});
    try {
        Build();
    } catch (...) {
        Dispose();
        throw;
    }
}

void TrayApp::Build() {
    Register(HostClass, &TrayApp::HostCallback);
    // The panel, hover card, banner, menu and strip classes are registered here by their windows.
    host_ = MakeWindow(HostClass, 0, WS_POPUP, nullptr);
    darkTaskbar_ = TaskbarIsDark();
    icons_ = std::make_unique<TrayIcons>(
        host_, WmAppMessage(HostMessage::TrayIcon),
        TrayIconTimer{.Set = [this](std::uint32_t delay) { ArmTimer(HostTimer::IconRetry, delay); },
                      .Kill = [this] { KillTimer(HostTimer::IconRetry); }},
        [](std::string_view line) { Log(std::string(line)); },
        [](std::string_view line, const std::exception& error) { Log(TrayLog::Describe(line, error)); });
    RegisterDeviceNotifications();
    sessionRegistered_ = WTSRegisterSessionNotification(host_, NOTIFY_FOR_THIS_SESSION) != FALSE;
    BuildDiagnostics();
}

void TrayApp::BuildDiagnostics() {
    diagnosticExport_ = std::make_unique<DiagnosticExport>(JoinPath(dataFolder_, DiagnosticExport::FileName));
    diagnosticsDesktop_ = std::make_unique<WindowsDiagnosticsDesktop>(host_);
    DiagnosticsHooks hooks;
    hooks.BuildContext = [this] {
        parts_->Events()->FlushReadFailuresIfDue(static_cast<std::int64_t>(GetTickCount64()), true);
        const auto& settings = parts_->Table()->Settings();
        return BuildDiagnosticContext(DiagnosticContextInputs{
            .Settings = settings,
            .Histories = parts_->Model().DiagnosticHistories(),
            .Gates = parts_->Gates(),
            .Metrics = CollectProcessMetrics(startedAt_),
            .Game = Desktop::GameMode(GetForegroundWindow(), settings)});
    };
    hooks.GenerateReport = [native = parts_->DeviceLayer(), registry = parts_->Registry(),
                            platform = DescribePlatform()](const Core::Diagnostics::DiagnosticContext& context,
                                                           std::stop_token stop) {
        const Core::Diagnostics::DiagnosticReport::ReportOptions options{
            .Context = &context, .LiveRegistry = registry.get(), .Platform = platform};
        return Core::Diagnostics::DiagnosticReport::GenerateWindows(native, std::move(stop), options);
    };
    hooks.LogTail = &TrayParts::RecentLog;
    hooks.LogSecrets = &LocalIdentityNames;
    hooks.Post = Poster();
    hooks.Log = &TrayParts::Log;
    hooks.IsExiting = [this] { return disposed_; };
    hooks.RefreshGameMode = [this] {
        core_->ReadGameMode(false);
        return core_->GameState().Active();
    };
    hooks.ScheduleWork = [this] { core_->ProcessWork(); };
    diagnostics_ = std::make_unique<DiagnosticsController>(*diagnosticExport_, *diagnosticsDesktop_, SystemFileSystem(),
                                                           std::move(hooks), diagnosticsStop_.get_token());
}

TrayApp::~TrayApp() {
    try {
        Dispose();
    } catch (...) {
    }
}

void TrayApp::Register(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass)) {
        throw std::runtime_error("注册窗口类失败" + Win32Text(GetLastError()));
    }
}

HWND TrayApp::MakeWindow(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent) {
    SetLastError(0);
    HWND window = CreateWindowExW(exStyle, className, WindowTitle, style, 0, 0, 0, 0, parent, nullptr, module_, nullptr);
    if (!window) throw std::runtime_error("创建窗口失败" + Win32Text(GetLastError()));
    return window;
}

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

HWINEVENTHOOK TrayApp::InstallHook(DWORD event, DWORD processId, DWORD threadId) {
    return SetWinEventHook(event, event, nullptr, &TrayApp::WinEvent, processId, threadId,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

void TrayApp::SetForegroundTracking() {
    foregroundWindow_ = GetForegroundWindow();
    DWORD processId = 0, threadId = 0;
    DWORD classified = 0;
    if (Desktop::Classify(foregroundWindow_, classified) == Desktop::OtherProgram) {
        threadId = GetWindowThreadProcessId(foregroundWindow_, &processId);
    }
    if (processId == followedProcess_ && threadId == followedThread_) return;
    if (locationHook_) {
        UnhookWinEvent(locationHook_);
        locationHook_ = nullptr;
    }
    followedProcess_ = processId;
    followedThread_ = threadId;
    if (processId != 0) locationHook_ = InstallHook(EVENT_OBJECT_LOCATIONCHANGE, processId, threadId);
}

void CALLBACK TrayApp::WinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId, DWORD, DWORD) {
    try {
        TrayApp* app = current_;
        if (!app || !app->host_) return;
        if (event == EVENT_SYSTEM_FOREGROUND && !app->foregroundPosted_) {
            app->foregroundPosted_ = PostMessageW(app->host_, WmAppMessage(HostMessage::Foreground), 0, 0) != FALSE;
        } else if (event == EVENT_OBJECT_LOCATIONCHANGE && objectId == OBJID_WINDOW && childId == CHILDID_SELF &&
                   window == app->foregroundWindow_ && !app->locationPosted_) {
            app->locationPosted_ = PostMessageW(app->host_, WmAppMessage(HostMessage::ForegroundMoved), 0, 0) != FALSE;
        }
    } catch (...) {
        // Nothing may leave a WinEvent callback.
    }
}

int TrayApp::Loop() {
    // The update client's clean-up of its download folder runs first here once it exists.
    const auto config = parts_->ConfigPath();
    if (!settingsLoaded_ && GetFileAttributesW(config.c_str()) != INVALID_FILE_ATTRIBUTES) {
        core_->SetPanelStatusText("配置读取失败");
    } else if (settingsLoaded_) {
        core_->UpdateAutostart(parts_->Table()->Settings().StartWithWindows, false);
    } else if (core_->SaveSettings(parts_->Table()->Settings(), false)) {
        core_->UpdateAutostart(parts_->Table()->Settings().StartWithWindows, false);
    }
    Log("托盘已启动");
    foregroundHook_ = InstallHook(EVENT_SYSTEM_FOREGROUND, 0, 0);
    SetForegroundTracking();
    core_->ReadGameMode(false);
    RefreshIcon();
    ArmTimer(HostTimer::ForegroundSettle, 750);
    core_->ProcessWork();

    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return ExitStartupFailure;
        if (got == 0) return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK TrayApp::HostCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TrayApp* app = current_;
    try {
        if (app && window == app->host_ && app->HandleMessage(message, wParam, lParam)) return 0;
    } catch (...) {
        try {
            Log("处理托盘消息失败", std::current_exception());
            if (app) app->ArmTimer(HostTimer::Work, 5000);
        } catch (...) {
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TrayApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (taskbarCreated_ != 0 && message == taskbarCreated_) {
        // The menu and hover card close and the strip is rebuilt here once they exist. The
        // restarted shell has forgotten every icon: the refresh adds each again.
        if (icons_) icons_->OnTaskbarCreated();
        RefreshDesktop(false);
        core_->ProcessWork();
        return true;
    }
    if (wakeMessage_ != 0 && message == wakeMessage_) {
        Log("收到重复启动唤醒，显示面板");
        core_->ReadGameMode(true);
        // The panel opens here (page 0) once it exists.
        return true;
    }
    switch (message) {
    case WmAppMessage(HostMessage::TrayIcon):
        // Clicks open the panel or the menu, and hovers the hover card, once those exist.
        if (icons_) icons_->OnCallback(wParam, lParam);
        return true;
    case WmAppMessage(HostMessage::PollResult):
        core_->CompletePoll();
        return true;
    case WmAppMessage(HostMessage::Foreground):
        foregroundPosted_ = false;
        SetForegroundTracking();
        ArmTimer(HostTimer::ForegroundSettle, 750);
        core_->ProcessWork();
        return true;
    case WmAppMessage(HostMessage::ForegroundMoved):
        locationPosted_ = false;
        if (core_->GameModeActive() ||
            parts_->Table()->Settings().DisplayLocation == TrayDisplayLocation::Taskbar) {
            core_->ReadGameMode(false);
        }
        ArmTimer(HostTimer::ForegroundSettle, 350);
        return true;
    case WmAppMessage(HostMessage::Diagnostics):
        if (diagnostics_) diagnostics_->CompleteDiagnostics();
        return true;
    case WmAppMessage(HostMessage::UpdateActions):
    case WmAppMessage(HostMessage::StripGeometry):
    case WmAppMessage(HostMessage::StripAppBar):
        return true;  // their senders do not exist yet
    case WmAppMessage(HostMessage::HeartbeatResult):
        core_->CompleteHeartbeat();
        return true;
    case WmAppMessage(HostMessage::PushedPresence):
        core_->CompletePushPresence();
        return true;
    case WM_DESTROY:
        PostQuitMessage(0);
        return true;
    case WM_CLOSE:
        RequestExit();
        return true;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
    case WM_DWMCOMPOSITIONCHANGED:
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ScheduleDesktopRefresh(true);
        return true;
    case WM_SETTINGCHANGE: {
        std::optional<std::string> area;
        if (wParam == 0 && lParam != 0) area = Narrow(reinterpret_cast<const wchar_t*>(lParam));
        if (DesktopRefreshDebouncer::IsRelevantSettingChange(wParam, area)) ScheduleDesktopRefresh(true);
        return true;
    }
    case WM_TIMECHANGE:
        RenderWindows(false);
        core_->ProcessWork();
        return true;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
        ScheduleDesktopRefresh(false);
        return true;
    case WM_TIMER:
        HandleTimer(wParam);
        return true;
    case WM_POWERBROADCAST:
        if (wParam != PBT_APMRESUMECRITICAL && wParam != PBT_APMRESUMESUSPEND && wParam != PBT_APMRESUMEAUTOMATIC) {
            return false;
        }
        Log("系统从睡眠恢复，立即重新枚举并查询");
        OnResumeOrSession();
        RefreshIcon();
        core_->ProcessWork();
        return true;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) deviceArrival_ = true;
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVNODES_CHANGED) {
            ArmTimer(HostTimer::DeviceChange, 1200);
        }
        return true;
    case WM_WTSSESSION_CHANGE:
        if (wParam == WTS_CONSOLE_CONNECT || wParam == WTS_REMOTE_CONNECT || wParam == WTS_SESSION_LOGON ||
            wParam == WTS_SESSION_UNLOCK) {
            Log("系统会话恢复，刷新设备与图形表面");
            OnResumeOrSession();
            RefreshIcon();
            ScheduleDesktopRefresh(true);
            core_->ProcessWork();
        }
        return true;
    default:
        return false;
    }
}

void TrayApp::OnResumeOrSession() { core_->RequestDeviceScan(true); }

void TrayApp::HandleTimer(UINT_PTR id) {
    ::KillTimer(host_, id);
    switch (static_cast<HostTimer>(id)) {
    case HostTimer::DesktopRefresh:
        FlushDesktopRefresh();
        return;
    case HostTimer::IconRetry:
        // A pending strip geometry is re-read here once the strip exists.
        if (icons_) icons_->OnRetryTimer();
        RefreshIcon();
        core_->ProcessWork();
        return;
    case HostTimer::DeviceChange: {
        const bool arrival = std::exchange(deviceArrival_, false);
        core_->RequestDeviceScan(arrival);
        core_->ProcessWork();
        return;
    }
    case HostTimer::UpdateCleanup:
    case HostTimer::AutomaticUpdate:
    case HostTimer::StripRetry:
    case HostTimer::BackdropSample:
    case HostTimer::HoverCard:
    case HostTimer::Banner:
        return;  // armed only by components that do not exist yet
    default:
        core_->ProcessWork();
        return;
    }
}

void TrayApp::ScheduleDesktopRefresh(bool force) {
    desktopRefresh_.Request(static_cast<std::int64_t>(GetTickCount64()), force);
    ArmTimer(HostTimer::DesktopRefresh, static_cast<std::uint32_t>(DesktopRefreshDebouncer::DelayMs));
}

void TrayApp::FlushDesktopRefresh() {
    // The panel's open rename box defers the refresh once the panel exists.
    const auto step = desktopRefresh_.Flush(static_cast<std::int64_t>(GetTickCount64()), false);
    if (step.Refresh) RefreshDesktop(step.Force);
    else if (step.RearmMs) ArmTimer(HostTimer::DesktopRefresh, static_cast<std::uint32_t>(*step.RearmMs));
}

void TrayApp::RefreshDesktop(bool force) {
    core_->ReadGameMode(false);
    darkTaskbar_ = TaskbarIsDark();
    RefreshIcon();
    RenderWindows(force);
    core_->ScheduleWork(Core::SystemClock::Instance().UtcNow(), static_cast<std::int64_t>(GetTickCount64()));
}

void TrayApp::RequestExit() {
    core_->SetExiting();
    // Open windows are destroyed and the update task cancelled here once they exist.
    PostQuitMessage(0);
}

void TrayApp::ArmTimer(HostTimer timer, std::uint32_t milliseconds) {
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
    const bool stripMode = settings.DisplayLocation == TrayDisplayLocation::Taskbar;
    reading.Covering = stripMode && (reading.Raw.Active() ||
                                     (!settings.GameSilent && Desktop::IsGameWindow(foreground, {}, true) == 1));
    return reading;
}

std::optional<std::uint32_t> TrayApp::LastInputTick() { return Desktop::LastInputTick(); }

void TrayApp::RefreshIcon() {
    // The taskbar strip is refreshed first, and may take the icons' place, once it exists; until
    // then the icons are always wanted.
    if (!icons_ || disposed_) return;
    icons_->Refresh(parts_->Model(), darkTaskbar_);
}

void TrayApp::SetAutostart(bool enable, bool clearApproval) { Desktop::SetAutostart(enable, clearApproval); }

void TrayApp::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (hidNotification_) UnregisterDeviceNotification(std::exchange(hidNotification_, nullptr));
    if (portNotification_) UnregisterDeviceNotification(std::exchange(portNotification_, nullptr));
    if (foregroundHook_) UnhookWinEvent(std::exchange(foregroundHook_, nullptr));
    if (locationHook_) UnhookWinEvent(std::exchange(locationHook_, nullptr));
    // The menu, hover card, banner, panel and strip are destroyed here, before the icons, once they
    // exist.
    if (icons_) icons_->Dispose();
    // A running export ends with the application; its task owns what it touches and is not waited for.
    diagnosticsStop_.request_stop();
    if (core_) core_->Shutdown();
    if (sessionRegistered_ && host_) WTSUnRegisterSessionNotification(host_);
    sessionRegistered_ = false;
    if (HWND host = std::exchange(host_, nullptr)) DestroyWindow(host);
}

}  // namespace Tovra::Tray::Windows
