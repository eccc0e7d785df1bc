/*
 * Runs update checks and downloads from the UI thread while the network work runs on a worker
 * through RunTask. Each start goes through NewTask, which cancels the running task and raises
 * generation_. Workers never change state; they queue actions through Deliverer, and
 * CompleteUpdateEvents runs those actions on the UI thread. Each action first calls Accept or
 * compares generations, so results from a replaced or cancelled task are dropped. Background tasks
 * report to schedule_ and re-arm the automatic timer, while foreground tasks change the view
 * state. An install download ends by storing the verified package, setting the exiting flag and
 * asking the host to quit.
 */
#include "tray/update/UpdateOrchestrator.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/threading/StopAwareWait.h"
#include "tray/store/FileSystem.h"
#include "tray/update/UpdateClient.h"
#include "tray/update/UpdateErrors.h"

namespace Tovra::Tray {

// Snapshot of one task taken at its start: the generation that identifies its results, the version
// label and installed flag copied from the state, and the stop source the worker watches. Prefix
// marks the log lines of background tasks.
struct UpdateOrchestrator::TaskContext {
    int Generation = 0;
    bool Background = false;
    std::string Label{};
    bool Installed = false;
    std::shared_ptr<std::stop_source> Cancel{};
    std::string Prefix() const { return Background ? "后台检查：" : ""; }
};

namespace {

// 10 * 60 * 10,000,000 = 6,000,000,000; OnUpdatesPageOpened compares this with the raw count of a
// UtcNow difference.
constexpr std::int64_t RecentCheckTicks = 10LL * 60 * 10'000'000;  // 10 minutes in 100 ns

}  // namespace

// Clock must be non-null because it is read here and by Tick. cache_ can use ports_.UpdatesFolder
// because ports_ is declared first and is therefore moved in first.
UpdateOrchestrator::UpdateOrchestrator(Ports ports)
    : ports_(std::move(ports)),
      cache_(ports_.UpdatesFolder),
      timers_(ports_.Timers ? *ports_.Timers : SystemUpdateTimers()),
      state_(UpdateViewState::Idle(ports_.VersionLabel, ports_.Installed)),
      schedule_(ports_.Clock->TickMs()) {
    // A default runner is filled in so that later code can call RunTask without a null check.
    if (!ports_.RunTask) ports_.RunTask = [](std::function<void()> work) { return BackgroundTask::Run(std::move(work)); };
}

// A prerelease keeps its display text as it is; any other version, including one that does not
// parse, gets a leading "v", so display text D becomes vD.
std::string UpdateOrchestrator::InitialLabel(const std::string& current) {
    const auto parsed = ReleaseVersion::TryParseInstalled(std::string_view(current));
    const auto display = ReleaseVersion::FormatDisplay(std::string_view(current));
    return parsed && parsed->Prerelease ? display : "v" + display;
}

// Cancelling first keeps at most one task current. backgroundGeneration_ lets
// CancelBackgroundUpdate tell later whether the current task is a background one.
std::shared_ptr<UpdateOrchestrator::TaskContext> UpdateOrchestrator::NewTask(bool background) {
    CancelUpdateTask();
    auto task = std::make_shared<TaskContext>();
    task->Generation = ++generation_;
    task->Background = background;
    backgroundTask_ = background;
    backgroundGeneration_ = background ? task->Generation : 0;
    task->Label = state_.CurrentVersionLabel;
    task->Installed = state_.IsInstalled;
    return task;
}

// The post happens after the lock is released, so the wake-up never runs while the inbox is held.
std::function<void(std::function<void()>)> UpdateOrchestrator::Deliverer() const {
    // Captures only shared state: a task may deliver after this object is gone.
    return [inbox = inbox_, post = ports_.PostUpdateMessage](Action action) {
        {
            std::lock_guard lock(inbox->Mutex);
            inbox->Actions.push_back(std::move(action));
        }
        if (post) post();
    };
}

// Drops a result when a newer task has started or a cancel has raised the generation. For example,
// task 4 is running, the user cancels and generation_ becomes 5, so the result of task 4 is
// ignored. An accepted result ends the task, so the install flag and the stop source are cleared.
bool UpdateOrchestrator::Accept(int generation) {
    if (generation != generation_ || Exiting()) return false;
    installRequested_ = false;
    cancel_.reset();
    return true;
}

void UpdateOrchestrator::StartUpdateCheck(bool background) {
    auto task = NewTask(background);
    const auto current = ReleaseVersion::TryParseInstalled(std::string_view(ports_.CurrentVersion));
    // An unreadable current version fails at once without a worker. A background failure is
    // counted by the schedule; a foreground one is shown to the user.
    if (!current) {
        LogUpdate(task->Prefix() + "失败（InvalidVersion）");
        if (background) {
            schedule_.Failed(Tick());
            ScheduleAutoUpdate();
        } else {
            state_ = UpdateViewState::Failed(task->Label, task->Installed, "无法识别当前版本 " + ports_.CurrentVersion + "。",
                                             std::nullopt);
            Rerender();
        }
        return;
    }
    // The stop source is created only after the version check passes; NewTask has already cleared
    // cancel_, so an early failure leaves it empty.
    cancel_ = std::make_shared<std::stop_source>();
    task->Cancel = cancel_;
    if (!background) {
        state_ = UpdateViewState::Checking(task->Label, task->Installed);
        Rerender();
    }
    const auto makeHttp = ports_.MakeHttpClient;
    const auto clock = ports_.Clock;
    auto& timers = timers_;
    const auto deliver = Deliverer();
    // The worker uses `this` only inside delivered actions, which run on the UI thread. Everything
    // else it needs is captured by copy, apart from the timers.
    task_ = ports_.RunTask([this, task, version = current->Version, force = current->Prerelease, deliver, makeHttp, clock,
                            &timers] {
        // The token from LimitedStop is what the client sees. It stops either on the user's cancel
        // or when the CheckLimit of 25 s runs out.
        LimitedStop limited(timers, task->Cancel->get_token(), CheckLimit);
        try {
            const auto http = makeHttp();
            UpdateClient client(*http, {.Timers = &timers});
            auto result = client.Check(version, limited.Token(), force);
            const auto at = clock->UtcNow();
            deliver([this, task, result, at] { CheckFinished(*task, result, at); });
        } catch (const UpdateCancelled&) {
            // This counts as a timeout only if the timer fired and the user did not cancel, so a
            // user cancel that races the timer stays a cancel.
            const bool timedOut = limited.TimerFired() && !task->Cancel->stop_requested();
            deliver([this, task, timedOut] { CheckCancelled(*task, timedOut); });
        } catch (...) {
            const auto error = std::current_exception();
            // The error is turned into its text and kind name on the worker, so the action carries
            // only strings.
            deliver([this, task, text = UpdateViewState::ExplainError(error), kind = UpdateViewState::KindName(error)] {
                CheckFailed(*task, text, kind);
            });
        }
    });
}

void UpdateOrchestrator::CheckFinished(const TaskContext& task, const std::optional<AvailableUpdate>& result,
                                       Core::UtcTime at) {
    if (!Accept(task.Generation)) return;
    if (task.Background) schedule_.Succeeded(Tick());
    if (result) {
        // A background check that finds the version already downloaded only refreshes CheckedAt.
        // The ready package is kept and no new download starts.
        if (task.Background && state_.IsReady() && state_.Available->Version == result->Version) {
            state_.CheckedAt = at;
            Rerender();
            ScheduleAutoUpdate();
            return;
        }
        LogUpdate(task.Prefix() + "发现新版本 v" + result->Version.ToString() + "（当前 " + task.Label + "，来源：" +
                  result->EffectiveSource().Name + "）");
        state_ = UpdateViewState::Found(task.Label, task.Installed, *result, at);
        // A background find starts a background download-only task at once; the Rerender and timer
        // re-arm below still run.
        if (task.Background) StartUpdateDownload(false, true);
    } else {
        LogUpdate(task.Prefix() + "已是最新版本 " + task.Label);
        // A background check leaves an Available or Error state alone.
        if (!task.Background || state_.Phase == UpdatePhase::Idle || state_.Phase == UpdatePhase::UpToDate) {
            // hadReady is read before the state is replaced, because the folder only needs
            // cleaning when a downloaded package was dropped.
            const bool hadReady = state_.Ready.has_value();
            state_ = UpdateViewState::UpToDate(task.Label, task.Installed, at);
            if (hadReady) CleanupUpdates();
        }
    }
    Rerender();
    ScheduleAutoUpdate();
}

void UpdateOrchestrator::CheckCancelled(const TaskContext& task, bool timedOut) {
    if (!Accept(task.Generation)) return;
    // For a background check, a timeout and a cancel both count as failures for the schedule. A
    // foreground timeout shows an error, and a foreground cancel returns to Idle.
    if (task.Background) {
        LogUpdate(timedOut ? "后台检查：失败（Timeout）" : "后台检查：已取消");
        schedule_.Failed(Tick());
        ScheduleAutoUpdate();
        return;
    }
    if (timedOut) {
        LogUpdate("失败（Timeout）");
        state_ = UpdateViewState::Failed(task.Label, task.Installed, "请求超时，请检查网络后重试。", std::nullopt);
    } else {
        LogUpdate("已取消");
        state_ = UpdateViewState::Idle(task.Label, task.Installed);
    }
    Rerender();
}

void UpdateOrchestrator::CheckFailed(const TaskContext& task, const std::string& text, const std::string& kind) {
    if (!Accept(task.Generation)) return;
    LogUpdate(task.Prefix() + "失败（" + kind + "）");
    if (task.Background) {
        schedule_.Failed(Tick());
        ScheduleAutoUpdate();
        return;
    }
    state_ = UpdateViewState::Failed(task.Label, task.Installed, text, std::nullopt);
    Rerender();
}

void UpdateOrchestrator::StartUpdateDownload(bool install, bool background) {
    // Does nothing while busy, when nothing is available, when the build is not installed, or when
    // a package is already ready and only a download was asked for. An install with a ready
    // package goes on to check that package again.
    if (state_.IsBusy() || !state_.Available || !state_.IsInstalled || (state_.Ready && !install)) return;
    auto task = NewTask(background);
    installRequested_ = install;
    cancel_ = std::make_shared<std::stop_source>();
    task->Cancel = cancel_;
    const AvailableUpdate update = *state_.Available;
    const std::optional<VerifiedPackage> ready = state_.Ready;
    const std::int64_t size = update.Installer.Size;
    // With a ready package, progress starts full at size of size; otherwise it starts at 0 of
    // size.
    state_ = state_.WithProgress(ready ? UpdateProgress{size, size, true} : UpdateProgress{0, size, false});
    Rerender();

    const auto deliver = Deliverer();
    // The progress sink runs on the downloading worker; only that worker touches its last tick.
    const auto clock = ports_.Clock;
    // Shared between copies of the sink, and written only by the one worker. It starts at 0, so
    // the first report always passes.
    auto lastReport = std::make_shared<std::int64_t>(0);
    ProgressSink progress = [this, generation = task->Generation, deliver, clock, lastReport](const UpdateProgress& p) {
        const auto now = clock->TickMs();
        // Reports are throttled to one every 80 ms, but verifying reports and the final one, where
        // downloaded bytes reach the total, always pass. For example, after a report at 1000 ms,
        // one at 1050 ms with 10 of 100 bytes is dropped and one at 1085 ms is delivered.
        if (!p.Verifying && now - *lastReport < ProgressIntervalMs && p.DownloadedBytes < p.TotalBytes) return;
        *lastReport = now;
        deliver([this, generation, p] { Progress(generation, p); });
    };
    // CancelUpdateTask never waits, so the new worker needs the handle of the old task, taken
    // before task_ is replaced.
    const auto previous = task_;
    const auto makeHttp = ports_.MakeHttpClient;
    const auto cache = cache_;
    const auto exiting = exiting_;
    auto& timers = timers_;
    task_ = ports_.RunTask([this, task, install, update, ready, previous, deliver, progress, makeHttp, cache, exiting,
                            &timers] {
        previous.Wait();  // its own outcome does not matter; it must be done with the folder
        LimitedStop limited(timers, task->Cancel->get_token(), DownloadLimit);
        try {
            // A stop that arrived while waiting for the previous task ends the work here, before
            // any network request.
            if (task->Cancel->stop_requested()) throw UpdateCancelled();
            const auto http = makeHttp();
            UpdateClient client(*http, {.Timers = &timers});
            if (!install) {
                const auto package = client.DownloadVerified(update, cache, progress, limited.Token());
                deliver([this, task, package] { DownloadReady(*task, package); });
                return;
            }
            // The whole package travels to the hand-over, so that the installer can be checked
            // once more right before it starts.
            std::optional<VerifiedPackage> package;
            std::optional<VerifiedPackage> remembered;
            // Run gets three callbacks: one that produces the installer path, one that says
            // whether to give up (exiting or cancelled), and one that checks the file right before
            // the hand-over and remembers the package.
            const bool handedOver = UpdateInstallation::Run(
                cache,
                [&] {
                    // The ready package is reused only if it verifies again; otherwise the
                    // installer is downloaded again.
                    if (ready && UpdateCache::TryReverify(*ready)) package = ready;
                    else package = client.DownloadVerified(update, cache, progress, limited.Token());
                    return package->Path;
                },
                [&] { return exiting->load() || task->Cancel->stop_requested(); },
                [&](const std::string& path) {
                    std::error_code code;
                    // The bytes are passed through a u8string so the filesystem reads the path as
                    // UTF-8.
                    if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), code)) {
                        throw FileError(FileErrorKind::NotFound, "更新安装包不存在。");
                    }
                    remembered = package;
                });
            // The hand-over is delivered only when Run reports it happened and the last check
            // recorded a package.
            if (handedOver && remembered) {
                deliver([this, generation = task->Generation, installer = *remembered] { InstallHandOver(generation, installer); });
            }
        } catch (const UpdateCancelled&) {
            const bool timedOut = limited.TimerFired() && !task->Cancel->stop_requested();
            deliver([this, task, timedOut] { DownloadCancelled(*task, timedOut); });
        } catch (...) {
            const auto error = std::current_exception();
            deliver([this, task, text = UpdateViewState::ExplainError(error), kind = UpdateViewState::KindName(error)] {
                DownloadFailed(*task, text, kind);
            });
        }
    });
}

