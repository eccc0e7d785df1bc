/*
 * Routes each message and one-shot timer received by the hidden host window to the model, core,
 * windows, icons, strip, desktop, update and diagnostics parts it was built with. Dispatch wraps
 * HandleMessage so that no exception leaves the window procedure. HandleMessage checks the two
 * registered messages first and then switches over posted work results and system notifications.
 * StartUp runs once before the loop. The object's own state is three flags: two let the WinEvent
 * callbacks post at most one foreground and one location message until it is handled, and the
 * third carries a device arrival or removal to the delayed scan.
 */
#include "tray/app/HostMessages.h"

#include <utility>

#include "tray/app/WindowMessages.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {


// Every pointer part except Updates and Diagnostics is dereferenced here, so those parts must be
// set. Updates and Diagnostics may stay null, and every use checks them.
HostMessages::HostMessages(Parts parts)
    : model_(*parts.Model), core_(*parts.Core), windows_(*parts.Windows), icons_(*parts.Icons), strip_(*parts.Strip),
      desktop_(*parts.Desktop), timers_(*parts.Timers), updates_(parts.Updates), diagnostics_(parts.Diagnostics),
      log_(std::move(parts.Log)), taskbarCreated_(parts.TaskbarCreated), wake_(parts.Wake) {}

bool HostMessages::Dispatch(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                            std::optional<std::string_view> settingArea) noexcept {
    // An exception escaping a noexcept function would end the program, so failures are caught
    // here. The inner try also swallows failures of the log sink and the timer, and the message
    // then counts as unhandled (false).
    try {
        return HandleMessage(message, wParam, lParam, settingArea);
    } catch (...) {
        try {
            if (log_) log_("处理托盘消息失败", std::current_exception());
            // Work has no case of its own in HandleTimer, so its default branch runs ProcessWork
            // when this timer fires.
            timers_.ArmTimer(HostTimer::Work, AfterFailureMs);
        } catch (...) {
        }
    }
    return false;
}

// A failing log sink is ignored, so logging never interrupts a handler.
void HostMessages::Log(const std::string& line) const {
    if (!log_) return;
    try {
        log_(line, nullptr);
    } catch (...) {
    }
}

void HostMessages::StartUp(bool settingsLoaded, bool configExists) {
    // Update clean-up comes first, and the automatic update is scheduled only after the first work
    // pass.
    if (updates_) updates_->CleanupUpdates();
    const TraySettings& settings = model_.Settings();
    // There are three cases. An existing file that could not be read only sets a status text. A
    // loaded file reapplies its autostart choice. With no file, the current settings are written,
    // and autostart is applied only if that write succeeded.
    if (!settingsLoaded && configExists) {
        // A settings file that could not be read stays as it is, and so does the autostart entry.
        core_.SetPanelStatusText("配置读取失败");
    } else if (settingsLoaded) {
        core_.UpdateAutostart(settings.StartWithWindows, false);
    } else if (core_.SaveSettings(settings, false)) {
        core_.UpdateAutostart(model_.Settings().StartWithWindows, false);
    }
    desktop_.SetForegroundTracking();
    strip_.RefreshStripGeometry(false, false);
    core_.ReadGameMode(false);
    windows_.RefreshIcon();
    // 750 ms later, ForegroundSettle runs work again and steps the strip's re-topmost.
    timers_.ArmTimer(HostTimer::ForegroundSettle, 750);
    core_.ProcessWork();
    if (updates_) updates_->ScheduleAutoUpdate();
}

// Resume and a returning session: the devices may have changed under a sleeping system, and the
// strip's surfaces are drawn afresh.
void HostMessages::ResumeDevices() {
    // true is the same value the DeviceChange timer passes after an arrival or removal.
    core_.RequestDeviceScan(true);
    strip_.ResetRendered();
    strip_.RefreshStripGeometry(false, false);
    windows_.RefreshIcon();
}

