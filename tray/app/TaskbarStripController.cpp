/*
 * Runs the taskbar strip: it finds the taskbar window through the shell, asks a background reader
 * for its geometry, stabilizes each reading, then places and draws the strip window and keeps its
 * palette matched to the backdrop. A read request goes from RefreshStripGeometry to the worker,
 * and the finished reading is taken in CompleteStripGeometry, which calls RefreshIcon; per its
 * Parts note, that redraws through RefreshStrip before the icons. ApplyStripDisplay then hides the
 * strip, schedules a backdrop sample or logs a fallback. Host timers drive retries, backdrop
 * samples and re-topmost, and each handler re-checks disposal, location and suppression because
 * state may have changed since arming.
 */
#include "tray/app/TaskbarStripController.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tray/model/TrayModel.h"
#include "tray/store/TrayLog.h"
#include "tray/strip/TaskbarStripModel.h"

namespace Tovra::Tray {

namespace {

// The app-bar notices handled: ABN_STATECHANGE (0), ABN_POSCHANGED (1) and ABN_FULLSCREENAPP.
constexpr std::uint32_t AppBarFullScreenApp = 2;

}  // namespace

// Returns a factory rather than a worker, so EnsureStripAutomation can start a fresh reader
// whenever the last one died. The lambda copies the session factory, shell reader, post and log
// callbacks but holds the clock by reference, so the clock must outlive every worker it starts.
TaskbarStripController::WorkerStarter TaskbarStripController::AutomationWorkers(
    std::function<std::unique_ptr<ITaskbarAutomationSession>()> createSession, TaskbarShellReader readShell,
    std::function<bool()> post, const Core::IClock& clock, std::function<void(const std::string&)> log) {
    return [=, &clock]() -> std::shared_ptr<IStripWorker> {
        return TaskbarStripAutomation::Start(TaskbarStripAutomation::Dependencies{
            .CreateSession = createSession,
            .ReadShell = readShell,
            .Post = post,
            .NowMs = [&clock] { return clock.TickMs(); },
            .Log = log});
    };
}

// Shell, Desktop, Popups and Clock are bound as references from parts_ after the move, which works
// because parts_ is declared first; those four must be set. Timers, StartWorker, RefreshIcon,
// RereadGameMode and Log are checked at each use.
TaskbarStripController::TaskbarStripController(Parts parts)
    : parts_(std::move(parts)), shell_(*parts_.Shell), desktop_(*parts_.Desktop), popups_(*parts_.Popups),
      clock_(*parts_.Clock), settings_(parts_.Settings) {
    // The palette starts from the theme's backdrop, so the first draw has colors before any sample
    // exists.
    InitializeTaskbarBackdrop();
}

TaskbarStripController::~TaskbarStripController() {
    // Disposal calls into the shell and the worker; any exception is swallowed so destruction
    // never throws.
    try {
        DisposeStrip();
    } catch (...) {
    }
}

// ---- queries ------------------------------------------------------------------------------------

std::optional<Bounds> TaskbarStripController::ShownRect() const {
    if (!window_ || !window_->Visible()) return std::nullopt;
    return window_->VisibleRect();
}

bool TaskbarStripController::Contains(TrayPoint cursor) const { return window_ && window_->Contains(cursor); }

bool TaskbarStripController::StripGeometryPending() const {
    // In icon mode the strip is never pending, whatever pending_ holds.
    return Location() != TrayDisplayLocation::TrayIcons && pending_;
}

// Unlike StripGeometryPending this ignores the location. Example: pending since tick 10000, at
// 13000 it has timed out (13000 − 10000 ≥ 3000).
bool TaskbarStripController::StripGeometryTimedOut() const { return pending_ && Now() - pendingSince_ >= PendingTimeoutMs; }

std::uint32_t TaskbarStripController::PendingRemainingMs() const {
    if (!StripGeometryPending()) return 0;
    // Example: pending since 10000, now 11200, gives 10000 + 3000 − 11200 = 1800 ms left. The
    // clamp keeps a late tick at 0 and a clock that went backwards at no more than 3000.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(pendingSince_ + PendingTimeoutMs - Now(), 0, PendingTimeoutMs));
}

std::optional<std::string> TaskbarStripController::DisplayLocationFallbackReason() const {
    if (Location() == TrayDisplayLocation::TrayIcons || !display_.IsFallback()) return std::nullopt;
    // A fallback reason is reported only once the pending wait is over, so the fallback shown
    // while the first reading is awaited stays out of view.
    if (pending_ && !StripGeometryTimedOut()) return std::nullopt;
    return std::string(display_.Description());
}

bool TaskbarStripController::ShouldRefreshStripOnForeground() {
    if (Location() == TrayDisplayLocation::TrayIcons || disposed_) return false;
    // Any unsettled state is worth a refresh: no taskbar, a failed window, a fallback display or a
    // pending reading. Otherwise a refresh is needed only when the reader is missing or has
    // stopped.
    if (!taskbar_ || windowFailed_ || display_.IsFallback() || pending_) return true;
    return !(worker_ && worker_->IsRunning());
}

StripIconState TaskbarStripController::IconState() const {
    return StripIconState{.Display = display_,
                          .Pending = StripGeometryPending(),
                          .PendingTimedOut = StripGeometryTimedOut(),
                          .PendingRemainingMs = PendingRemainingMs()};
}

// ---- settings and game mode ---------------------------------------------------------------------

void TaskbarStripController::RefreshStrip(const TraySettings& settings, bool gameMode, bool covered) {
    // The order matters. Settings may already trigger a read or rebuild the palette, then game
    // mode and suppression are set, and the final draw sees all three.
    UpdateSettings(settings);
    SetGameMode(gameMode);
    SetSuppressed(covered);
    RefreshStrip();
}

void TaskbarStripController::UpdateSettings(const TraySettings& settings) {
    const bool locationChanged = settings.DisplayLocation != settings_.DisplayLocation;
    const bool lookChanged = settings.TaskbarStyle != settings_.TaskbarStyle || settings.TaskbarColor != settings_.TaskbarColor;
    // settings_ is replaced before the reactions below so they read the new values. A location
    // change triggers a plain read (which in icon mode stops tracking); a style or color change
    // only rebuilds the palette.
    settings_ = settings;
    if (locationChanged) RefreshStripGeometry(false, false);
    if (lookChanged) ApplyStripAppearanceSettings();
}

void TaskbarStripController::SetSuppressed(bool suppressed) {
    // A repeated value, or any call after disposal, does nothing.
    if (suppressed == suppressed_ || disposed_) return;
    suppressed_ = suppressed;
    // The reader is paused rather than disposed, mirroring the suppression.
    if (worker_) worker_->SetPaused(suppressed);
    if (suppressed) {
        StopStripRetryTimer();
        return;
    }
    // The covering window went: the strip goes back on top once the foreground has settled.
    reTopmostPending_ = true;
    ArmTimer(HostTimer::ForegroundSettle, ReTopmostDelayMs);
    // If the reader is not running, a plain read request restarts it through
    // EnsureStripAutomation.
    if (!(worker_ && worker_->IsRunning())) RefreshStripGeometry(false, false);
}

// ---- the taskbar reader -------------------------------------------------------------------------

IStripWorker* TaskbarStripController::EnsureStripAutomation() {
    // Returns the running reader or starts one, and returns null after disposal, without a
    // starter, or while the back-off still asks to wait.
    if (disposed_) return nullptr;
    if (worker_ && worker_->IsRunning()) return worker_.get();
    const std::int64_t now = Now();
    if (worker_) {
        worker_->Dispose();
        worker_.reset();
        // Only a reader that existed and stopped counts as a failure; the very first start does
        // not.
        restart_.Failed(now);
    }
    if (const auto wait = restart_.Wait(now)) {
        // The retry is scheduled for the back-off's wait, and when it fires it re-enters here
        // through a forced read.
        ScheduleStripRetry(*wait, false);
        return nullptr;
    }
    if (!parts_.StartWorker) return nullptr;
    worker_ = parts_.StartWorker();
    // A newly started reader inherits the current suppression as paused.
    if (worker_ && suppressed_) worker_->SetPaused(true);
    return worker_.get();
}

void TaskbarStripController::RefreshStripGeometry(bool forceRead, bool reset) {
    if (disposed_) return;
    if (Location() == TrayDisplayLocation::TrayIcons) {
        StopStripTracking();
        return;
    }
    // A window failure is cleared here but turns this request into a reset read.
    const bool wasFailed = std::exchange(windowFailed_, false);
    void* taskbar = shell_.FindTaskbar();
    const bool isNew = taskbar != taskbar_;
    // A different taskbar window, including none, drops everything learned about the old one:
    // geometry, stabilizer, retries, forced-read spacing, sampling and the strip window.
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
            // A newly found taskbar starts the pending wait; RefreshStrip shows NoTaskbar until
            // CompleteStripGeometry clears pending_.
            pending_ = true;
            pendingSince_ = Now();
        }
        // Subscription is retried on each call until the shell accepts it.
        if (!appBarSubscribed_) appBarSubscribed_ = shell_.SubscribeAppBar();
    } else {
        pending_ = false;
    }
    // With neither a taskbar nor a reader there is nothing to ask. A reader that still exists is
    // sent a request for the null taskbar.
    if (!taskbar_ && !worker_) return;
    reset = reset || wasFailed;
    const std::int64_t now = Now();
    // While the display falls back for a missing notification area or app-button extent, a reset
    // read is forced at most once per ForcedReadSpacingMs. Example: last forced at 5000, a call at
    // 6500 stays plain and one at 7000 resets.
    if (!reset &&
        (display_.Kind == TaskbarStripDisplay::NoNotificationArea || display_.Kind == TaskbarStripDisplay::NoAppButtonExtent) &&
        now - lastForcedRead_ >= ForcedReadSpacingMs) {
        lastForcedRead_ = now;
        reset = true;
    }
    // A reset read is always also a forced read.
    if (auto* worker = EnsureStripAutomation()) worker->Request(taskbar_, reset, forceRead || reset);
}