void UpdateOrchestrator::Progress(int generation, const UpdateProgress& progress) {
    // Progress does not end a task, so it skips Accept. It still drops reports from stale tasks
    // and reports that arrive after the busy state has ended.
    if (generation != generation_ || Exiting() || !state_.IsBusy()) return;
    state_ = state_.WithProgress(progress);
    Rerender();
}

void UpdateOrchestrator::DownloadReady(const TaskContext& task, const VerifiedPackage& package) {
    if (!Accept(task.Generation)) return;
    LogUpdate("新版本 v" + (state_.Available ? state_.Available->Version.ToString() : std::string()) +
              " 已下载并通过校验，等待重启升级");
    state_ = state_.WithReady(package);
    if (task.Background) schedule_.Succeeded(Tick());
    Rerender();
    ScheduleAutoUpdate();
}

void UpdateOrchestrator::InstallHandOver(int generation, const VerifiedPackage& installer) {
    // The hand-over goes ahead only for the current, uncancelled task while not exiting. Setting
    // exiting makes every later result harmless.
    if (generation == generation_ && !Exiting() && cancel_ && !cancel_->stop_requested()) {
        installRequested_ = false;
        cancel_.reset();
        pendingInstaller_ = installer;
        SetExiting();
        if (ports_.QuitForInstaller) ports_.QuitForInstaller();
        return;
    }
    if (state_.IsBusy()) return;
    // For a refused hand-over, the downloaded installer is not kept, so the folder is cleared
    // unless a task is running or a package is ready.
    if (!state_.Ready) cache_.TryClear();
}