bool HostMessages::HandleMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                                 std::optional<std::string_view> settingArea) {
    // The registered ids are compared only when non-zero, so a failed registration's 0 never
    // matches a message numbered 0. They are tested before the switch because case labels need
    // constants.
    if (taskbarCreated_ != 0 && message == taskbarCreated_) {
        // The restarted shell has forgotten every icon and the strip's taskbar.
        windows_.DestroyMenu();
        windows_.DestroyHoverCard();
        icons_.Recover();
        icons_.StopIconRetry();
        strip_.RecoverStrip();
        windows_.RefreshDesktop(false);
        core_.ProcessWork();
        return true;
    }
    if (wake_ != 0 && message == wake_) {
        if (core_.Exiting()) return true;  // a second start while this one leaves wakes nothing
        Log("收到重复启动唤醒，显示面板");
        // Game mode is re-read and any menu or panel is closed, so the panel opens fresh on its
        // main page.
        core_.ReadGameMode(true);
        windows_.DestroyMenu();
        windows_.DestroyPopup();
        windows_.ShowPopup(std::nullopt, std::nullopt, PanelPages::Main);
        return true;
    }
    switch (message) {
    case static_cast<std::uint32_t>(HostMessage::TrayIcon):
        windows_.HandleTray(wParam, lParam);
        return true;
    case static_cast<std::uint32_t>(HostMessage::PollResult):
        core_.CompletePoll();
        return true;
    case static_cast<std::uint32_t>(HostMessage::Foreground):
        // Clearing the flag first lets the WinEvent callback post the next burst's message.
        foregroundPosted_ = false;
        desktop_.SetForegroundTracking();
        if (strip_.ShouldRefreshStripOnForeground()) strip_.RefreshStripGeometry(false, false);
        strip_.NotifyStripBackdropTransition();
        strip_.RequestReTopmost();
        timers_.ArmTimer(HostTimer::ForegroundSettle, 750);
        core_.ProcessWork();
        return true;
    case static_cast<std::uint32_t>(HostMessage::ForegroundMoved): {
        locationPosted_ = false;
        const IPanelWindow* panel = windows_.Panel();
        // Game mode is re-read only while it is active, while a notice panel is open, or while the
        // display sits on the taskbar. Other moves only sample the backdrop and settle after 350
        // ms instead of 750.
        if (core_.GameModeActive() || (panel && panel->IsNotice()) ||
            model_.Settings().DisplayLocation == TrayDisplayLocation::Taskbar) {
            core_.ReadGameMode(false);
        }
        strip_.NotifyStripBackdropTransition();
        timers_.ArmTimer(HostTimer::ForegroundSettle, 350);
        return true;
    }
    case static_cast<std::uint32_t>(HostMessage::Diagnostics):
        // A report finishing after the exit opens no editor; nothing is left to show its status.
        if (diagnostics_ && !core_.Exiting()) diagnostics_->CompleteDiagnostics();
        return true;
    case static_cast<std::uint32_t>(HostMessage::HeartbeatResult):
        core_.CompleteHeartbeat();
        return true;
    case static_cast<std::uint32_t>(HostMessage::PushedPresence):
        core_.CompletePushPresence();
        return true;
    case static_cast<std::uint32_t>(HostMessage::UpdateActions):
        if (updates_) updates_->CompleteUpdateEvents();
        return true;
    case static_cast<std::uint32_t>(HostMessage::StripGeometry):
        strip_.CompleteStripGeometry();
        return true;
    case static_cast<std::uint32_t>(HostMessage::StripAppBar):
        strip_.HandleStripAppBar(static_cast<std::uint32_t>(wParam));
        return true;
    case WindowMessages::Destroy:
        desktop_.PostQuit();
        return true;
    case WindowMessages::Close:
        // Close goes through the windows' exit request rather than destroying the host; the quit
        // is posted only when the host is destroyed.
        windows_.RequestExit();
        return true;
    case WindowMessages::SysColorChange:
    case WindowMessages::ThemeChanged:
    case WindowMessages::DwmCompositionChanged:
    case WindowMessages::DwmColorizationColorChanged:
        strip_.RefreshTaskbarTheme(true);
        windows_.ScheduleDesktopRefresh(true);
        return true;
    case WindowMessages::SettingChange:
        // The area name is passed only when wParam is 0, the case in which lParam carries it;
        // other changes are judged by wParam alone.
        if (DesktopRefreshDebouncer::IsRelevantSettingChange(static_cast<std::uintptr_t>(wParam),
                                                             wParam == 0 ? settingArea : std::nullopt)) {
            strip_.RefreshTaskbarTheme(true);
            windows_.ScheduleDesktopRefresh(true);
        }
        return true;
    case WindowMessages::TimeChange:
        windows_.RenderPopup(false);
        windows_.RenderHoverCard(false);
        core_.ProcessWork();
        return true;
    case WindowMessages::DisplayChange:
    case WindowMessages::DpiChanged:
        strip_.ClearSampledFlags();
        strip_.RefreshStripGeometry(false, false);
        windows_.ScheduleDesktopRefresh(false);
        return true;
    case WindowMessages::Timer:
        HandleTimer(static_cast<std::uint32_t>(wParam));
        return true;
    case WindowMessages::PowerBroadcast:
        // Only the three resume events are handled; any other power event returns false so the
        // default procedure answers it.
        if (wParam != WindowMessages::ResumeCritical && wParam != WindowMessages::ResumeSuspend && wParam != WindowMessages::ResumeAutomatic) return false;
        Log("系统从睡眠恢复，立即重新枚举并查询");
        ResumeDevices();
        core_.ProcessWork();
        if (updates_) updates_->ScheduleAutoUpdate();
        return true;
    case WindowMessages::DeviceChange:
        // Arrival and removal set a flag that stays set until the DeviceChange timer consumes it,
        // so a burst mixing node changes with one arrival still scans as an arrival. Each of the
        // three events arms the 1200 ms timer.
        if (wParam == WindowMessages::DeviceArrival || wParam == WindowMessages::DeviceRemoveComplete) deviceArrival_ = true;
        if (wParam == WindowMessages::DeviceArrival || wParam == WindowMessages::DeviceRemoveComplete || wParam == WindowMessages::DevNodesChanged) {
            timers_.ArmTimer(HostTimer::DeviceChange, 1200);
        }
        return true;
    case WindowMessages::SessionChange:
        // Only console or remote connect, logon and unlock refresh anything; other session events,
        // such as lock or logoff, are still answered as handled.
        if (wParam == WindowMessages::ConsoleConnect || wParam == WindowMessages::RemoteConnect || wParam == WindowMessages::SessionLogon ||
            wParam == WindowMessages::SessionUnlock) {
            Log("系统会话恢复，刷新设备与图形表面");
            ResumeDevices();
            windows_.ScheduleDesktopRefresh(true);
            core_.ProcessWork();
        }
        return true;
    default:
        return false;
    }
}