void TaskbarStripController::CompleteStripGeometry() {
    if (!worker_ || disposed_) return;
    const auto geometry = worker_->Take();
    // Readings are dropped when there is none, in icon mode, or when the reading names no taskbar.
    if (!geometry || Location() == TrayDisplayLocation::TrayIcons || !geometry->Taskbar) return;
    if (geometry->Taskbar != taskbar_) {
        // A reading of a taskbar window that is gone (explorer restarted): read the new one.
        if (taskbar_) {
            if (auto* worker = EnsureStripAutomation()) worker->Request(taskbar_, true, false);
        }
        return;
    }
    // An accepted reading for the tracked taskbar resets the restart back-off.
    restart_.Succeeded();
    const std::int64_t now = Now();
    // The stabilizer settles the controls reading and may ask for another read after RetryAfter
    // ms, optionally a reset read.
    const auto result = stabilizer_.Apply(geometry->Bar, static_cast<int>(geometry->Dpi), geometry->Shown,
                                          geometry->AtBottom, geometry->Controls, now);
    if (result.RetryAfter) ScheduleStripRetry(*result.RetryAfter, result.ResetRead);
    else StopStripRetryTimer();
    const bool wasPending = pending_;
    // Pending survives a reading only while the stabilizer wants a quick recheck (≤ 500 ms) within
    // the first second. Example: found at 10000, a reading at 10400 asking for 300 keeps pending;
    // the same reading at 11000, or one asking for 800, ends it.
    const bool keepPending = pending_ && result.RetryAfter && *result.RetryAfter <= 500 && now - pendingSince_ < 1000;
    if (!keepPending) pending_ = false;

    // Visibility, rectangle and display kind are captured before RefreshIcon redraws, to decide
    // afterwards which pop-ups need updating.
    const bool wasVisible = window_ && window_->Visible();
    const Bounds oldRect = window_ ? window_->VisibleRect() : Bounds{};
    const int oldKind = display_.Kind;
    geometry_ = *geometry;
    // The stabilized controls replace the raw ones from the reading.
    geometry_.Controls = result.Controls;
    RefreshIcon();

    const bool visible = window_ && window_->Visible();
    // A panel anchored on the strip is moved only when the strip appeared, vanished or moved.
    // Otherwise the panel is re-rendered when the pending wait ended or the display kind changed.
    if (panelOnStrip_) {
        if (visible != wasVisible || (visible && window_->VisibleRect() != oldRect)) popups_.ReanchorStripPopup();
    } else if (wasPending || display_.Kind != oldKind) {
        popups_.RerenderPanel();
    }
    popups_.RerenderHoverCard();
}

