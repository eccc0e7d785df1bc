/*
 * Adapts Win32 to the strip controller's shell and desktop ports, and supplies its window factory,
 * its UI Automation workers and the window procedure for strip windows. The window procedure is
 * static, so it reaches the controller through the static current_, which Attach sets and the
 * destructor clears. Attach must therefore run before strip messages can reach the controller.
 * Geometry work runs on a worker thread and reports back only by posting a message to the host
 * window, so the controller reacts on the UI thread.
 */
#include "tray/windows/TaskbarStripHost.h"

#include "tray/base/HostProtocol.h"
#include "tray/store/TrayLog.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TaskbarAutomationSession.h"
#include "tray/windows/TaskbarStripDesktop.h"
#include "tray/windows/TaskbarStripShell.h"
#include "tray/windows/TaskbarStripWindow.h"

namespace Tovra::Tray::Windows {

TaskbarStripHost* TaskbarStripHost::current_ = nullptr;

// Clears the static pointer only while it still names this host, so destroying an older host never
// detaches a newer one.
TaskbarStripHost::~TaskbarStripHost() {
    if (current_ == this) current_ = nullptr;
}

// Also makes this host the one StripCallback consults; the most recent Attach wins.
void TaskbarStripHost::Attach(TaskbarStripController* strip) noexcept {
    strip_ = strip;
    current_ = this;
}

std::function<std::unique_ptr<IStripWindow>(void*)> TaskbarStripHost::Windows(std::function<HWND(HWND)> makeWindow) {
    // The controller passes the taskbar as an opaque owner pointer, which is cast back to HWND for
    // both the new window and its owner.
    return [makeWindow = std::move(makeWindow)](void* owner) -> std::unique_ptr<IStripWindow> {
        HWND taskbar = static_cast<HWND>(owner);
        return std::make_unique<TaskbarStripWindow>(makeWindow(taskbar), taskbar);
    };
}

TaskbarStripController::WorkerStarter TaskbarStripHost::Workers(const Core::IClock& clock) const {
    return TaskbarStripController::AutomationWorkers(
        [] { return std::make_unique<UiaTaskbarSession>(); },
        [](void* taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea) {
            return TaskbarStripShell::TryRead(static_cast<HWND>(taskbar), geometry, nativeArea);
        },
        [host = host_] {
            return host && PostMessageW(host, static_cast<UINT>(HostMessage::StripGeometry), 0, 0) != FALSE;
        },
        clock, log_);
}

void* TaskbarStripHost::FindTaskbar() { return TaskbarStripShell::Find(); }

bool TaskbarStripHost::SubscribeAppBar() {
    return host_ && TaskbarStripShell::Subscribe(host_, static_cast<UINT>(HostMessage::StripAppBar));
}

void TaskbarStripHost::UnsubscribeAppBar() { TaskbarStripShell::Unsubscribe(host_); }

std::optional<Bounds> TaskbarStripHost::VisibleTaskbarRect(void* taskbar) {
    RECT bar{};
    // None when the taskbar is hidden or its rectangle cannot be read.
    if (!IsWindowVisible(static_cast<HWND>(taskbar)) || !GetWindowRect(static_cast<HWND>(taskbar), &bar)) return std::nullopt;
    return Bounds{bar.left, bar.top, bar.right, bar.bottom};
}

bool TaskbarStripHost::Transparency() { return Desktop::Transparency(); }

TaskbarBackdrop TaskbarStripHost::ThemeBackdrop() { return StripDesktop::ReadTaskbarBackdropFallback(); }

std::optional<TaskbarBackdrop> TaskbarStripHost::SampleBackdrop(void* taskbar, const IStripWindow& strip,
                                                                const Bounds& bar, const Bounds& stripRect, int scale) {
    TaskbarBackdrop sample{};
    // The strip's integer handle is turned back into an HWND, and scale is passed as the sampler's
    // margin argument.
    if (!StripDesktop::TrySampleTaskbarBackdrop(static_cast<HWND>(taskbar), reinterpret_cast<HWND>(strip.Handle()), bar,
                                                stripRect, scale, sample)) {
        return std::nullopt;
    }
    return sample;
}

std::optional<TrayPoint> TaskbarStripHost::CursorPosition() {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    // None when the cursor position cannot be read.
    return TrayPoint{static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.y)};
}

void TaskbarStripHost::PostDpiChanged() {
    // Posts to the host window with zero parameters; does nothing without a host.
    if (host_) PostMessageW(host_, WM_DPICHANGED, 0, 0);
}

LRESULT CALLBACK TaskbarStripHost::StripCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Validating the update region stops repeated WM_PAINT messages; the content itself arrives
    // through UpdateLayeredWindow, not painting.
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    // Reporting the background as erased keeps the default procedure from erasing it.
    case WM_ERASEBKGND:
        return 1;
    // Clicks never activate the strip window.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        break;
    }
    std::optional<StripPointer> pointer;
    switch (message) {
    case WM_MOUSEMOVE: pointer = StripPointer::Move; break;
    case WM_LBUTTONDOWN: pointer = StripPointer::LeftDown; break;
    case WM_LBUTTONUP: pointer = StripPointer::LeftUp; break;
    case WM_RBUTTONDOWN: pointer = StripPointer::RightDown; break;
    case WM_RBUTTONUP: pointer = StripPointer::RightUp; break;
    case WM_MOUSEHOVER: pointer = StripPointer::Hover; break;
    case WM_MOUSELEAVE: pointer = StripPointer::Leave; break;
    case WM_DPICHANGED: pointer = StripPointer::DpiChanged; break;
    default: break;
    }
    // A message is forwarded only when it maps to a pointer kind and belongs to the controller's
    // current strip window, compared by handle. Otherwise, or when the controller does not claim
    // it, the default procedure answers.
    TaskbarStripHost* self = current_;
    TaskbarStripController* strip = self ? self->strip_ : nullptr;
    if (pointer && strip && strip->Window() && strip->Window()->Handle() == reinterpret_cast<std::uintptr_t>(window)) {
        try {
            if (strip->HandleStripPointer(*pointer)) return 0;
        } catch (...) {
            try {
                if (self->log_) self->log_(TrayLog::Describe("处理直读条交互失败", std::current_exception()));
            } catch (...) {
            }
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace Tovra::Tray::Windows