void UpdateOrchestrator::DownloadCancelled(const TaskContext& task, bool timedOut) {
    // Read before Accept, because Accept resets the install flag.
    const bool clearReady = installRequested_;
    if (!Accept(task.Generation)) return;
    // A background timeout goes back to Available and counts as a failure. A foreground timeout
    // shows an error but keeps the available update for a retry. Any other cancel goes back to
    // Available, and the ready package is dropped only if an install was requested.
    if (task.Background && timedOut) {
        LogUpdate("后台下载：失败（Timeout）");
        schedule_.Failed(Tick());
        state_ = state_.BackToAvailable(false);
        ScheduleAutoUpdate();
    } else if (timedOut) {
        LogUpdate("失败（Timeout）");
        state_ = UpdateViewState::Failed(task.Label, task.Installed, "下载超时，请检查网络后重试。", state_.Available);
    } else {
        LogUpdate("已取消");
        state_ = state_.BackToAvailable(clearReady);
    }
    Rerender();
}

void UpdateOrchestrator::DownloadFailed(const TaskContext& task, const std::string& text, const std::string& kind) {
    if (!Accept(task.Generation)) return;
    if (task.Background) {
        LogUpdate("后台下载：失败（" + kind + "）");
        schedule_.Failed(Tick());
        state_ = state_.BackToAvailable(false);
        ScheduleAutoUpdate();
    } else {
        LogUpdate("失败（" + kind + "）");
        state_ = UpdateViewState::Failed(task.Label, task.Installed, text, state_.Available);
    }
    Rerender();
}