// ---- placing and drawing ------------------------------------------------------------------------

void TaskbarStripController::RefreshStrip() {
    if (disposed_) return;
    // The display is chosen one of three ways. Icon mode resolves with no placement, and a pending
    // wait shows NoTaskbar. Otherwise the model's devices, with a placeholder, are laid out and
    // placed in the taskbar geometry.
    TaskbarStripDisplay display{};
    std::vector<TaskbarStripDevice> shown;
    TaskbarStripLayout layout{};
    if (Location() == TrayDisplayLocation::TrayIcons) {
        display = TaskbarStripDisplay::Resolve(TrayDisplayLocation::TrayIcons, {}, false, suppressed_);
    } else if (pending_) {
        display = TaskbarStripDisplay{TaskbarStripDisplay::NoTaskbar, {}};
    } else {
        const auto devices = TaskbarStripDevice::Build(*parts_.Model);
        shown = TaskbarStripDevice::WithPlaceholder(devices);
        layout = TaskbarStripLayout::Build(shown);
        const auto placement = TaskbarStripPlacement::Place(geometry_, layout.Width);
        display = TaskbarStripDisplay::Resolve(Location(), placement, !devices.empty(), suppressed_);
    }
    // After a window failure the strip is not tried again until RefreshStripGeometry clears
    // windowFailed_.
    if (display.ShowStrip() && windowFailed_) display = TaskbarStripDisplay{TaskbarStripDisplay::WindowUnavailable, {}};
    if (display.ShowStrip()) {
        try {
            // The window is recreated when it is missing, was made for another taskbar, or no
            // longer exists.
            if (!window_ || window_->Owner() != taskbar_ || !window_->Alive()) {
                DestroyStripWindow();
                window_ = parts_.MakeWindow(taskbar_);
            }
            const int scale = TaskbarStripLayout::PixelScale(geometry_.Dpi);
            // The first backdrop sample is taken inline only when all of these hold: the window
            // already shows at exactly the target rectangle, no sample exists yet, no theme
            // transition is settling, the strip is neither in game mode nor covered, and
            // transparency is on.
            if (window_->Visible() && window_->VisibleRect() == display.Bounds && !sampled_ && !themeTransition_ &&
                !gameMode_ && !suppressed_ && desktop_.Transparency()) {
                if (const auto sample = desktop_.SampleBackdrop(taskbar_, *window_, geometry_.Bar, display.Bounds, scale)) {
                    backdrop_ = *sample;
                    sampled_ = true;
                    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor);
                    darkTaskbar_ = backdrop_.PrefersDarkPalette();
                }
            }
            // Forcing topmost waits while any pop-up is open; the request stays set for a later
            // draw.
            const bool forceTopmost = reTopmostPending_ && !popups_.AnyPopupOpen();
            window_->Update(shown, layout, display.Bounds, palette_, scale, forceTopmost);
            if (forceTopmost) reTopmostPending_ = false;
        } catch (const std::runtime_error& error) {
            Log(TrayLog::Describe("直读条窗口不可用", error));
            DestroyStripWindow();
            windowFailed_ = true;
            display = TaskbarStripDisplay{TaskbarStripDisplay::WindowUnavailable, {}};
        }
    }
    ApplyStripDisplay(display);
}

