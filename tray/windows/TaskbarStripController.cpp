/*
 * Runs the taskbar strip on the UI thread. RefreshStripGeometry finds the taskbar window and asks
 * the UI Automation worker for a reading, and the worker posts a StripGeometry host message that
 * CompleteStripGeometry answers by stabilizing the controls and storing geometry_. RefreshStrip
 * then places the layout in that geometry, resolves a display, creates or updates the strip window
 * and hands the display to ApplyStripDisplay, which hides the window or schedules a backdrop
 * sample. Retries, backdrop samples and the full-screen settle run on host timers armed through
 * the hooks, and the static current_ pointer lets the window procedure route pointer messages back
 * to the live controller.
 */
#include "tray/windows/TaskbarStripController.h"

#include <shellapi.h>

#include <algorithm>

#include "tray/drawing/Graphics.h"
#include "tray/model/TrayModel.h"
#include "tray/strip/TaskbarStripModel.h"
#include "tray/store/TrayLog.h"
#include "tray/windows/TaskbarAutomationSession.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TaskbarStripDesktop.h"
#include "tray/windows/TaskbarStripShell.h"

namespace Tovra::Tray::Windows {

// The one controller the window procedure routes to; the constructor sets it and the destructor
// clears it only if it still points at that instance.
TaskbarStripController* TaskbarStripController::current_ = nullptr;

namespace {

UINT HostMessageId(HostMessage message) { return static_cast<UINT>(message); }

}  // namespace

TaskbarStripController::TaskbarStripController(StripHostHooks hooks, IStripPopups& popups, const TraySettings& settings)
    : hooks_(std::move(hooks)), popups_(popups), settings_(settings) {
    // Fills backdrop and palette from the system theme so the strip has colours before any screen
    // sample succeeds.
    InitializeTaskbarBackdrop();
    current_ = this;
}

TaskbarStripController::~TaskbarStripController() {
    // Disposal errors are swallowed because a destructor must not throw.
    try {
        DisposeStrip();
    } catch (...) {
    }
    if (current_ == this) current_ = nullptr;
}

bool TaskbarStripController::StripGeometryPending() const {
    // A pending reading only counts while a strip location is chosen; with tray icons it is
    // ignored.
    return Location() != TrayDisplayLocation::TrayIcons && pending_;
}

bool TaskbarStripController::StripGeometryTimedOut() const { return pending_ && Now() - pendingSince_ >= PendingTimeoutMs; }

std::uint32_t TaskbarStripController::PendingRemainingMs() const {
    if (!StripGeometryPending()) return 0;
    // The remaining wait is clamped to 0..PendingTimeoutMs: pending since 10000 and now 11200
    // gives 10000 + 3000 − 11200 = 1800.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(pendingSince_ + PendingTimeoutMs - Now(), 0, PendingTimeoutMs));
}

std::optional<std::string> TaskbarStripController::DisplayLocationFallbackReason() const {
    if (Location() == TrayDisplayLocation::TrayIcons || !display_.IsFallback()) return std::nullopt;
    // A fallback is only reported once the first reading of a new taskbar has had its
    // PendingTimeoutMs, since until then the reading may simply not have arrived.
    if (pending_ && !StripGeometryTimedOut()) return std::nullopt;
    return std::string(display_.Description());
}

bool TaskbarStripController::ShouldRefreshStripOnForeground() const {
    if (Location() == TrayDisplayLocation::TrayIcons) return false;
    // Any missing or degraded state asks for a refresh; otherwise a refresh is wanted only when
    // the worker is not running.
    if (!taskbar_ || windowFailed_ || display_.IsFallback() || pending_) return true;
    return !(worker_ && worker_->IsRunning());
}

StripIconState TaskbarStripController::IconState() const {
    return StripIconState{.Display = display_,
                          .Pending = StripGeometryPending(),
                          .PendingTimedOut = StripGeometryTimedOut(),
                          .PendingRemainingMs = PendingRemainingMs()};
}

void TaskbarStripController::UpdateSettings(const TraySettings& settings) {
    // Both comparisons run before settings_ is overwritten; a location change rereads geometry
    // (which stops tracking when icons are chosen) and a style or colour change rebuilds the
    // palette.
    const bool locationChanged = settings.DisplayLocation != settings_.DisplayLocation;
    const bool lookChanged = settings.TaskbarStyle != settings_.TaskbarStyle || settings.TaskbarColor != settings_.TaskbarColor;
    settings_ = settings;
    if (locationChanged) RefreshStripGeometry(false, false);
    if (lookChanged) ApplyStripAppearanceSettings();
}

TaskbarStripAutomation* TaskbarStripController::EnsureStripAutomation() {
    // A running worker is reused. One that stopped is disposed and counted as a failure in
    // restart_, whose back-off may then ask for a wait: the retry timer is armed for it and no
    // worker is returned until it ends.
    if (worker_ && worker_->IsRunning()) return worker_.get();
    const std::int64_t now = Now();
    if (worker_) {
        worker_->Dispose();
        worker_.reset();
        restart_.Failed(now);
    }
    if (const auto wait = restart_.Wait(now)) {
        ScheduleStripRetry(*wait, false);
        return nullptr;
    }
    // Hooks may supply a test session and shell reader; otherwise the real UI Automation session
    // and TaskbarStripShell::TryRead are used.
    auto createSession = hooks_.CreateSession;
    if (!createSession) createSession = [] { return std::make_unique<UiaTaskbarSession>(); };
    auto readShell = hooks_.ReadShell;
    if (!readShell) {
        readShell = [](void* taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea) {
            return TaskbarStripShell::TryRead(static_cast<HWND>(taskbar), geometry, nativeArea);
        };
    }
    worker_ = TaskbarStripAutomation::Start(TaskbarStripAutomation::Dependencies{
        .CreateSession = std::move(createSession),
        .ReadShell = std::move(readShell),
        .Post = [host = hooks_.Host] {
            // The worker's way back to the UI thread is a StripGeometry host message, answered by
            // CompleteStripGeometry; it reports false without a host window or when posting fails.
            return host && PostMessageW(host, HostMessageId(HostMessage::StripGeometry), 0, 0) != FALSE;
        },
        .NowMs = [] { return static_cast<std::int64_t>(GetTickCount64()); },
        .Log = hooks_.Log});
    // A worker started while suppressed begins paused, matching what SetSuppressed did to the
    // previous one.
    if (suppressed_) worker_->SetPaused(true);
    return worker_.get();
}

void TaskbarStripController::RefreshStripGeometry(bool forceRead, bool reset) {
    if (Location() == TrayDisplayLocation::TrayIcons) {
        StopStripTracking();
        return;
    }
    // A failed strip window gets another chance on every refresh, and that refresh is forced to
    // reset the reading.
    const bool wasFailed = std::exchange(windowFailed_, false);
    HWND taskbar = TaskbarStripShell::Find();
    // A new handle, including a change to or from null, drops the geometry, stabilizer history,
    // retry timer, forced-read spacing, sample flag and window that belonged to the old one.
    const bool isNew = taskbar != taskbar_;
    if (isNew) {
        taskbar_ = taskbar;
        geometry_ = TaskbarStripGeometry{};
        stabilizer_.Reset();
        StopStripRetryTimer();
        lastForcedRead_ = 0;
        sampled_ = false;
        DestroyStripWindow();
    }
    if (taskbar_) {
        if (isNew) {
            // The first reading of a new taskbar starts the pending wait, during which
            // RefreshStrip shows no strip.
            pending_ = true;
            pendingSince_ = Now();
        }
        // App-bar notifications are registered once; RecoverStrip clears the flag so a new shell
        // is registered again.
        if (!appBarSubscribed_ && hooks_.Host) {
            appBarSubscribed_ = TaskbarStripShell::Subscribe(hooks_.Host, HostMessageId(HostMessage::StripAppBar));
        }
    } else {
        pending_ = false;
    }
    // With no taskbar and no worker there is nothing to ask; with a worker, the null taskbar is
    // still passed to it.
    if (!taskbar_ && !worker_) return;
    reset = reset || wasFailed;
    const std::int64_t now = Now();
    // When the last display lacked the notification area or the app-button extent, a reset read is
    // forced at most once per ForcedReadSpacingMs: a forced read at 10000 allows the next one at
    // 12000 or later.
    if (!reset &&
        (display_.Kind == TaskbarStripDisplay::NoNotificationArea || display_.Kind == TaskbarStripDisplay::NoAppButtonExtent) &&
        now - lastForcedRead_ >= ForcedReadSpacingMs) {
        lastForcedRead_ = now;
        reset = true;
    }
    // A reset read always counts as forced; nothing is requested while the restart back-off is
    // waiting.
    if (auto* worker = EnsureStripAutomation()) worker->Request(taskbar_, reset, forceRead || reset);
}

void TaskbarStripController::CompleteStripGeometry() {
    if (!worker_) return;
    const auto geometry = worker_->Take();
    // Readings are dropped when none is ready, the icons are chosen, or the reading carries no
    // taskbar handle.
    if (!geometry || Location() == TrayDisplayLocation::TrayIcons || !geometry->Taskbar) return;
    if (geometry->Taskbar != taskbar_) {
        // A reading of a taskbar window that is gone (explorer restarted): read the new one.
        if (taskbar_) {
            if (auto* worker = EnsureStripAutomation()) worker->Request(taskbar_, true, false);
        }
        return;
    }
    // A reading of the current taskbar counts as a success for the restart back-off.
    restart_.Succeeded();
    const std::int64_t now = Now();
    const auto result = stabilizer_.Apply(geometry->Bar, static_cast<int>(geometry->Dpi), geometry->Shown,
                                          geometry->AtBottom, geometry->Controls, now);
    if (result.RetryAfter) ScheduleStripRetry(*result.RetryAfter, result.ResetRead);
    else StopStripRetryTimer();
    const bool wasPending = pending_;
    // Pending survives only a short retry early on: pending since 5000, a 300 ms retry and now
    // 5600 keep it; at 6100 (1000 ms or more) or with a retry over 500 ms it ends and the strip
    // may show.
    const bool keepPending = pending_ && result.RetryAfter && *result.RetryAfter <= 500 && now - pendingSince_ < 1000;
    if (!keepPending) pending_ = false;

    // Visibility, rectangle and kind are captured before RefreshIcon, which refreshes the strip
    // and may move or hide the window.
    const bool wasVisible = window_ && window_->Visible();
    const Bounds oldRect = window_ ? window_->VisibleRect() : Bounds{};
    const int oldKind = display_.Kind;
    geometry_ = *geometry;
    geometry_.Controls = result.Controls;
    if (hooks_.RefreshIcon) hooks_.RefreshIcon();

    const bool visible = window_ && window_->Visible();
    // A popup anchored at the strip follows the window when it appears, disappears or moves;
    // otherwise the panel is redrawn when the pending wait ended or the display kind changed.
    if (panelOnStrip_) {
        if (visible != wasVisible || (visible && window_->VisibleRect() != oldRect)) popups_.ReanchorStripPopup();
    } else if (wasPending || display_.Kind != oldKind) {
        popups_.RerenderPanel();
    }
    popups_.RerenderHoverCard();
}

void TaskbarStripController::RefreshStrip(const TrayModel& model) {
    TaskbarStripDisplay display{};
    std::vector<TaskbarStripDevice> shown;
    TaskbarStripLayout layout{};
    if (Location() == TrayDisplayLocation::TrayIcons) {
        display = TaskbarStripDisplay::Resolve(TrayDisplayLocation::TrayIcons, {}, false, suppressed_);
    } else if (pending_) {
        display = TaskbarStripDisplay{TaskbarStripDisplay::NoTaskbar, {}};
    } else {
        const auto devices = TaskbarStripDevice::Build(model);
        // The layout is built from the list WithPlaceholder returns, while Resolve is told whether
        // the real device list was empty.
        shown = TaskbarStripDevice::WithPlaceholder(devices);
        layout = TaskbarStripLayout::Build(shown);
        const auto placement = TaskbarStripPlacement::Place(geometry_, layout.Width);
        display = TaskbarStripDisplay::Resolve(Location(), placement, !devices.empty(), suppressed_);
    }
    // A window that failed earlier stays unavailable until RefreshStripGeometry clears
    // windowFailed_.
    if (display.ShowStrip() && windowFailed_) display = TaskbarStripDisplay{TaskbarStripDisplay::WindowUnavailable, {}};
    if (display.ShowStrip()) {
        try {
            // The window is recreated when missing, owned by an older taskbar handle or no longer
            // alive.
            if (!window_ || window_->Owner() != taskbar_ || !window_->Alive()) {
                DestroyStripWindow();
                window_ = std::make_unique<TaskbarStripWindow>(hooks_.MakeStripWindow(taskbar_), taskbar_);
            }
            const int scale = TaskbarStripLayout::PixelScale(geometry_.Dpi);
            // A sample is taken here only when the window already sits at the target bounds, no
            // sample exists, no theme transition waits for the backdrop timer, and neither game
            // mode, suppression nor disabled transparency forbids it.
            if (window_->Visible() && window_->VisibleRect() == display.Bounds && !sampled_ && !themeTransition_ &&
                !gameMode_ && !suppressed_ && Desktop::Transparency()) {
                TaskbarBackdrop sample{};
                if (StripDesktop::TrySampleTaskbarBackdrop(taskbar_, window_->Handle(), geometry_.Bar, display.Bounds,
                                                           scale, sample)) {
                    backdrop_ = sample;
                    sampled_ = true;
                    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor);
                    darkTaskbar_ = backdrop_.PrefersDarkPalette();
                }
            }
            // Forcing topmost is deferred while any popup is open, and the request stays pending
            // until a forced update happens.
            const bool forceTopmost = reTopmostPending_ && !popups_.AnyPopupOpen();
            window_->Update(shown, layout, display.Bounds, palette_, scale, forceTopmost);
            if (forceTopmost) reTopmostPending_ = false;
        } catch (const std::runtime_error& error) {
            // Window failures become the WindowUnavailable display instead of propagating, and the
            // next geometry refresh retries with a reset read.
            Log(TrayLog::Describe("直读条窗口不可用", error));
            DestroyStripWindow();
            windowFailed_ = true;
            display = TaskbarStripDisplay{TaskbarStripDisplay::WindowUnavailable, {}};
        }
    }
    ApplyStripDisplay(display);
}

