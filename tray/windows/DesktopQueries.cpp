/*
 * Answers the tray's questions about the desktop by calling Win32, shell, DWM and registry APIs,
 * then passes the raw answers to DesktopRules, GameMode and InstallPaths, which make the
 * decisions. The game-mode path runs GameMode → IsGameWindow → Classify and ProcessMatches →
 * ProcessImagePath. Theme and accent reads go through GetRegistry, which opens HKCU read-only
 * through the Key wrapper and converts the value with QueryValue. SetAutostart compares the Run
 * value with the expected quoted path and writes or deletes it only when InstallPaths says it
 * needs repair, throwing AutostartError through Fail when the registry refuses.
 */
#include "tray/windows/DesktopQueries.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shellscalingapi.h>
#include <shobjidl.h>

#include <array>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "core/Text.h"
#include "core/Utf16Text.h"
#include "tray/shell/DesktopRules.h"
#include "tray/shell/GameMode.h"
#include "tray/shell/TrayPorts.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/WideText.h"

namespace Tovra::Tray::Windows::Desktop {
namespace {

// Window classes that belong to the shell itself. Classify reports any of them as NoWindow, so the
// desktop, the taskbar or task switching never counts as a foreground program.
constexpr std::array<std::string_view, 10> ShellWindowClasses{
    "WorkerW", "Progman", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "NotifyIconOverflowWindow",
    "TopLevelWindowForOverflowXamlIsland", "XamlExplorerHostIslandWindow", "ForegroundStaging",
    "MultitaskingViewFrame", "TaskListThumbnailWnd"};
// Process names, given without ".exe", whose "Windows.UI.Core.CoreWindow" windows are shell
// surfaces rather than programs. ProcessMatches compares them case-insensitively.
const std::vector<std::string> ShellProcessNames{"ShellExperienceHost", "StartMenuExperienceHost", "SearchHost",
                                                 "SearchApp", "TextInputHost", "LockApp"};

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* ApprovedRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// The uninstall entry that ReadInstalledDirectory reads the installed location from.
constexpr const char* UninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5A0C7E21-93B4-4F6D-8E12-C47D0B9A3F58}_is1";
// The Run value's name. SetAutostart reads it through the narrow literal of the same text and
// writes or deletes it through this wide one, so the two must stay equal.
constexpr const wchar_t* AutostartValue = L"Tovra Battery";

// Copies the edges in order (left, top, right, bottom); it does not convert them to a width and
// height.
Bounds ToBounds(const RECT& r) { return Bounds{r.left, r.top, r.right, r.bottom}; }

// Owns one open registry key and closes it when destroyed; copying is disabled so the handle is
// closed exactly once. out() hands the raw slot to RegOpenKeyExW or RegCreateKeyExW without
// closing any key already held, so each Key is filled only once.
class Key {
public:
    Key() = default;
    explicit Key(HKEY key) : key_(key) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const noexcept { return key_; }
    HKEY* out() noexcept { return &key_; }

private:
    HKEY key_ = nullptr;
};

// Reads in two calls: the first asks only for the type and byte size, the second fills a buffer of
// that size. A value that grows between the two calls makes the second call fail, and the result
// is none.
std::optional<RegistryValue> QueryValue(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // One extra zeroed wchar_t, so a string stored without its terminator still ends in zero
    // inside the buffer.
    std::vector<std::uint8_t> data(size + sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // size is in bytes. For example, "ab" stored with its terminator is 6 bytes, which gives 3
        // units; the loop below then strips the trailing zero.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return RegistryValue{Narrow(text)};
    }
    // A DWORD counts only when it is exactly 4 bytes; any other size falls through to
    // OtherRegistryValue.
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof value);
        return RegistryValue{static_cast<std::uint32_t>(value)};
    }
    // Every other type (binary, multi-string, QWORD, …) keeps only its type number.
    return RegistryValue{OtherRegistryValue{.Type = static_cast<std::uint32_t>(type)}};
}

// Produces operation + "失败（Win32 N）" and never returns normally.
void Fail(const std::string& operation, LONG status) {
    throw AutostartError(operation + "失败（Win32 " + std::to_string(status) + "）");
}

}  // namespace

// A failed notification-state query counts as state 0. The foreground window is examined only when
// the state is busy, or when game silence is on and the state is not already full-screen Direct3D
// or presentation mode, which Evaluate can judge without the window.
DiagnosticGameState GameMode(HWND foreground, const TraySettings& settings) {
    QUERY_USER_NOTIFICATION_STATE state{};
    const int notification = SUCCEEDED(SHQueryUserNotificationState(&state)) ? static_cast<int>(state) : 0;
    int windowClass = GameMode::NoGameWindow;
    if (notification == GameMode::QUNS_BUSY ||
        (settings.GameSilent && notification != GameMode::QUNS_RUNNING_D3D_FULL_SCREEN &&
         notification != GameMode::QUNS_PRESENTATION_MODE)) {
        // In the busy state the process list is skipped, so only the window's shape decides.
        windowClass = IsGameWindow(foreground, settings.GameProcessNames, notification == GameMode::QUNS_BUSY);
    }
    return GameMode::Evaluate(notification, windowClass, settings.GameSilent);
}

