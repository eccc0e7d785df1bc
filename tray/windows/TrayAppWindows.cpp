// What the application lends its window orchestration: the windows it creates, the desktop, the
// tray icons and the strip; and the window procedures, which hand each message over.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "tray/base/LocalTimeZone.h"
#include "tray/drawing/Graphics.h"
#include "tray/store/TrayLog.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/GameBannerWindow.h"
#include "tray/windows/HoverCardWindow.h"
#include "tray/windows/PanelIcon.h"
#include "tray/windows/PopupWindow.h"
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayAppPorts.h"
#include "tray/windows/TrayIcons.h"
#include "tray/windows/TrayMenuWindow.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/Win32TrayShell.h"

namespace Tovra::Tray::Windows {
namespace {

// Every window made here uses this style. Both procedures answer WM_NCCALCSIZE with 0, so the
// thick frame takes no space and the whole window is client area.
constexpr DWORD PopupStyle = WS_POPUP | WS_THICKFRAME;

// The panel's status line reads the export's own labels.
class ExportLabels final : public IDiagnosticLabels {
public:
    // An unlabelled status gives an empty string, so the status line shows nothing rather than
    // failing.
    std::string Label(int status) const override {
        const auto label = DiagnosticExport::Label(status);
        return label ? std::string(*label) : std::string();
    }
};

// The orchestration passes windows as integers; this turns one back into the HWND that Win32 calls
// need.
HWND AsWindow(std::uintptr_t window) { return reinterpret_cast<HWND>(window); }

}  // namespace

void TrayApp::RefreshIcon() {
    // Forwards only once windows, icons and strip all exist; before that the call does nothing.
    if (windows_ && icons_ && strip_) windows_->RefreshIcon();
}

std::optional<StripDisplayState> TrayApp::StripState() const {
    if (!strip_) return std::nullopt;
    const auto& display = strip_->Display();
    // Both texts are copied into owned strings, so the returned state does not depend on the
    // strip's storage.
    return StripDisplayState{.Actual = std::string(display.Actual()), .Description = std::string(display.Description())};
}

// ---- the work loop's window hooks ---------------------------------------------------------------

void TrayApp::RenderWindows(bool force) {
    // These hooks forward only while windows_ exists; with no windows they do nothing, and
    // NextWindowWork then reports no pending work.
    if (windows_) windows_->RenderWindows(force);
}

void TrayApp::OnGameModeEntered() {
    if (windows_) windows_->OnGameModeEntered();
}

void TrayApp::OnGameModeActive() {
    if (windows_) windows_->OnGameModeActive();
}

void TrayApp::OnAutoUpdateChanged(bool enabled) {
    // Goes to the updater rather than to the windows.
    if (updates_) updates_->OnAutoUpdateChanged(enabled);
}

void TrayApp::ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    if (windows_) windows_->ProcessWindowWork(now, gameMode, pollRunning);
}

std::optional<Core::UtcTime> TrayApp::NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    return windows_ ? windows_->NextWindowWork(now, gameMode, pollRunning) : std::nullopt;
}

void TrayApp::RunMenuCommand(TrayMenuCommand command) {
    // Reached through current_, so it does nothing when there is no running application or its
    // windows are gone.
    if (!current_ || !current_->windows_) return;
    try {
        current_->windows_->ExecuteMenuCommand(command);
    } catch (...) {
        // A failing command is logged and goes no further, so the exception never leaves this
        // function.
        Log("处理托盘菜单消息失败", std::current_exception());
    }
}

// ---- the windows --------------------------------------------------------------------------------