void TaskbarStripController::ApplyStripDisplay(const TaskbarStripDisplay& display) {
    // The previous display is kept for the comparisons below.
    const TaskbarStripDisplay previous = std::exchange(display_, display);
    if (!display.ShowStrip()) {
        StopStripBackdropTimer();
        if (window_) window_->Hide();
        popups_.DestroyStripHoverCard();
    } else if (!gameMode_ && !suppressed_ && Desktop::Transparency() &&
               (!previous.ShowStrip() || previous.Bounds != display.Bounds || !sampled_)) {
        // A backdrop sample is scheduled when the strip newly appears, moves or has never been
        // sampled.
        ScheduleStripBackdropSample(BackdropSampleDelayMs);
    }
    // Each fallback kind is logged once and never while pending; the first shown strip after a
    // logged fallback logs the recovery.
    if (display.IsFallback() && !pending_ && !(fallbackLogged_ && display.Kind == previous.Kind)) {
        fallbackLogged_ = true;
        Log("任务栏直读条临时回退：" + std::string(display.Description()));
    }
    if (display.ShowStrip() && fallbackLogged_) {
        fallbackLogged_ = false;
        Log("任务栏直读条已恢复");
    }
    // Choosing icons clears the flag, so no recovery line follows when a strip is shown later.
    if (display.Kind == TaskbarStripDisplay::UserChoseIcons) fallbackLogged_ = false;
}