bool UpdateOrchestrator::CancelUpdate() {
    // The phase and the clear decision are read before CancelUpdateTask resets the install flag.
    // The Idle/Checking branch returns true without Rerender.
    const auto phase = state_.Phase;
    const bool clearReady = state_.ShouldClearReadyOnCancel(installRequested_);
    CancelUpdateTask();
    LogUpdate("已取消");
    if (phase == UpdatePhase::Idle || phase == UpdatePhase::Checking) {
        state_ = UpdateViewState::Idle(state_.CurrentVersionLabel, state_.IsInstalled);
        return true;
    }
    state_ = state_.BackToAvailable(clearReady);
    if (clearReady) CleanupUpdates();
    Rerender();
    return false;
}

void UpdateOrchestrator::CancelUpdateTask() {
    // Raising the generation makes any result still queued or in flight stale.
    ++generation_;
    installRequested_ = false;
    // The task ends by itself once it sees the stop; the UI thread never waits for it.
    if (auto cancel = std::exchange(cancel_, nullptr)) Core::RequestStop(*cancel);
}

void UpdateOrchestrator::RequestCancel() {
    // Stops the task without raising the generation, so its cancelled result is still accepted.
    if (cancel_) Core::RequestStop(*cancel_);
}

void UpdateOrchestrator::CancelBackgroundUpdate() {
    // Acts only while the current task is a background one that is still running.
    if (!backgroundTask_ || backgroundGeneration_ != generation_ || !cancel_) return;
    const bool busy = state_.IsBusy();
    CancelUpdateTask();
    backgroundTask_ = false;
    backgroundGeneration_ = 0;
    if (busy) {
        LogUpdate("已关闭自动检查更新，停止后台下载");
        state_ = state_.BackToAvailable(false);
    }
    Rerender();
}

