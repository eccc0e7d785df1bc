/*
 * Reads the shell's taskbar for the strip: finds its window, registers the host as an app bar for
 * shell notifications, reads the dock edge and auto-hide state, and measures the shell's child
 * windows to find the notification area. TryRead combines these into one geometry snapshot and the
 * native area beside it. All failures become false or an empty optional.
 */
#include "tray/windows/TaskbarStripShell.h"

#include <shellapi.h>

#include <array>

#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TaskbarStripDesktop.h"

namespace Tovra::Tray::Windows::TaskbarStripShell {

namespace {

// Sets cbSize as SHAppBarMessage requires; the null default serves queries that are not tied to
// one window.
APPBARDATA AppBar(HWND window = nullptr) {
    APPBARDATA data{};
    data.cbSize = sizeof data;  // 48 bytes in a 64-bit process
    data.hWnd = window;
    return data;
}

Bounds ToBounds(const RECT& rect) { return Bounds{rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

HWND Find() { return FindWindowW(L"Shell_TrayWnd", nullptr); }

bool Subscribe(HWND host, UINT callbackMessage) {
    APPBARDATA data = AppBar(host);
    data.uCallbackMessage = callbackMessage;
    // ABM_NEW returns nonzero on success; once registered, the shell sends callbackMessage to
    // host.
    return SHAppBarMessage(ABM_NEW, &data) != 0;
}

void Unsubscribe(HWND host) {
    APPBARDATA data = AppBar(host);
    SHAppBarMessage(ABM_REMOVE, &data);
}

std::optional<int> ReadTaskbarEdge() {
    APPBARDATA data = AppBar();
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &data) == 0) return std::nullopt;
    // Only ABE_LEFT through ABE_BOTTOM (0 to 3) are accepted; any other value is treated as
    // unknown.
    if (data.uEdge > 3) return std::nullopt;
    return static_cast<int>(data.uEdge);
}

std::optional<Bounds> ReadChildBounds(HWND parent, const wchar_t* className) {
    HWND child = FindWindowExW(parent, nullptr, className, nullptr);
    if (!child || !IsWindowVisible(child)) return std::nullopt;
    RECT rect{};
    // Zero-size or inverted rectangles count as absent, e.g. left 500 and right 500.
    if (!GetWindowRect(child, &rect) || rect.right <= rect.left || rect.bottom <= rect.top) return std::nullopt;
    return ToBounds(rect);
}

std::optional<Bounds> ReadNativeRightBoundary(HWND taskbar, const Bounds& bar) {
    // The notification area is required; the three bands may each be absent, and NativeArea gets
    // them in this fixed order.
    const auto tray = ReadChildBounds(taskbar, L"TrayNotifyWnd");
    if (!tray) return std::nullopt;
    const std::array<std::optional<Bounds>, 3> bands{ReadChildBounds(taskbar, L"DynamicContent2"),
                                                     ReadChildBounds(taskbar, L"DynamicContent1"),
                                                     ReadChildBounds(taskbar, L"PeopleBand")};
    return TaskbarShellRules::NativeArea(bar, tray, bands);
}

bool TryRead(HWND taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea) {
    // Both outputs are reset first, so on any false return they hold a default geometry and no
    // native area.
    geometry = TaskbarStripGeometry{};
    nativeArea.reset();
    RECT rect{};
    if (!taskbar || !GetWindowRect(taskbar, &rect)) return false;
    const Bounds bar = ToBounds(rect);
    HMONITOR monitorHandle = MonitorFromWindow(taskbar, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    if (!Desktop::TryGetMonitor(monitorHandle, info)) return false;
    const std::optional<Bounds> monitor = Desktop::MonitorBounds(info);

    const auto edge = ReadTaskbarEdge();
    // When the shell does not report an edge, the taskbar counts as bottom-docked if its bottom
    // matches the monitor's.
    const bool atBottom = edge ? *edge == ABE_BOTTOM : bar.Bottom == monitor->Bottom;
    std::uint32_t dpi = GetDpiForWindow(taskbar);
    // GetDpiForWindow returns 0 on failure, so the monitor's dpi is used instead.
    if (dpi == 0) dpi = Desktop::Dpi(monitorHandle);
    const bool visible = IsWindowVisible(taskbar) != FALSE;
    bool autoHide = false;
    // Auto-hide is only queried for a visible taskbar; a hidden one is passed to Shown as not
    // auto-hiding.
    if (visible) {
        APPBARDATA state = AppBar();
        autoHide = (SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE) != 0;
    }
    nativeArea = ReadNativeRightBoundary(taskbar, bar);
    // The controls member is left empty.
    geometry = TaskbarStripGeometry{taskbar, *monitor, bar, {}, dpi,
                                    TaskbarShellRules::Shown(visible, autoHide, bar, *monitor, dpi), atBottom};
    return true;
}

}  // namespace Tovra::Tray::Windows::TaskbarStripShell