void TaskbarStripController::ScheduleStripRetry(std::uint32_t delay, bool reset) {
    // No retries without a host, with icons chosen or while suppressed; the host timer is armed
    // only when retry_ hands back a delay.
    if (!hooks_.Host || Location() == TrayDisplayLocation::TrayIcons || suppressed_) return;
    if (const auto timer = retry_.Request(Now(), delay, reset)) hooks_.ArmTimer(HostTimer::StripRetry, *timer);
}

void TaskbarStripController::StopStripRetryTimer() {
    retry_.Stop();
    if (hooks_.KillTimer) hooks_.KillTimer(HostTimer::StripRetry);
}

void TaskbarStripController::HandleStripRetryTimer() {
    // Fire runs before the checks, so the schedule learns the timer fired even when the retry is
    // then skipped.
    const bool reset = retry_.Fire();
    if (suppressed_ || Location() == TrayDisplayLocation::TrayIcons) return;
    RefreshStripGeometry(true, reset);
    if (hooks_.RefreshIcon) hooks_.RefreshIcon();
}

void TaskbarStripController::HandleStripAppBar(std::uint32_t code) {
    // Only the Taskbar location reacts; codes above ABN_FULLSCREENAPP are ignored, and every
    // accepted code asks for re-topmost.
    if (Location() != TrayDisplayLocation::Taskbar || code > ABN_FULLSCREENAPP) return;
    reTopmostPending_ = true;
    // A full-screen app coming or going also rereads game mode and arms the foreground-settle
    // timer for 750 ms.
    if (code == ABN_FULLSCREENAPP) {
        if (hooks_.RereadGameMode) hooks_.RereadGameMode();
        if (hooks_.ArmTimer) hooks_.ArmTimer(HostTimer::ForegroundSettle, 750);
        RefreshStripGeometry(false, false);
        return;
    }
    // The strip counts as contained when no window is shown, or when its shown rectangle lies
    // fully inside the visible taskbar's window rectangle.
    bool contained = true;
    if (window_ && window_->Visible()) {
        RECT bar{};
        const Bounds& strip = window_->VisibleRect();
        contained = taskbar_ && IsWindowVisible(taskbar_) && GetWindowRect(taskbar_, &bar) && strip.Left >= bar.left &&
                    strip.Top >= bar.top && strip.Right <= bar.right && strip.Bottom <= bar.bottom;
    }
    if (contained) {
        RefreshStripGeometry(false, false);
        return;
    }
    // Auto-hide slid the taskbar away under the strip: hide now, read again.
    geometry_.Shown = false;
    if (hooks_.RefreshIcon) hooks_.RefreshIcon();
    RefreshStripGeometry(true, false);
}