void UpdateOrchestrator::OnUpdatesPageOpened() {
    if (state_.IsBusy() || state_.IsReady()) return;
    // Only an Available state checked less than 10 minutes ago skips the check; every other idle
    // phase checks again.
    const bool recent = state_.Phase == UpdatePhase::Available && state_.CheckedAt &&
                        (ports_.Clock->UtcNow() - *state_.CheckedAt).count() < RecentCheckTicks;
    if (!recent) StartUpdateCheck(false);
}

void UpdateOrchestrator::OnAutoUpdateChanged(bool enabled) {
    if (enabled) schedule_.Enabled(Tick());
    else CancelBackgroundUpdate();
    ScheduleAutoUpdate();
}

void UpdateOrchestrator::ScheduleAutoUpdate() {
    // Without a host window there is no timer to arm.
    if (Exiting() || !ports_.HasHostWindow || !ports_.HasHostWindow()) return;
    const bool enabled = ports_.AutoUpdateEnabled && ports_.AutoUpdateEnabled();
    const auto delay = schedule_.Delay(Tick(), enabled, state_.IsInstalled);
    if (!delay) {
        if (ports_.KillTimer) ports_.KillTimer(HostTimer::AutomaticUpdate);
        return;
    }
    // For example, a delay of 200 ms becomes 1000 ms; the upper bound of 2,147,483,647 ms keeps
    // the value within range of the uint32 cast.
    const auto ms = std::clamp<std::int64_t>(*delay, 1000, std::numeric_limits<std::int32_t>::max());
    if (ports_.ArmTimer) ports_.ArmTimer(HostTimer::AutomaticUpdate, static_cast<std::uint32_t>(ms));
}