void TaskbarStripController::ApplyStripDisplay(const TaskbarStripDisplay& display) {
    // The previous display is kept to compare bounds and kind below.
    const TaskbarStripDisplay previous = std::exchange(display_, display);
    // Hiding cancels a scheduled sample and drops the strip's hover card without a fade.
    if (!display.ShowStrip()) {
        StopStripBackdropTimer();
        if (window_) window_->Hide();
        popups_.DestroyStripHoverCard();
    } else if (!gameMode_ && !suppressed_ && desktop_.Transparency() &&
               (!previous.ShowStrip() || previous.Bounds != display.Bounds || !sampled_)) {
        ScheduleStripBackdropSample(BackdropSampleDelayMs);
    }
    // A fallback is logged once per kind and never while pending. The same kind again stays quiet,
    // a different kind logs again.
    if (display.IsFallback() && !pending_ && !(fallbackLogged_ && display.Kind == previous.Kind)) {
        fallbackLogged_ = true;
        Log("任务栏直读条临时回退：" + std::string(display.Description()));
    }
    // Showing the strip after a logged fallback logs a single recovery line.
    if (display.ShowStrip() && fallbackLogged_) {
        fallbackLogged_ = false;
        Log("任务栏直读条已恢复");
    }
    // Choosing icons clears the flag, so no recovery line follows it.
    if (display.Kind == TaskbarStripDisplay::UserChoseIcons) fallbackLogged_ = false;
}