void HostMessages::HandleTimer(std::uint32_t id) {
    const auto timer = static_cast<HostTimer>(id);
    // Killing the timer first makes each arming fire once, and lets the handler below arm the same
    // timer again.
    timers_.KillTimer(timer);
    switch (timer) {
    case HostTimer::UpdateCleanup:
        if (updates_) updates_->CleanupUpdates();
        return;
    case HostTimer::AutomaticUpdate:
        if (updates_) updates_->RunAutoUpdate();
        return;
    case HostTimer::StripRetry:
        strip_.HandleStripRetryTimer();
        return;
    case HostTimer::BackdropSample:
        strip_.HandleStripBackdropTimer();
        return;
    case HostTimer::DesktopRefresh:
        windows_.FlushDesktopRefresh();
        return;
    case HostTimer::HoverCard:
        windows_.AdvanceHoverCard();
        return;
    case HostTimer::Banner:
        windows_.DestroyGameBanner();
        return;
    case HostTimer::DeviceChange:
        // std::exchange hands over the flag and clears it in one step, so the next burst starts
        // unmarked.
        core_.RequestDeviceScan(std::exchange(deviceArrival_, false));
        core_.ProcessWork();
        return;
    case HostTimer::IconRetry:
        icons_.IconRetryExpired();
        // The strip geometry is refreshed only if a refresh is still pending.
        if (strip_.StripGeometryPending()) strip_.RefreshStripGeometry(false, false);
        windows_.RefreshIcon();
        core_.ProcessWork();
        return;
    case HostTimer::PanelClose:
        // The panel is destroyed only if it is still closing when the timer fires; a panel that is
        // no longer closing stays open.
        if (const IPanelWindow* panel = windows_.Panel(); panel && panel->Closing()) windows_.DestroyPopup();
        core_.ProcessWork();
        return;
    case HostTimer::MenuClose:
        if (const IMenuWindow* menu = windows_.Menu(); menu && menu->Closing()) windows_.DestroyMenu();
        core_.ProcessWork();
        return;
    // Work, ForegroundSettle and any unlisted id run the work loop; ForegroundSettle then also
    // steps the strip's re-topmost, passing whether any window is open.
    default:
        core_.ProcessWork();
        if (timer == HostTimer::ForegroundSettle) strip_.ReTopmostStep(windows_.AnyWindowOpen());
        return;
    }
}

}  // namespace Tovra::Tray