void TaskbarStripController::RecoverStrip() {
    appBarSubscribed_ = false;  // the registration died with the old shell
    // Everything tied to the old shell is dropped; the worker gets a null taskbar with a reset,
    // and the next RefreshStripGeometry finds the new taskbar.
    taskbar_ = nullptr;
    geometry_ = TaskbarStripGeometry{};
    pending_ = false;
    reTopmostPending_ = true;
    stabilizer_.Reset();
    StopStripRetryTimer();
    lastForcedRead_ = 0;
    sampled_ = false;
    themeTransition_ = false;
    StopStripBackdropTimer();
    DestroyStripWindow();
    if (auto* worker = EnsureStripAutomation()) worker->Request(nullptr, true, false);
}

void TaskbarStripController::StopStripTracking() {
    StopStripRetryTimer();
    lastForcedRead_ = 0;
    StopStripBackdropTimer();
    sampled_ = false;
    themeTransition_ = false;
    DestroyStripWindow();
    // The worker is kept but given a null taskbar; only DisposeStrip ends it.
    if (worker_) worker_->Request(nullptr, false, false);
    geometry_ = TaskbarStripGeometry{};
    taskbar_ = nullptr;
    pending_ = false;
    reTopmostPending_ = false;
    stabilizer_.Reset();
    // The app-bar registration is removed so a later return to a strip location registers again.
    if (appBarSubscribed_) {
        TaskbarStripShell::Unsubscribe(hooks_.Host);
        appBarSubscribed_ = false;
    }
}

