/*
 * Binds the tray's shell interface to the real notification area for one host window. Notify packs
 * each call into NOTIFYICONDATAW for Shell_NotifyIconW, IconRect asks the shell where an icon
 * sits, and SmallIconMetric picks the small-icon size for the monitor under a placement. Icons are
 * drawn by TrayIconRenderer, and the HICON travels as an IconHandle until DestroyIcon frees it.
 * Where no anchor function was given, DefaultTaskbarAnchor places new icons at the primary taskbar
 * or, failing that, at the cursor.
 */
#include "tray/windows/Win32TrayShell.h"

#include <shellapi.h>
#include <shellscalingapi.h>

#include <algorithm>

#include "tray/shell/DesktopRules.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TrayIconRenderer.h"

namespace Tovra::Tray::Windows {

// The full version-4 layouts of x64 Windows; a smaller cbSize makes the shell drop fields silently.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(NOTIFYICONIDENTIFIER) == 40);

Win32TrayShell::Win32TrayShell(HWND host, std::function<Bounds()> taskbarAnchor)
    : host_(host), taskbarAnchor_(std::move(taskbarAnchor)) {}

bool Win32TrayShell::Notify(const NotifyIconCall& call) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host_;
    data.uID = call.Id;
    data.uFlags = call.Flags;
    data.uCallbackMessage = call.CallbackMessage;
    data.hIcon = reinterpret_cast<HICON>(call.Icon);
    // The tip is cut to MaxTooltipUnits units, and the terminator is written right after the
    // copied units, so the shell never reads past the text.
    const std::size_t units = std::min(call.Tip.size(), MaxTooltipUnits);
    std::copy_n(call.Tip.data(), units, reinterpret_cast<char16_t*>(data.szTip));
    data.szTip[units] = L'\0';
    // uVersion is filled only for SetVersion; every other command leaves it zero.
    if (call.Command == NotifyCommand::SetVersion) data.uVersion = call.Version;
    // The command's enum value is passed straight through as the message to Shell_NotifyIconW.
    return Shell_NotifyIconW(static_cast<DWORD>(call.Command), &data) != FALSE;
}

std::optional<Bounds> Win32TrayShell::IconRect(std::uint32_t id) {
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof identifier;
    identifier.hWnd = host_;
    identifier.uID = id;
    RECT rect{};
    if (FAILED(Shell_NotifyIconGetRect(&identifier, &rect))) return std::nullopt;
    // A failed query and a rectangle with no area, such as 0,0,0,0, both give no position.
    if (rect.left >= rect.right || rect.top >= rect.bottom) return std::nullopt;
    return Bounds{ rect.left, rect.top, rect.right, rect.bottom };
}

Bounds Win32TrayShell::TaskbarAnchor() { return taskbarAnchor_ ? taskbarAnchor_() : DefaultTaskbarAnchor(); }

int Win32TrayShell::SmallIconMetric(const Bounds& placement) {
    const RECT rect{ placement.Left, placement.Top, placement.Right, placement.Bottom };
    const HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96, dpiY = 96;
    // Any failure, from no monitor to a zero DPI, falls back to 96, the unscaled size.
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) {
        dpiX = 96;
    }
    return GetSystemMetricsForDpi(SM_CXSMICON, dpiX);
}

IconHandle Win32TrayShell::DrawIcon(int size, const IconAppearance& appearance) {
    return reinterpret_cast<IconHandle>(TrayIconRenderer::Draw(size, appearance));
}

void Win32TrayShell::DestroyIcon(IconHandle icon) noexcept {
    if (icon != 0) ::DestroyIcon(reinterpret_cast<HICON>(icon));
}

void Win32TrayShell::ReleaseRenderer() noexcept { TrayIconRenderer::DisposeSharedRenderer(); }

Bounds DefaultTaskbarAnchor() {
    const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT rect{};
    MONITORINFO info{};
    if (taskbar != nullptr && GetWindowRect(taskbar, &rect) &&
        Desktop::TryGetMonitor(MonitorFromWindow(taskbar, MONITOR_DEFAULTTONEAREST), info)) {
        return DesktopRules::TaskbarAnchor(Bounds{ rect.left, rect.top, rect.right, rect.bottom },
                                           Desktop::MonitorBounds(info), Desktop::WorkBounds(info));
    }
    // Without a taskbar window or a readable monitor, the anchor is a 1 × 1 box at the cursor; a
    // cursor at (500, 300) gives 500,300,501,301.
    POINT cursor{};
    GetCursorPos(&cursor);
    return Bounds{ cursor.x, cursor.y, cursor.x + 1, cursor.y + 1 };
}

}  // namespace Tovra::Tray::Windows