// Only a visible window of another program can qualify. A listed process name wins before any
// shape check, except in the busy state. Otherwise tool windows and non-activating windows are
// rejected, and ClassifyWindow judges the window's frame against its monitor.
int IsGameWindow(HWND window, const std::vector<std::string>& processNames, bool busyState) {
    DWORD processId = 0;
    if (Classify(window, processId) != OtherProgram || !IsWindowVisible(window)) return GameMode::NoGameWindow;
    if (!busyState && !processNames.empty() && ProcessMatches(processId, processNames)) return GameMode::ListedProcess;
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) return GameMode::NoGameWindow;
    RECT rect{};
    // DWM's extended frame bounds leave out the invisible resize borders, so a full-screen window
    // lines up with the monitor exactly. GetWindowRect is used only when the DWM query fails.
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect)) &&
        !GetWindowRect(window, &rect)) {
        return GameMode::NoGameWindow;
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    // Without monitor information, all-zero rectangles go to ClassifyWindow instead of ending the
    // check here.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) info = MONITORINFO{};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // WS_CAPTION is two bits (border and dialog frame), and both must be set.
    const bool captioned = (style & WS_CAPTION) == WS_CAPTION;
    return GameMode::ClassifyWindow(OtherProgram, ToBounds(rect), ToBounds(info.rcMonitor), ToBounds(info.rcWork),
                                    captioned);
}

std::wstring ProcessImagePath(DWORD processId) {
    // Process id 0 is never opened.
    if (processId == 0) return {};
    // Owned from the open on, so that no return path leaves the process handle open: game-mode
    // checks run on every foreground change and a leak here adds up over a day.
    const std::unique_ptr<void, decltype(&CloseHandle)> process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId), &CloseHandle);
    if (!process) return {};
    // Room for 512 units. A longer path makes the query fail, and the result is empty. size goes
    // in as the capacity and comes back as the count of characters written, without the
    // terminator.
    std::wstring path(512, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

// Two paths to the same file (different casing, hard links) give equal identities, because the
// volume serial number and file index name the file itself.
std::optional<FileIdentity> FileIdentityOf(const std::wstring& path) {
    if (path.empty()) return std::nullopt;
    // Backup semantics lets the same call open a folder; for a file it changes nothing here.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(file, &info);
    // Closed before ok is tested, so the failure path releases the handle as well.
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return FileIdentity{.VolumeSerial = info.dwVolumeSerialNumber,
                        .FileIndex = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Keeps only the file name, with any ".exe" suffix (in any case) removed, and compares it with
// each name case-insensitively. For example, "C:\Games\Foo.EXE" becomes "Foo" and matches "foo",
// but not "foo.exe", because candidates keep their suffix.
bool ProcessMatches(DWORD processId, const std::vector<std::string>& names) {
    if (processId == 0 || names.empty()) return false;
    std::string name = Narrow(ProcessImagePath(processId));
    if (name.empty()) return false;
    if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() >= 4 && Core::EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".exe")) {
        name.resize(name.size() - 4);
    }
    for (const auto& candidate : names) {
        if (Core::EqualsIgnoreCase(name, candidate)) return true;
    }
    return false;
}

// Filters in order: no window, the shell or desktop window, this process's own windows, windows
// whose process cannot be read, shell classes, and shell-process CoreWindows. Whatever remains is
// OtherProgram. processId is reset first, so it is 0 whenever the window itself is missing or
// belongs to the shell or desktop.
int Classify(HWND window, DWORD& processId) {
    processId = 0;
    if (!window || window == GetShellWindow() || window == GetDesktopWindow()) return NoWindow;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) return OwnWindow;
    const std::string className = ClassOf(window);
    if (processId == 0) return NoWindow;
    for (const auto shellClass : ShellWindowClasses) {
        if (className == shellClass) return NoWindow;
    }
    // This class is shared by shell hosts and other apps, so only the owning process tells them
    // apart.
    if (className == "Windows.UI.Core.CoreWindow" && ProcessMatches(processId, ShellProcessNames)) return NoWindow;
    return OtherProgram;
}