void TaskbarStripController::DisposeStrip() {
    StopStripTracking();
    if (worker_) {
        worker_->Dispose();
        worker_.reset();
    }
}

void TaskbarStripController::DestroyStripWindow() { window_.reset(); }

void TaskbarStripController::InitializeTaskbarBackdrop() {
    // themeBackdrop_ keeps the theme reading so RefreshTaskbarTheme can detect a change, while
    // backdrop_ is later replaced by screen samples.
    themeBackdrop_ = backdrop_ = StripDesktop::ReadTaskbarBackdropFallback();
    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor);
    darkTaskbar_ = backdrop_.PrefersDarkPalette();
}

void TaskbarStripController::ApplyStripAppearanceSettings() {
    // The current palette is passed along, unlike the fresh palettes built from a changed theme.
    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor, palette_);
}

void TaskbarStripController::RefreshTaskbarTheme(bool refreshIcons) {
    const TaskbarBackdrop theme = StripDesktop::ReadTaskbarBackdropFallback();
    // Only a changed theme resets the sample and marks a transition, which keeps RefreshStrip from
    // sampling inline until the backdrop timer clears it.
    if (theme != themeBackdrop_) {
        themeBackdrop_ = backdrop_ = theme;
        sampled_ = false;
        themeTransition_ = true;
        const auto oldPalette = palette_;
        const bool oldDark = darkTaskbar_;
        palette_ = TaskbarStripPalette::Create(theme, settings_.TaskbarStyle, settings_.TaskbarColor);
        darkTaskbar_ = theme.PrefersDarkPalette();
        // The icons are refreshed only when the dark flag or the palette actually changed.
        if (refreshIcons && (oldDark != darkTaskbar_ || oldPalette != palette_) && hooks_.RefreshIcon) hooks_.RefreshIcon();
    }
    // A sample is scheduled even when the theme reading is unchanged.
    NotifyStripBackdropTransition();
}