// ---- retries and app-bar notices ----------------------------------------------------------------

void TaskbarStripController::ScheduleStripRetry(std::uint32_t delay, bool reset) {
    // No retries happen without host timers, in icon mode, while covered or after disposal. retry_
    // returns the delay to arm, or none.
    if (!parts_.Timers || Location() == TrayDisplayLocation::TrayIcons || suppressed_ || disposed_) return;
    if (const auto timer = retry_.Request(Now(), delay, reset)) ArmTimer(HostTimer::StripRetry, *timer);
}

void TaskbarStripController::StopStripRetryTimer() {
    retry_.Stop();
    KillTimer(HostTimer::StripRetry);
}

void TaskbarStripController::HandleStripRetryTimer() {
    // Fire runs before the guards, so the schedule always learns that its timer fired, and it
    // yields whether the read should reset.
    const bool reset = retry_.Fire();
    if (suppressed_ || Location() == TrayDisplayLocation::TrayIcons || disposed_) return;
    // Retry reads are always forced.
    RefreshStripGeometry(true, reset);
    RefreshIcon();
}

void TaskbarStripController::HandleStripAppBar(std::uint32_t code) {
    // Only the Taskbar location reacts, and codes above 2 are ignored.
    if (Location() != TrayDisplayLocation::Taskbar || code > AppBarFullScreenApp || disposed_) return;
    // Every handled notice asks for topmost again.
    reTopmostPending_ = true;
    // A full-screen application change re-reads game mode and defers re-topmost until the
    // foreground settles.
    if (code == AppBarFullScreenApp) {
        if (parts_.RereadGameMode) parts_.RereadGameMode();
        ArmTimer(HostTimer::ForegroundSettle, ReTopmostDelayMs);
        RefreshStripGeometry(false, false);
        return;
    }
    // Without a visible strip the strip counts as contained. Otherwise its rectangle must lie
    // inside the visible taskbar rectangle, and a hidden or unreadable taskbar counts as not
    // contained.
    bool contained = true;
    if (window_ && window_->Visible()) {
        const Bounds strip = window_->VisibleRect();
        const auto bar = taskbar_ ? shell_.VisibleTaskbarRect(taskbar_) : std::nullopt;
        contained = bar && strip.Left >= bar->Left && strip.Top >= bar->Top && strip.Right <= bar->Right &&
                    strip.Bottom <= bar->Bottom;
    }
    if (contained) {
        RefreshStripGeometry(false, false);
        return;
    }
    // Auto-hide slid the taskbar away under the strip: hide now, read again.
    geometry_.Shown = false;
    // Shown is cleared before RefreshIcon, so the redraw works from a hidden-taskbar geometry
    // until the forced read returns.
    RefreshIcon();
    RefreshStripGeometry(true, false);
}

void TaskbarStripController::ReTopmostStep(bool windowsOpen) {
    if (!reTopmostPending_) return;
    if (suppressed_) {
        // Hidden behind a game or a full-screen window: its return asks again.
        reTopmostPending_ = false;
        return;
    }
    if (windowsOpen || !window_ || !window_->Visible()) return;  // kept for a later expiry
    // Only a visible strip with no tray windows open is raised, and then the request is done.
    window_->EnsureTopmost();
    reTopmostPending_ = false;
}