std::unique_ptr<IPanelWindow> TrayApp::MakePanel(const PanelSetup& setup) {
    // A single static instance outlives every panel, so each panel can keep a pointer to it.
    static const ExportLabels exportLabels;
    // Interactive panels and notices differ only in their extended style.
    HWND window = MakeWindow(PopupWindow::ClassName,
                             setup.Interactive ? PopupWindow::InteractiveExStyle : PopupWindow::NoticeExStyle,
                             PopupStyle, nullptr);
    // Stays empty when reading the logo throws, and the panel is then built without one.
    std::span<const std::uint8_t> logo;
    try {
        logo = PanelIcon::Pixels();
    } catch (...) {
        // A damaged logo resource costs the panel its logo, not the panel.
    }
    return std::make_unique<PopupWindow>(PopupWindow::Setup{.Model = setup.Model,
                                                            .Window = window,
                                                            .Anchor = setup.Anchor,
                                                            .Page = setup.Page,
                                                            .ReminderKey = setup.ReminderKey,
                                                            .Labels = &exportLabels,
                                                            .Logo = logo});
}

std::unique_ptr<IHoverCardWindow> TrayApp::MakeHoverCard() {
    // The hover card, menu and banner all read the same model from parts_, by the reference they
    // are given here.
    return std::make_unique<HoverCardWindow>(
        MakeWindow(HoverCardWindow::ClassName, HoverCardWindow::ExStyle, PopupStyle, nullptr), parts_->Model());
}

std::unique_ptr<IMenuWindow> TrayApp::MakeMenu() {
    return std::make_unique<TrayMenuWindow>(
        MakeWindow(TrayMenuWindow::ClassName, TrayMenuWindow::ExStyle, PopupStyle, nullptr), parts_->Model());
}

std::unique_ptr<IBannerWindow> TrayApp::MakeBanner() {
    return std::make_unique<GameBannerWindow>(
        MakeWindow(GameBannerWindow::ClassName, GameBannerWindow::ExStyle, PopupStyle, nullptr), parts_->Model());
}

// ---- the desktop --------------------------------------------------------------------------------

std::uintptr_t TrayApp::ForegroundWindow() { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

bool TrayApp::IsTaskbarWindow(std::uintptr_t window) {
    // A window of 0 means the current foreground window is tested.
    return Desktop::IsTaskbarWindow(window != 0 ? AsWindow(window) : GetForegroundWindow());
}

std::string TrayApp::ForegroundKind(std::uintptr_t window) {
    // The process id is only an out argument for Classify; just the classification is logged.
    DWORD processId = 0;
    return TrayLog::Foreground(Desktop::Classify(AsWindow(window), processId));
}

void TrayApp::SetForegroundWindow(std::uintptr_t window) { ::SetForegroundWindow(AsWindow(window)); }

std::optional<TrayPoint> TrayApp::CursorPosition() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return std::nullopt;
    return TrayPoint{static_cast<std::int32_t>(cursor.x), static_cast<std::int32_t>(cursor.y)};
}

Bounds TrayApp::TaskbarAnchor() { return DefaultTaskbarAnchor(); }

void TrayApp::PostDpiChanged() {
    // Posted with zero wParam and lParam rather than the real DPI and rectangle, and only when a
    // host window exists.
    if (host_) PostMessageW(host_, WM_DPICHANGED, 0, 0);
}

void TrayApp::OpenTaskbarSettings() {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"ms-settings:taskbar", nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports errors as values of 32 or below, and that value becomes the Win32Error
    // code.
    if (result <= 32) {
        throw Win32Error(static_cast<std::uint32_t>(result), "ShellExecute（" + std::to_string(result) + "）");
    }
}

void TrayApp::PostQuit() { PostQuitMessage(0); }

void TrayApp::SetForegroundTracking() {
    // Follows the foreground window's location changes, but only when it belongs to another
    // program. For the taskbar or our own windows, processId and threadId stay 0, which removes
    // the hook and installs none.
    foregroundWindow_ = GetForegroundWindow();
    DWORD processId = 0, threadId = 0;
    DWORD classified = 0;
    if (Desktop::Classify(foregroundWindow_, classified) == Desktop::OtherProgram) {
        threadId = GetWindowThreadProcessId(foregroundWindow_, &processId);
    }
    // Example: if the foreground moves between two windows of the same thread (pid 100, tid 200),
    // the ids match and the existing hook is kept instead of being reinstalled.
    if (processId == followedProcess_ && threadId == followedThread_) return;
    if (locationHook_) {
        UnhookWinEvent(locationHook_);
        locationHook_ = nullptr;
    }
    followedProcess_ = processId;
    followedThread_ = threadId;
    if (processId != 0) locationHook_ = InstallHook(EVENT_OBJECT_LOCATIONCHANGE, processId, threadId);
}