void TaskbarStripController::NotifyStripBackdropTransition() {
    if (display_.ShowStrip() && !gameMode_ && !suppressed_) ScheduleStripBackdropSample(BackdropSampleDelayMs);
}

void TaskbarStripController::ScheduleStripBackdropSample(std::uint32_t delay) {
    if (!hooks_.Host || !display_.ShowStrip() || gameMode_ || suppressed_) return;
    const std::int64_t due = Now() + delay;
    // The earliest due time wins: with a sample due at 1450, a request at 1200 for 1650 is
    // ignored, while one due at 1300 rearms the timer; 0 means nothing is scheduled.
    if (sampleDue_ != 0 && sampleDue_ <= due) return;
    sampleDue_ = due;
    hooks_.ArmTimer(HostTimer::BackdropSample, delay);
}

void TaskbarStripController::StopStripBackdropTimer() {
    sampleDue_ = 0;
    if (hooks_.KillTimer) hooks_.KillTimer(HostTimer::BackdropSample);
}

bool TaskbarStripController::CanSample() const {
    return display_.ShowStrip() && !gameMode_ && !suppressed_ && Desktop::Transparency() && window_ &&
           window_->Visible();
}

void TaskbarStripController::HandleStripBackdropTimer(const TrayModel& model) {
    // Due time and transition are cleared first, so a skipped or failed sample leaves nothing
    // outstanding.
    sampleDue_ = 0;
    themeTransition_ = false;
    if (!CanSample()) return;
    TaskbarBackdrop sample{};
    if (!StripDesktop::TrySampleTaskbarBackdrop(taskbar_, window_->Handle(), geometry_.Bar, window_->VisibleRect(),
                                                TaskbarStripLayout::PixelScale(geometry_.Dpi), sample)) {
        return;
    }
    backdrop_ = sample;
    // The earlier palette is passed only once a real sample exists, so the first sample builds
    // from the backdrop alone.
    const auto palette = TaskbarStripPalette::Create(sample, settings_.TaskbarStyle, settings_.TaskbarColor,
                                                     sampled_ ? std::optional(palette_) : std::nullopt);
    sampled_ = true;
    darkTaskbar_ = sample.PrefersDarkPalette(darkTaskbar_);
    // The strip is redrawn only when the palette changed.
    if (palette != palette_) {
        palette_ = palette;
        RefreshStrip(model);
    }
}