std::string ClassOf(HWND window) {
    // The placeholders for a null handle or a failed lookup never equal a class in
    // ShellWindowClasses. Names longer than the 128-unit buffer come back truncated.
    if (!window) return "无";
    wchar_t buffer[128] = {};
    const int length = GetClassNameW(window, buffer, 128);
    if (length < 1) return "未知";
    return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(length)));
}

std::optional<std::uint32_t> LastInputTick() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return std::nullopt;
    // The tick of the session's last input, on the same wrapping millisecond clock as
    // GetTickCount.
    return static_cast<std::uint32_t>(info.dwTime);
}

// The raw registry answer, absent or not, goes to DesktopRules, which decides.
bool DarkApps() { return DesktopRules::DarkApps(GetRegistry(std::string(DesktopRules::PersonalizeKey), "AppsUseLightTheme")); }

bool Transparency() {
    return DesktopRules::Transparency(GetRegistry(std::string(DesktopRules::PersonalizeKey), "EnableTransparency"));
}

std::optional<std::uint32_t> AccentColor() {
    return DesktopRules::Accent(GetRegistry(std::string(DesktopRules::AccentKey), "AccentColorMenu"));
}

// dark is the caller's panel theme. The apps' theme and the raw accent value go with it, so the
// rule can decide whether to use the accent.
Palette PanelPalette(bool dark) {
    return DesktopRules::PanelPalette(dark, DarkApps(),
                                      GetRegistry(std::string(DesktopRules::AccentKey), "AccentColorMenu"));
}

bool Animations() {
    BOOL enabled = FALSE;
    // True only when the query succeeds and the setting is on.
    return SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0) && enabled;
}

// The results of the dark-frame and corner calls are ignored, so a system without them keeps its
// defaults. Margins of -1 extend the frame over the whole client area, so the backdrop shows
// through; 0 removes that extension again. The result is true only when the backdrop was accepted
// as type 3 and the frame extension succeeded.
bool Backdrop(HWND window, bool dark) {
    // mingw-w64 10 lacks these three attribute numbers.
    constexpr DWORD UseImmersiveDarkMode = 20, WindowCornerPreference = 33, SystemBackdropType = 38;
    constexpr int RoundCorners = 2;
    const BOOL darkFrame = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, UseImmersiveDarkMode, &darkFrame, sizeof darkFrame);
    DwmSetWindowAttribute(window, WindowCornerPreference, &RoundCorners, sizeof RoundCorners);
    const int type = DesktopRules::BackdropType(Transparency());
    // acrylic holds only when the call succeeded and the rule chose type 3, the value this code
    // treats as acrylic.
    const bool acrylic = SUCCEEDED(DwmSetWindowAttribute(window, SystemBackdropType, &type, sizeof type)) && type == 3;
    const int extend = acrylic ? -1 : 0;
    const MARGINS margins{ extend, extend, extend, extend };
    return SUCCEEDED(DwmExtendFrameIntoClientArea(window, &margins)) && acrylic;
}

bool IsTaskbarWindow(HWND window) { return window != nullptr && DesktopRules::IsTaskbarClass(ClassOf(window)); }

// info is reset and sized before the call, so callers never see stale rectangles. An empty or
// inverted monitor rectangle counts as failure.
bool TryGetMonitor(HMONITOR monitor, MONITORINFO& info) {
    info = MONITORINFO{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return false;
    return info.rcMonitor.left < info.rcMonitor.right && info.rcMonitor.top < info.rcMonitor.bottom;
}

Bounds MonitorBounds(const MONITORINFO& info) { return ToBounds(info.rcMonitor); }
Bounds WorkBounds(const MONITORINFO& info) { return ToBounds(info.rcWork); }

// Uses the horizontal effective DPI. The system DPI is fetched only when the monitor gave no
// answer or gave 0; otherwise 0 is passed in its place.
unsigned Dpi(HMONITOR monitor) {
    std::optional<unsigned> monitorDpi;
    UINT x = 0, y = 0;
    if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) monitorDpi = x;
    return DesktopRules::Dpi(monitorDpi, monitorDpi && *monitorDpi != 0 ? 0 : GetDpiForSystem());
}

bool SetClipboardText(HWND owner, std::string_view text) {
    bool opened = false;
    // Another program may hold the clipboard open, so opening is retried. The number of tries and
    // the waits come from DesktopRules.
    for (int attempt = 1; attempt <= DesktopRules::ClipboardTries && !opened; ++attempt) {
        opened = OpenClipboard(owner) != FALSE;
        if (!opened) Sleep(DesktopRules::ClipboardRetryMs(attempt));
    }
    if (!opened) return false;
    bool done = false;
    if (EmptyClipboard()) {
        const std::u16string units = Core::Utf8ToUtf16(text);
        // Counts the terminator: "ab" is 3 units × 2 = 6 bytes, and c_str supplies the zero.
        const SIZE_T bytes = (units.size() + 1) * sizeof(char16_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::memcpy(target, units.c_str(), bytes);
                GlobalUnlock(memory);
                done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;  // the clipboard owns it now
            }
            // Until SetClipboardData succeeds, the memory is still this program's and must be
            // freed here.
            if (!done) GlobalFree(memory);
        }
    }
    // Once the clipboard is open, it is closed on every path, so a failed step never leaves it
    // locked.
    CloseClipboard();
    return done;
}

