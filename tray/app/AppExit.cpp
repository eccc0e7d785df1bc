#include "tray/app/AppExit.h"

#include <utility>

#include "tray/app/TrayWindows.h"

namespace Tovra::Tray {

AppExit::AppExit(Parts parts)
    : core_(*parts.Core), platform_(*parts.Platform), clock_(*parts.Clock), log_(std::move(parts.Log)),
      wait_(std::move(parts.Wait)) {}

void AppExit::Attach(TrayWindows* windows, ITrayUpdates* updates, ITrayDiagnostics* diagnostics) {
    windows_ = windows;
    updates_ = updates;
    diagnostics_ = diagnostics;
}

void AppExit::Log(const std::string& line) const {
    if (!log_) return;
    try {
        log_(line, nullptr);
    } catch (...) {
    }
}

void AppExit::RequestExit() {
    core_.SetExiting();
    if (windows_) {
        windows_->DestroyMenu();
        windows_->DestroyHoverCard();
        windows_->DestroyPopup();
    }
    if (updates_) updates_->Stop();
    platform_.PostQuit();
}

// The update client has already cleared its running download and its own exiting flag is set,
// so stopping it again changes nothing: the hand-over is the user's exit.
void AppExit::QuitForInstaller() { RequestExit(); }

std::vector<std::string> AppExit::Dispose() {
    if (disposed_) return {};
    disposed_ = true;
    core_.SetExiting();
    platform_.RemoveNotifications();
    // Every window goes before the strip and the icons they may be anchored at.
    if (windows_) windows_->DestroyAll();
    platform_.DisposeStrip();
    platform_.DisposeIcons();
    // Push listeners, poll and heartbeat, then the update, then the application's own token.
    core_.CancelWork();
    if (updates_) updates_->Stop();
    core_.CancelApplication();
    core_.SaveUnsavedState();
    // All six go on running while any one is waited for, so the order decides whose time-out is
    // logged, not which of them gets time to finish.
    const TrayCore::WorkTasks tasks = core_.Tasks();
    const std::vector<NamedWait> waits{
        {"轮询", tasks.Poll},
        {"心跳", tasks.Heartbeat},
        {"推送", tasks.Push},
        {"更新", updates_ ? updates_->Task() : BackgroundTask::Completed()},
        {"状态写盘", tasks.StateWriter},
        {"诊断导出", diagnostics_ ? diagnostics_->ExportTask() : BackgroundTask::Completed()},
    };
    auto abandoned = WaitWithinBudget(waits, BudgetMs, clock_, [this](const std::string& line) { Log(line); }, wait_);
    // A cancellation source is shared with the work it cancels, so an abandoned task keeps its own
    // alive: nothing is left to dispose here.
    platform_.DestroyHost();
    return abandoned;
}

}  // namespace Tovra::Tray