// ---- recovery, stop and dispose -----------------------------------------------------------------

void TaskbarStripController::RecoverStrip() {
    if (disposed_) return;
    appBarSubscribed_ = false;  // the registration died with the old shell
    // Unlike StopStripTracking, recovery keeps the reader and the app-bar flag is dropped without
    // unsubscribing. Topmost is requested for when the strip returns.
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
    // With the icons chosen the reader stays idle: a restarted shell starts none.
    if (Location() == TrayDisplayLocation::TrayIcons) return;
    // The reader gets a reset request with no taskbar. If the reader is dead, it is restarted
    // subject to the back-off.
    if (auto* worker = EnsureStripAutomation()) worker->Request(nullptr, true, false);
}

void TaskbarStripController::ResetRendered() {
    // The next draw repaints fully, and the backdrop may be sampled again.
    if (window_) window_->ForgetRendered();
    ClearSampledFlags();
}

void TaskbarStripController::ClearSampledFlags() {
    sampled_ = false;
    themeTransition_ = false;
}

void TaskbarStripController::StopStripTracking() {
    // Returns to the idle state used by icon mode: timers stop, the window is destroyed, the
    // reader is told to drop its taskbar but is kept, and the app-bar subscription is released.
    StopStripRetryTimer();
    lastForcedRead_ = 0;
    StopStripBackdropTimer();
    sampled_ = false;
    themeTransition_ = false;
    DestroyStripWindow();
    if (worker_) worker_->Request(nullptr, false, false);
    geometry_ = TaskbarStripGeometry{};
    taskbar_ = nullptr;
    pending_ = false;
    reTopmostPending_ = false;
    stabilizer_.Reset();
    if (appBarSubscribed_) {
        shell_.UnsubscribeAppBar();
        appBarSubscribed_ = false;
    }
}

void TaskbarStripController::DisposeStrip() {
    // Runs once. disposed_ is set before the reader is released, so later calls such as
    // EnsureStripAutomation start nothing.
    if (disposed_) return;
    StopStripTracking();
    disposed_ = true;
    if (worker_) {
        worker_->Dispose();
        worker_.reset();
    }
}

void TaskbarStripController::DestroyStripWindow() { window_.reset(); }

// ---- backdrop and palette -----------------------------------------------------------------------

void TaskbarStripController::InitializeTaskbarBackdrop() {
    // The theme backdrop is remembered apart from the sampled one, so RefreshTaskbarTheme can tell
    // a theme change from a sample.
    themeBackdrop_ = backdrop_ = desktop_.ThemeBackdrop();
    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor);
    darkTaskbar_ = backdrop_.PrefersDarkPalette();
}

void TaskbarStripController::ApplyStripAppearanceSettings() {
    palette_ = TaskbarStripPalette::Create(backdrop_, settings_.TaskbarStyle, settings_.TaskbarColor, palette_);
}

void TaskbarStripController::RefreshTaskbarTheme(bool refreshIcons) {
    const TaskbarBackdrop theme = desktop_.ThemeBackdrop();
    // Only a changed theme resets the backdrop, clears the sample and marks a transition. That
    // transition keeps RefreshStrip from sampling inline until the backdrop timer fires.
    if (theme != themeBackdrop_) {
        themeBackdrop_ = backdrop_ = theme;
        sampled_ = false;
        themeTransition_ = true;
        const auto oldPalette = palette_;
        const bool oldDark = darkTaskbar_;
        palette_ = TaskbarStripPalette::Create(theme, settings_.TaskbarStyle, settings_.TaskbarColor);
        darkTaskbar_ = theme.PrefersDarkPalette();
        // Icons are refreshed only when asked and when the darkness or the palette actually
        // changed.
        if (refreshIcons && (oldDark != darkTaskbar_ || oldPalette != palette_)) RefreshIcon();
    }
    // A sample is requested whether or not the theme changed.
    NotifyStripBackdropTransition();
}

void TaskbarStripController::NotifyStripBackdropTransition() {
    if (display_.ShowStrip() && !gameMode_ && !suppressed_) ScheduleStripBackdropSample(BackdropSampleDelayMs);
}