void TaskbarStripController::SetSuppressed(bool suppressed) {
    // Repeated values do nothing. Suppression pauses the worker and stops retries; lifting it asks
    // for re-topmost and reads geometry only if no worker is running.
    if (suppressed == suppressed_) return;
    suppressed_ = suppressed;
    if (worker_) worker_->SetPaused(suppressed);
    if (suppressed) {
        StopStripRetryTimer();
        return;
    }
    reTopmostPending_ = true;
    if (!(worker_ && worker_->IsRunning())) RefreshStripGeometry(false, false);
}

void TaskbarStripController::EnsureTopmost() {
    // Re-topmost is deferred while any popup is open and stays pending until it runs.
    if (!reTopmostPending_ || !window_ || popups_.AnyPopupOpen()) return;
    window_->EnsureTopmost();
    reTopmostPending_ = false;
}

LRESULT CALLBACK TaskbarStripController::StripCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Paint only validates the region, background erasing is reported as done, and mouse
    // activation is refused so clicks do not activate the strip.
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        break;
    }
    // Other messages reach the controller only when current_ owns this very window; exceptions are
    // logged and swallowed so none leaves the window procedure, and the logging itself is guarded
    // too.
    TaskbarStripController* self = current_;
    if (self && self->window_ && self->window_->Handle() == window) {
        try {
            if (self->HandleStripPointer(message)) return 0;
        } catch (...) {
            try {
                self->Log(TrayLog::Describe("处理直读条交互失败", std::current_exception()));
            } catch (...) {
            }
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TaskbarStripController::HandleStripPointer(UINT message) {
    switch (message) {
    case WM_MOUSEMOVE:
        window_->PointerMove();
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        const bool right = message == WM_RBUTTONDOWN || message == WM_RBUTTONUP;
        const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
        POINT point{};
        // The window decides whether a press or release makes a click; the click is anchored at
        // the cursor's screen position.
        if (window_->PointerButton(right, down) && GetCursorPos(&point)) ClickStrip(right, point);
        return true;
    }
    case WM_MOUSEHOVER:
        window_->HoverSeen();
        if (window_->Visible()) popups_.ShowHoverCard(window_->VisibleRect());
        return true;
    case WM_MOUSELEAVE:
        window_->PointerLeave();
        popups_.CloseHoverCard();
        return true;
    case WM_DPICHANGED:
        // DPI changes are forwarded to the host with empty parameters.
        if (hooks_.Host) PostMessageW(hooks_.Host, WM_DPICHANGED, 0, 0);
        return true;
    default:
        return false;
    }
}

void TaskbarStripController::ClickStrip(bool right, POINT point) {
    popups_.DestroyHoverCard();
    if (!right) {
        const std::int64_t now = Now();
        // Left clicks within ClickGuardMs of the last strip click or the last popup dismissal are
        // ignored: after a dismissal at 10000, a click at 10200 is dropped and one at 10300 goes
        // through. Right clicks are not guarded.
        if (now - lastStripClick_ < ClickGuardMs || now - popups_.LastDismissal() < ClickGuardMs) return;
        lastStripClick_ = now;
    }
    // Marks the requested popup as anchored at the strip, which CompleteStripGeometry uses to
    // reanchor it.
    panelOnStrip_ = true;
    popups_.RequestTrayAction(right ? 1 : 0, point);
}

}  // namespace Tovra::Tray::Windows