void UpdateOrchestrator::RunAutoUpdate() {
    const bool gameMode = ports_.ReadGameMode && ports_.ReadGameMode();
    const bool enabled = ports_.AutoUpdateEnabled && ports_.AutoUpdateEnabled();
    // TryStart decides whether a background check runs now; the timer is re-armed either way.
    if (schedule_.TryStart(Tick(), enabled, state_.IsInstalled, gameMode, state_.IsBusy())) StartUpdateCheck(true);
    ScheduleAutoUpdate();
}

void UpdateOrchestrator::OpenReleasePage() {
    if (!state_.Available) return;
    try {
        if (ports_.OpenAddress) ports_.OpenAddress(state_.Available->Page);
    } catch (...) {
        if (ports_.Log) ports_.Log("打开 Release 页面失败", std::current_exception());
    }
}

void UpdateOrchestrator::CompleteUpdateEvents() {
    // Each action is taken under the lock but run outside it, because an action may start a task,
    // and an inline runner delivers into this same inbox right away.
    for (;;) {
        Action action;
        {
            std::lock_guard lock(inbox_->Mutex);
            if (inbox_->Actions.empty()) return;
            action = std::move(inbox_->Actions.front());
            inbox_->Actions.pop_front();
        }
        action();
    }
}

void UpdateOrchestrator::CleanupUpdates() {
    // A ready package lives in the folder, so nothing is cleared while one exists. A busy task
    // retries on the cleanup timer after 5 s.
    if (state_.Ready) return;
    const bool hasWindow = ports_.HasHostWindow && ports_.HasHostWindow();
    if (state_.IsBusy()) {
        if (hasWindow && ports_.ArmTimer) ports_.ArmTimer(HostTimer::UpdateCleanup, 5000);
        return;
    }
    try {
        cache_.Clear();
    } catch (const FileError&) {
        // The count is checked before it is raised, so failures 1 to 23 each arm a retry and the
        // 24th is logged instead.
        if (cleanupFailures_ < CleanupRetries) {
            if (hasWindow && ports_.ArmTimer) ports_.ArmTimer(HostTimer::UpdateCleanup, 5000);
        } else if (ports_.Log) {
            ports_.Log("清理更新目录失败", std::current_exception());
        }
        ++cleanupFailures_;
    }
}

}  // namespace Tovra::Tray