void TaskbarStripController::ScheduleStripBackdropSample(std::uint32_t delay) {
    if (!parts_.Timers || !display_.ShowStrip() || gameMode_ || suppressed_ || disposed_) return;
    const std::int64_t due = Now() + delay;
    // An earlier or equal due time already scheduled wins. Example: scheduled at 1000 for 1450, a
    // request at 1200 (due 1650) is dropped, while a sooner one re-arms the timer.
    if (sampleDue_ != 0 && sampleDue_ <= due) return;
    sampleDue_ = due;
    ArmTimer(HostTimer::BackdropSample, delay);
}

void TaskbarStripController::StopStripBackdropTimer() {
    sampleDue_ = 0;
    KillTimer(HostTimer::BackdropSample);
}

bool TaskbarStripController::CanSample() const {
    return !disposed_ && display_.ShowStrip() && !gameMode_ && !suppressed_ && desktop_.Transparency() && window_ &&
           window_->Visible();
}

void TaskbarStripController::HandleStripBackdropTimer() {
    sampleDue_ = 0;
    // Firing ends any theme transition, even when no sample can be taken.
    themeTransition_ = false;
    if (!CanSample()) return;
    const auto sample = desktop_.SampleBackdrop(taskbar_, *window_, geometry_.Bar, window_->VisibleRect(),
                                                TaskbarStripLayout::PixelScale(geometry_.Dpi));
    if (!sample) return;
    backdrop_ = *sample;
    // The previous palette is handed to Create only when it came from a sample, not from the
    // theme.
    const auto palette = TaskbarStripPalette::Create(*sample, settings_.TaskbarStyle, settings_.TaskbarColor,
                                                     sampled_ ? std::optional(palette_) : std::nullopt);
    sampled_ = true;
    // The darkness decision is given the previous value.
    darkTaskbar_ = sample->PrefersDarkPalette(darkTaskbar_);
    // The strip is redrawn only when the palette actually changed.
    if (palette != palette_) {
        palette_ = palette;
        RefreshStrip();
    }
}

// ---- pointer input ------------------------------------------------------------------------------

bool TaskbarStripController::HandleStripPointer(StripPointer message) {
    // Without a strip window, every message goes to the default procedure.
    if (!window_) return false;
    switch (message) {
    case StripPointer::Move:
        window_->PointerMove();
        return true;
    case StripPointer::LeftDown:
    case StripPointer::LeftUp:
    case StripPointer::RightDown:
    case StripPointer::RightUp: {
        const bool right = message == StripPointer::RightDown || message == StripPointer::RightUp;
        const bool down = message == StripPointer::LeftDown || message == StripPointer::RightDown;
        // A click counts only on a release after a press in this window, and only when the cursor
        // position can be read.
        if (window_->PointerButton(right, down)) {
            if (const auto point = desktop_.CursorPosition()) ClickStrip(right, *point);
        }
        return true;
    }
    case StripPointer::Hover:
        window_->HoverSeen();
        // The hover card anchors at the strip's shown rectangle, and only while the strip is
        // visible.
        if (window_->Visible()) popups_.ShowHoverCard(window_->VisibleRect());
        return true;
    case StripPointer::Leave:
        window_->PointerLeave();
        popups_.CloseHoverCard();
        return true;
    case StripPointer::DpiChanged:
        desktop_.PostDpiChanged();
        return true;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

void TaskbarStripController::ClickStrip(bool right, TrayPoint point) {
    // Any hover card goes first, whichever button was clicked.
    popups_.DestroyHoverCard();
    if (!right) {
        const std::int64_t now = Now();
        // Left clicks within ClickGuardMs of the previous left click or of a pop-up's dismissal
        // are dropped. Example: a panel dismissed at 5000 and a click at 5200 is ignored. Right
        // clicks are never guarded.
        if (now - lastStripClick_ < ClickGuardMs || now - popups_.LastDismissal() < ClickGuardMs) return;
        lastStripClick_ = now;
    }
    // The orchestration marks the pop-up it opens as the strip's (see TrayWindows::RequestTrayAction).
    popups_.RequestTrayAction(right ? 1 : 0, point);
}

}  // namespace Tovra::Tray