// ---- window procedures --------------------------------------------------------------------------

namespace {

// What the menu and the panel answer themselves: they draw through the composition and have no
// frame, so painting only validates and the whole window is client area.
std::optional<LRESULT> AnswerComposedWindowFrame(HWND window, UINT message) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint and EndPaint validate the update region, so Windows stops resending WM_PAINT
        // for a window that draws through composition.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reporting the background as erased keeps Windows from painting over the composed
        // content.
        return 1;
    case WM_NCCALCSIZE:
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    default:
        return std::nullopt;
    }
}

}  // namespace

LRESULT CALLBACK TrayApp::PopupCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The frame answers come first, then the panel's own procedure through current_; anything
    // neither answers goes to DefWindowProcW.
    if (const auto answer = AnswerComposedWindowFrame(window, message)) return *answer;
    if (TrayApp* app = current_; app && app->windows_) {
        if (const auto answer = app->windows_->PanelProcedure(reinterpret_cast<std::uintptr_t>(window), message,
                                                              wParam, lParam)) {
            return static_cast<LRESULT>(*answer);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TrayApp::MenuCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The same order as the panel: frame answers, then the menu procedure, then DefWindowProcW.
    if (const auto answer = AnswerComposedWindowFrame(window, message)) return *answer;
    if (TrayApp* app = current_; app && app->windows_) {
        if (const auto answer = app->windows_->MenuProcedure(reinterpret_cast<std::uintptr_t>(window), message,
                                                             wParam, lParam)) {
            return static_cast<LRESULT>(*answer);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Keeps the overlays from taking part in input. They never activate, every hit test passes
// through, and they draw only through composition.
bool TrayApp::HandlePassthroughOverlay(HWND window, UINT message, LRESULT& result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_MOUSEACTIVATE:
        result = MA_NOACTIVATE;
        return true;
    case WM_NCHITTEST:
        result = HTTRANSPARENT;  // clicks fall through to what lies below
        return true;
    case WM_DPICHANGED:
        // The overlay does not handle DPI itself; the change is posted to the host window, which
        // handles it.
        if (current_ && current_->host_) PostMessageW(current_->host_, WM_DPICHANGED, 0, 0);
        result = 0;
        return true;
    case WM_NCCALCSIZE:
        result = 0;
        return true;
    default:
        return false;
    }
}

// Each overlay's procedure. If handling throws, the failure is logged and that overlay is
// destroyed through the given member pointer. The inner catch keeps even a failing log or destroy
// from escaping the window procedure, and the message still reaches DefWindowProcW.
LRESULT TrayApp::OverlayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* failure,
                                  void (TrayWindows::*destroy)()) {
    try {
        LRESULT result = 0;
        if (HandlePassthroughOverlay(window, message, result)) return result;
    } catch (...) {
        try {
            Log(failure, std::current_exception());
            if (current_ && current_->windows_) (current_->windows_.get()->*destroy)();
        } catch (...) {
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TrayApp::HoverCardCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The failure text and destroy member select which overlay a failure tears down.
    return OverlayProcedure(window, message, wParam, lParam, "处理悬停卡片消息失败", &TrayWindows::DestroyHoverCard);
}

LRESULT CALLBACK TrayApp::BannerCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return OverlayProcedure(window, message, wParam, lParam, "处理进游戏横幅消息失败", &TrayWindows::DestroyGameBanner);
}

}  // namespace Tovra::Tray::Windows
