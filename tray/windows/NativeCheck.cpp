/*
 * Runs a self-check of the native pieces without a window. Run enters a single-threaded COM
 * apartment, then RunChecks draws tray icons at four sizes, measures the embedded logo resource,
 * renders a taskbar strip, round-trips the JSON records and probes UI Automation on its own
 * multithreaded thread, stopping at the first failure. Each failure, and any exception caught in
 * Run, goes through Fail, which writes the text to the TOVRA_CHECK_LOG file only after
 * IsAcceptableLogPath accepts the path, and returns 1. The shared icon renderer is disposed and
 * COM released on every path before Run returns.
 */
#include "tray/windows/NativeCheck.h"

#include <windows.h>
#include <objbase.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "tray/drawing/Glyphs.h"
#include "tray/store/TrayJsonContext.h"
#include "tray/strip/TaskbarStripPixels.h"
#include "tray/store/TrayLog.h"
#include "tray/update/ReleaseRecord.h"
#include "tray/windows/PanelIcon.h"
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayIconRenderer.h"

namespace Tovra::Tray::Windows::NativeCheck {
namespace {

// {e22ad333-b25f-460c-83d0-0581107395c9}
constexpr CLSID ClsidCuiAutomation8{0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
// {34723aff-0c9d-49d0-9896-7ab52df8cd8a}
constexpr IID IidIuiAutomation2{0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
// How long VerifyUiAutomationOnMta waits for its probe thread before it reports a timeout; the
// thread is not stopped when the wait runs out.
constexpr DWORD ProbeWaitMs = 5000;

// Formats an HRESULT as eight upper-case hex digits, for example 0x80004002 as "80004002". The
// cast to unsigned keeps a failure code, which is negative as an HRESULT, from printing with a
// sign.
std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
    return text;
}

// The first call, with no buffer, returns the size including the terminating null; the second
// returns the length without it. For an 8-character value, size is 9 and got is 8, and the resize
// drops the trailing null. A value that grew between the two calls makes got reach size, and it is
// then treated as absent.
std::optional<std::wstring> Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
    if (got == 0 || got >= size) return std::nullopt;
    value.resize(got);
    return value;
}

// Six appearances covering the normal, charging and idle tones and several device kinds, including
// one with no kind. CheckIcons draws every one at every size. The table is built once, on the
// first call.
const std::array<IconAppearance, 6>& Samples() {
    static const std::array<IconAppearance, 6> samples{{
        {72, BatteryTone::Normal, {0x1B1B1B, 255}, Core::DeviceKind::Mouse, {0x000000, 56}, {}},
        {80, BatteryTone::Normal, {0xFFFFFF, 255}, Core::DeviceKind::Keyboard, {0xFFFFFF, 71}, {}},
        {48, BatteryTone::Charging, {0x0F7B0F, 255}, Core::DeviceKind::Headset, {0x000000, 56}, {}},
        {100, BatteryTone::Charging, {0x6CCB5F, 255}, Core::DeviceKind::Other, {0xFFFFFF, 71}, {}},
        {{}, BatteryTone::Idle, {0xF3F3F3, 140}, Core::DeviceKind::Keyboard, {0xFFFFFF, 71}, {}},
        {{}, BatteryTone::Idle, {0xF3F3F3, 140}, {}, {0xFFFFFF, 71}, {}},
    }};
    return samples;
}

// SetThreadDescription is looked up: older systems and some Wine builds lack it.
void NameThread(const wchar_t* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // GetProcAddress returns a generic procedure pointer, so it is cast through void* to the real
    // signature. When the export is missing, the thread simply stays unnamed.
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
        set(GetCurrentThread(), name);
    }
}

// A service or a build machine has no visible window station; an ordinary session has.
bool IsInteractive() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    // A station that cannot be queried counts as interactive, so a UI Automation failure there
    // stays fatal rather than being skipped.
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// 4 sizes × 6 samples gives 24 icons. Each one is destroyed as soon as it is drawn, and the
// failure text names the size that failed.
std::optional<std::string> CheckIcons() {
    for (const int size : {16, 24, 32, 48}) {
        for (const auto& appearance : Samples()) {
            HICON icon = TrayIconRenderer::Draw(size, appearance);
            if (!DestroyIcon(icon)) return "DestroyIcon 失败（" + std::to_string(size) + "px）";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckPanelLogo() {
    const long long length = PanelIcon::ResourceLength(GetModuleHandleW(nullptr));
    // Exact equality is required here, while Load also accepts a longer resource. A missing
    // resource gives -1, and the message reports that value.
    if (length == static_cast<long long>(Glyphs::LogoBytes)) return std::nullopt;
    return "面板图标资源 Tovra.PanelIcon 缺失或大小异常（" + std::to_string(length) + " 字节）";
}

std::optional<std::string> CheckTaskbarStrip() {
    constexpr int Scale = 2;
    const std::array<TaskbarStripDevice, 2> devices{{
        {Core::DeviceKind::Mouse, 82, BatteryTone::Normal, false, false, false},
        {Core::DeviceKind::Keyboard, 100, BatteryTone::Charging, true, false, false},
    }};
    const auto layout = TaskbarStripLayout::Build(devices);
    auto pixels = TaskbarStripPixels::Render(layout, TaskbarStripPalette::Create(true), Scale);
    TaskbarStripPixels::FillLayeredHitAlpha(pixels);
    // Render is expected to fill Width × Height at twice each dimension. A layout 60 wide and 24
    // high, for example, must yield 120 × 48 = 5760 entries.
    const auto expected = static_cast<std::size_t>(layout.Width) * Scale * TaskbarStripLayout::Height * Scale;
    if (pixels.size() != expected) return "任务栏直读条渲染像素尺寸异常";
    return std::nullopt;
}

std::optional<std::string> CheckJsonContracts() {
    // Only the success of each read is checked, not that the values come back equal. For the
    // release record, only the tag is compared.
    if (!TrayJsonContext::ReadSettings(TrayJsonContext::WriteSettings(TraySettings{}))) return "TraySettings JSON 往返失败";
    if (!TrayJsonContext::ReadState(TrayJsonContext::WriteState(TrayState{}))) return "TrayState JSON 往返失败";
    const ReleaseResponse sample{.Tag = "v0.2.19", .Body = "ok", .Draft = false, .Prerelease = false, .Assets = std::nullopt};
    const auto back = ReleaseJson::Read(ReleaseJson::Write(sample));
    if (!back || back->Tag != "v0.2.19") return "ReleaseResponse JSON 往返失败";
    return std::nullopt;
}

// The checks run in a fixed order and the first failure ends the run. A UI Automation failure
// outside an interactive session is only logged, and the result stays 0.
int RunChecks() {
    if (auto failure = CheckIcons()) return Fail(*failure);
    if (auto failure = CheckPanelLogo()) return Fail(*failure);
    if (auto failure = CheckTaskbarStrip()) return Fail(*failure);
    if (auto failure = CheckJsonContracts()) return Fail(*failure);
    if (auto error = VerifyUiAutomationOnMta()) {
        if (IsInteractive()) return Fail(*error);
        TrayApp::Log("非交互环境下跳过 UIA 强校验：" + *error);
    }
    return 0;
}

}  // namespace

bool IsAcceptableLogPath(const std::wstring& path) {
    // Absolute with a drive ("C:\...") only: no relative path, no "\\.\" device or "\\?\" form,
    // no UNC share, and no reserved device name a relative-looking name would open.
    if (path.size() < 4 || !iswalpha(path[0]) || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
    // A trailing separator names a folder, not a file.
    if (path.back() == L'\\' || path.back() == L'/') return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing parent folder gives a different error, so only a missing file inside an
        // existing folder passes.
        return error == ERROR_FILE_NOT_FOUND;  // a new file in an existing folder
    }
    // An existing entry must be neither a folder, a reparse point nor a device.
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int Fail(const std::string& message) {
    const auto target = Variable(L"TOVRA_CHECK_LOG");
    // With the variable unset or empty, the failure is only signalled by the return value.
    if (!target || target->empty()) return 1;
    if (!IsAcceptableLogPath(*target)) {
        TrayApp::Log("自检失败信息未写入：TOVRA_CHECK_LOG 不是普通文件的绝对路径");
        return 1;
    }
    // CREATE_ALWAYS replaces any old content. Share mode 0 keeps other openers out while the file
    // is written. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of following it.
    HANDLE file = CreateFileW(target->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    // Only a disk file: a name that turned into a pipe or device between the check and here is left alone.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        DWORD written = 0;
        // The message bytes are written as they are; a short or failed write is not reported, and
        // the result is 1 regardless.
        WriteFile(file, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    }
    CloseHandle(file);
    return 1;
}

std::optional<std::string> VerifyUiAutomationOnMta() {
    // The probe may hang inside UI Automation past our wait: it owns its state and is left to end
    // by itself (the process leaves through its exit without joining it).
    struct Probe {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::optional<std::string> Error;
    };
    // The probe is shared so that whichever of the waiter and the thread finishes last frees it;
    // the thread may outlive this call.
    auto probe = std::make_shared<Probe>();
    std::thread([probe] {
        NameThread(L"Tovra NativeCheck UIA");
        std::optional<std::string> error;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(init)) {
            error = "MTA CoInitializeEx 失败 0x" + Hex(init);
        } else {
            IUnknown* automation = nullptr;
            const HRESULT created = CoCreateInstance(ClsidCuiAutomation8, nullptr, CLSCTX_INPROC_SERVER, IidIuiAutomation2,
                                                     reinterpret_cast<void**>(&automation));
            // The interface is only created to prove that creation works, and it is released at
            // once.
            if (SUCCEEDED(created) && automation) automation->Release();
            else error = "CoCreateInstance(CUIAutomation8/IUIAutomation2) 失败 0x" + Hex(created);
            CoUninitialize();
        }
        // Results are published under the mutex before notify_all, so the waiter sees Error and
        // Finished together.
        std::lock_guard lock(probe->Mutex);
        probe->Error = std::move(error);
        probe->Finished = true;
        probe->Done.notify_all();
    }).detach();
    std::unique_lock lock(probe->Mutex);
    // The predicate covers a thread that finished before the wait began and covers spurious
    // wakeups. On a timeout, Error is never read.
    if (!probe->Done.wait_for(lock, std::chrono::milliseconds(ProbeWaitMs), [&] { return probe->Finished; })) {
        return "UIA MTA 自检线程超时";
    }
    return probe->Error;
}

int Run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Without COM nothing else is attempted; the failure is reported with its code.
    if (FAILED(com)) return Fail("CoInitializeEx 失败 0x" + Hex(com));
    // Starts at 1 so that a path which never assigns a result still counts as a failure.
    int result = 1;
    try {
        result = RunChecks();
    } catch (...) {
        const auto error = std::current_exception();
        TrayApp::Log("原生启动自检失败", error);
        result = Fail(TrayLog::Describe("原生启动自检失败", error));
    }
    // Runs after both success and an exception, before COM is released.
    TrayIconRenderer::DisposeSharedRenderer();
    CoUninitialize();
    return result;
}

}  // namespace Tovra::Tray::Windows::NativeCheck