void Log(const std::string& message) { TrayParts::Log(message, nullptr); }
void Log(const std::string& message, const std::exception_ptr& error) { TrayParts::Log(message, error); }
// The same function as the two-argument Log, handed over as a plain function pointer.
DrawingLog LogSink() { return &TrayParts::Log; }

std::optional<RegistryValue> GetRegistry(const std::string& subKey, const std::string& valueName) {
    // Opens the key read-only; Key closes it on every return.
    Key key;
    if (const LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, Wide(subKey).c_str(), 0, KEY_READ, key.out());
        status != ERROR_SUCCESS) {
        // An absent key is an answer; anything else (denied, broken hive) is worth a line.
        if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
            TrayParts::Log("读取系统设置失败（Win32 " + std::to_string(status) + "）", nullptr);
        }
        return std::nullopt;
    }
    return QueryValue(key.get(), Wide(valueName).c_str());
}

std::optional<std::string> ReadInstalledDirectory() {
    // Tries "InstallLocation" first, then the installer's app path. The first value whose unquoted
    // text is non-empty wins, and it is returned as stored, quotes included.
    for (const char* name : {"InstallLocation", "Inno Setup: App Path"}) {
        const auto value = GetRegistry(UninstallKey, name);
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        if (text && !InstallPaths::Unquote(*text).empty()) return *text;
    }
    return std::nullopt;
}

void SetAutostart(bool enabled, bool clearStartupApproval) {
    // Prefers the installed executable. If that file does not exist, it falls back to the running
    // executable. An unknown running path throws logic_error, not AutostartError.
    std::string exe = InstallPaths::ResolveInstalledExecutable(LocalAppData(), ReadInstalledDirectory());
    if (GetFileAttributesW(Wide(exe).c_str()) == INVALID_FILE_ATTRIBUTES) {
        exe = Narrow(ProcessPath());
        if (exe.empty()) throw std::logic_error("找不到当前程序路径");
    }
    // The wanted Run value is the path in double quotes, so C:\App\Tovra.exe becomes
    // "C:\App\Tovra.exe". None means the entry should be absent.
    const std::optional<std::string> expected = enabled ? std::optional<std::string>("\"" + exe + "\"") : std::nullopt;
    const auto current = GetRegistry(RunKey, "Tovra Battery");
    // The registry is touched only when ShouldRepairAutostart finds the current value wrong, so a
    // correct entry is left as it is.
    if (InstallPaths::ShouldRepairAutostart(current, expected)) {
        Key key;
        // Opens, or creates, the Run key with set-value access only.
        if (const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, Wide(RunKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                                nullptr, key.out(), nullptr);
            status != ERROR_SUCCESS) {
            Fail("打开开机启动项", status);
        }
        if (expected) {
            const auto value = Wide(*expected);
            const LONG status = RegSetValueExW(key.get(), AutostartValue, 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(value.c_str()),
                                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            if (status != ERROR_SUCCESS) Fail("写入开机启动项", status);
        } else if (const LONG status = RegDeleteValueW(key.get(), AutostartValue);
                   status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            Fail("删除开机启动项", status);
        }
    }
    if (enabled && clearStartupApproval) {
        // A start-up entry the user once switched off in Task Manager stays off until its
        // approval record is gone; failures here only leave that switch as it was.
        Key key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(ApprovedRunKey).c_str(), 0, KEY_SET_VALUE, key.out()) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key.get(), AutostartValue);
        }
    }
}

std::string LocalAppData() {
    // The known-folder string is freed on every path; CoTaskMemFree accepts null. The result is
    // empty when the folder cannot be found.
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path) result = Narrow(path);
    CoTaskMemFree(path);
    return result;
}

std::string DataFolder() {
    const auto local = LocalAppData();
    // For example, "C:\Users\Name\AppData\Local" gives "C:\Users\Name\AppData\Local\Tovra".
    // Without LocalAppData the result is the relative "Tovra".
    return local.empty() ? std::string("Tovra") : local + "\\Tovra";
}

std::wstring ProcessPath() {
    // Room for 32768 units, the longest extended path. A length equal to the buffer size means the
    // path was cut off, and that also gives empty.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

}  // namespace Tovra::Tray::Windows::Desktop
