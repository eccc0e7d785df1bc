/*
 * Carries out the diagnostic commands on Windows: opening a file in Notepad, copying text to the
 * clipboard and opening an address in the browser. It also gathers the report's machine context,
 * which is process counters, the OS version and architecture, and the local user and computer
 * names. Two function-local statics hold what a test build injects. The launcher is read when a
 * desktop is constructed, so UseLauncher must run before the desktop it should affect is created.
 * The report devices are read each time a report is made, so UseReportDevices takes effect on the
 * next report.
 */
#include "tray/windows/WideText.h"
#include "tray/windows/WindowsDiagnostics.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstring>

#include "core/Utf16Text.h"
#include "tray/diagnostics/EditorCommand.h"
#include "tray/shell/ProcessMetrics.h"

namespace Tovra::Tray::Windows {

namespace {

// The code is read first, before building the message can change it.
[[noreturn]] void ThrowLastError(const char* operation) {
    const auto code = static_cast<int>(GetLastError());
    throw DesktopCallError(std::string(operation) + " 失败（Win32=" + std::to_string(code) + "）", code);
}

// Joins the two halves into the 64-bit count of 100-nanosecond intervals that a FILETIME holds,
// passed to Ticks unchanged.
Core::Ticks FromFileTime(const FILETIME& time) {
    return Core::Ticks((static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Releases the clipboard on every path; a clipboard left open blocks every other program.
struct ClipboardGuard {
    bool Open = false;
    ~ClipboardGuard() {
        if (Open) CloseClipboard();
    }
};

// Function-local statics are built on first use, so they exist whenever a desktop or a report
// reads them.
ProcessLauncher& InjectedLauncher() {
    static ProcessLauncher launcher;
    return launcher;
}

ReportDevices& InjectedReportDevices() {
    static ReportDevices devices;
    return devices;
}

}  // namespace

// Order of choice: the launcher given, else the injected one, else Launch.
WindowsDiagnosticsDesktop::WindowsDiagnosticsDesktop(HWND owner, ProcessLauncher launcher) : owner_(owner) {
    if (!launcher) launcher = InjectedLauncher();
    launcher_ = launcher ? std::move(launcher) : ProcessLauncher(&Launch);
}

void WindowsDiagnosticsDesktop::UseLauncher(ProcessLauncher launcher) { InjectedLauncher() = std::move(launcher); }

void UseReportDevices(ReportDevices devices) { InjectedReportDevices() = std::move(devices); }

std::string GenerateMachineReport(std::shared_ptr<Core::Native> native, std::stop_token stop,
                                  const Core::Diagnostics::DiagnosticReport::ReportOptions& options) {
    const ReportDevices devices = InjectedReportDevices();
    // The injected devices are used only when both a transport and a scan are set; with either
    // missing, the report reads this machine.
    if (!devices.Transport || !devices.Scan)
        return Core::Diagnostics::DiagnosticReport::GenerateWindows(std::move(native), std::move(stop), options);
    return Core::Diagnostics::DiagnosticReport::Generate(devices.Scan(stop), devices.Transport, stop, options);
}

std::wstring SystemDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    // A return of MAX_PATH or more is the size the path would need, not a path, so it counts as a
    // failure just like 0.
    if (n == 0 || n >= MAX_PATH) ThrowLastError("GetSystemDirectoryW");
    return std::wstring(buffer, n);
}

// commandLine is taken by value because CreateProcessW may write into its buffer. The started
// process is not waited for, and both its handles are closed at once.
void WindowsDiagnosticsDesktop::Launch(const std::wstring& application, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        ThrowLastError("CreateProcessW");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void WindowsDiagnosticsDesktop::StartEditor(const std::string& file) {
    const auto command = NotepadCommand(Narrow(SystemDirectory()), file);
    launcher_(Wide(command.Application), Wide(command.CommandLine));
}

bool WindowsDiagnosticsDesktop::SetClipboardText(const std::string& text) {
    const auto wide = Wide(text);
    // The guard closes the clipboard on every return below, the failures included.
    ClipboardGuard guard{.Open = OpenClipboard(owner_) != FALSE};
    if (!guard.Open || !EmptyClipboard()) return false;
    // Bytes include the terminator: "ab" is 2 units plus 1, times 2 bytes, so 6 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    // The clipboard owns the memory only when SetClipboardData succeeds.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

void WindowsDiagnosticsDesktop::OpenInBrowser(const std::string& url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner_, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals success with a value above 32; 32 or less is an error code, which is
    // thrown with the exception.
    if (result <= 32) throw DesktopCallError("ShellExecuteW 失败（" + std::to_string(result) + "）", static_cast<int>(result));
}

// Each counter whose call fails keeps its default value rather than failing the whole collection.
Core::Diagnostics::DiagnosticProcessMetrics CollectProcessMetrics(Core::UtcTime processStart) {
    const HANDLE self = GetCurrentProcess();
    Core::Diagnostics::DiagnosticProcessMetrics counters;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        counters.PrivateMemoryBytes = static_cast<std::int64_t>(memory.PrivateUsage);
        counters.WorkingSetBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles)) counters.HandleCount = static_cast<int>(handles);
    counters.GdiObjects = static_cast<int>(GetGuiResources(self, GR_GDIOBJECTS));
    counters.UserObjects = static_cast<int>(GetGuiResources(self, GR_USEROBJECTS));
    FILETIME created{}, exited{}, kernel{}, user{};
    // Processor time is kernel time plus user time; the creation and exit times are read only
    // because the call requires them.
    if (GetProcessTimes(self, &created, &exited, &kernel, &user)) counters.TotalCpuTime = FromFileTime(kernel) + FromFileTime(user);
    return WithUptime(counters, Core::SystemClock::Instance().UtcNow(), processStart);
}

Core::Diagnostics::DiagnosticReport::PlatformDescription DescribePlatform() {
    Core::Diagnostics::DiagnosticReport::PlatformDescription platform;
    // GetVersionEx lies to programs without a manifest naming Windows 10; the kernel's own call
    // does not.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        const auto rtlGetVersion =
            reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // RtlGetVersion returns 0 on success; on any failure OsVersion keeps its default.
        if (rtlGetVersion && rtlGetVersion(&info) == 0)
            platform.OsVersion = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                                 std::to_string(info.dwBuildNumber);
    }
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    switch (system.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: platform.Architecture = "X64"; break;
        case PROCESSOR_ARCHITECTURE_INTEL: platform.Architecture = "X86"; break;
        case PROCESSOR_ARCHITECTURE_ARM: platform.Architecture = "Arm"; break;
        case 12: platform.Architecture = "Arm64"; break;  // PROCESSOR_ARCHITECTURE_ARM64
        default: platform.Architecture = "Unknown"; break;
    }
    return platform;
}

std::vector<std::string> LocalIdentityNames() {
    std::vector<std::string> names;
    wchar_t buffer[256];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    // GetUserNameW counts the terminator in size, so the name is size - 1 characters;
    // GetComputerNameW does not count it, so its size is used as it stands.
    if (GetUserNameW(buffer, &size) && size > 1) names.push_back(Narrow(std::wstring_view(buffer, size - 1)));
    // Reset because the previous call overwrote size with the length it returned.
    size = static_cast<DWORD>(std::size(buffer));
    if (GetComputerNameW(buffer, &size) && size > 0) names.push_back(Narrow(std::wstring_view(buffer, size)));
    return names;
}

}  // namespace Tovra::Tray::Windows
