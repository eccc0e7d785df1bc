/*
 * Drives the tray's background work from the UI thread. ProcessWork reads game mode, expires
 * readings, starts at most one of a full or targeted poll, a timed heartbeat or an input-woken
 * heartbeat, then rearms the work timer. Each job runs as a BackgroundTask with its own
 * stop_source, queues its outcome in the shared inbox and posts a host message. The Complete
 * methods take the outcome on the UI thread, apply it to the table, save state and call
 * ProcessWork again. Push listeners hold receivers between polls; they are stopped before any read
 * that touches their devices, and that read waits for them.
 */
#include "tray/shell/TrayCore.h"

#include <algorithm>
#include <chrono>

#include "core/Errors.h"
#include "core/Transport.h"
#include "core/threading/StopAwareWait.h"
#include "tray/shell/WorkTimer.h"

namespace Tovra::Tray {

using Core::Adapters::DetectedDevice;
using Core::PresenceUpdate;

namespace {

// A passive battery report repeated within this time by the same listener is the same report.
constexpr Core::Ticks PassiveRepeatWindow{10'000'000};

void Cancel(const std::shared_ptr<std::stop_source>& source) {
    // A null source, left when no work of that kind runs or the field was already taken, is
    // skipped.
    if (source) Core::RequestStop(*source);
}

bool MatchesIds(const DetectedDevice& target, const IdSet& ids) {
    const auto& id = target.Target.Device.Id;
    // A multi-device receiver also matches when a wanted id begins with its id and a slash,
    // ignoring case: receiver "R1" matches wanted "r1/2".
    if (ids.Contains(id)) return true;
    if (!target.IsMultiDevice()) return false;
    const std::string prefix = id + "/";
    const auto wantedIds = ids.ToVector();
    return std::any_of(wantedIds.begin(), wantedIds.end(), [&](const std::string& wanted) {
        return Core::StartsWithIgnoreCase(wanted, prefix);
    });
}

// Background side: queue one item and tell the UI thread. UI side: take the oldest, if any.
template <typename Queue, typename Item>
void Deliver(std::mutex& mutex, Queue& queue, Item item, const ITrayHost::MessagePoster& post, HostMessage message) {
    {
        // The lock is released before posting, so the UI thread woken by the message can take the
        // item at once.
        std::lock_guard lock(mutex);
        queue.push_back(std::move(item));
    }
    post(message);
}

template <typename Queue>
std::optional<typename Queue::value_type> TakeOldest(std::mutex& mutex, Queue& queue) {
    // None on an empty queue, so a message with nothing behind it does no harm.
    std::lock_guard lock(mutex);
    if (queue.empty()) return std::nullopt;
    auto item = std::move(queue.front());
    queue.pop_front();
    return item;
}

// Listeners end within about a second of their stop (a stopped device read gives up after the
// device's disposal wait, the Logitech channel pair after its own). One stuck longer, in a driver
// that ignores the stop, is left behind rather than holding up this and every later poll.
constexpr std::chrono::milliseconds ListenerStopWait{3000};
constexpr std::chrono::milliseconds ListenerWaitSlice{20};

// Waits for stopped listeners to let go of their receivers, until the waiting work is cancelled
// itself or the listeners' stop wait has passed.
void WaitForListeners(const BackgroundTask& listeners, const std::stop_token& token) {
    const auto until = std::chrono::steady_clock::now() + ListenerStopWait;
    // Polls in 20 ms slices and returns when the listeners end, the token stops, or 3000 ms pass;
    // the read then goes on even with a listener left running.
    while (!listeners.WaitFor(ListenerWaitSlice)) {
        if (token.stop_requested() || std::chrono::steady_clock::now() >= until) return;
    }
}

bool CarriesBattery(const std::vector<PresenceUpdate>& updates) {
    return std::any_of(updates.begin(), updates.end(), [](const PresenceUpdate& u) { return u.Battery.has_value(); });
}

}  // namespace

TrayCore::TrayCore(Components components)
    : table_(std::move(components.Table)),
      poller_(std::move(components.Poller)),
      files_(std::move(components.Files)),
      events_(std::move(components.Events)),
      gates_(std::move(components.Gates)),
      host_(components.Host),
      clock_(components.Clock),
      log_(std::move(components.Log)),
      schedule_(clock_->TickMs()),
      writer_(log_) {
    // Seeds the writer with the loaded counters, so gates and learning already on disk do not
    // count as unsaved.
    writer_.SetLastSavedGateVersion(static_cast<std::int64_t>(gates_->Version()));
    writer_.SetLastSavedLearningVersion(table_->LearningVersion());
}

bool TrayCore::InputWakeEligible() const {
    // Input wakes are watched only while some device sleeps and there are heartbeat devices, or
    // the table's second asleep-device check holds.
    return table_->HasAsleepDevices() && (hasHeartbeatDevices_ || table_->HasAsleepLogitechOrBluetoothDevices());
}

void TrayCore::ProcessWork() {
    // Shut-down has begun: no poll, heartbeat or window starts any more.
    if (exiting_) {
        host_->KillTimer(HostTimer::Work);
        return;
    }
    ReadGameMode(false);
    const auto now = clock_->UtcNow();
    const auto tick = clock_->TickMs();
    const bool gameMode = GameModeActive();

    const bool expired = table_->ExpireReadings(now, gameMode);
    const bool advanced = table_->AdvanceSleepTimeouts(now);
    if (expired || advanced) {
        // Only sleep-timeout changes are saved; expired readings only redraw.
        if (advanced) SaveState();
        host_->RefreshIcon();
        host_->RenderWindows(false);
    }

    const bool eligible = InputWakeEligible();
    // On becoming eligible the detector resyncs to the current input tick, so input from while it
    // was ineligible wakes nothing.
    if (eligible && !inputWakeEligible_) schedule_.SyncLastInputTick(host_->LastInputTick());
    inputWakeEligible_ = eligible;

    // At most one job starts per pass, in this order: poll, timed heartbeat, input-woken
    // heartbeat. Starting one makes the schedule busy, so the others wait.
    if (const auto due = schedule_.Due(Settings(), tick, gameMode); due && *due <= tick) {
        StartPoll(tick);
    } else if (const auto heartbeat = schedule_.HeartbeatDue(tick, gameMode, hasHeartbeatDevices_);
               heartbeat && *heartbeat <= tick) {
        StartHeartbeat(tick, std::nullopt, false);
    } else if (eligible && schedule_.ShouldWakeHeartbeatOnInput(host_->LastInputTick(), tick, true, gameMode)) {
        // An input-woken heartbeat asks only for the asleep devices.
        StartHeartbeat(tick, table_->AsleepDeviceIds(), true);
    }

    events_->FlushReadFailuresIfDue(tick, false);
    host_->ProcessWindowWork(now, GameModeActive(), schedule_.Running());
    ScheduleWork(now, tick);
}

void TrayCore::RequestRefresh() {
    // During a running full poll this request is absorbed by it; otherwise it is forced, so Due
    // answers now even in game mode.
    schedule_.Request(true, false);
    ProcessWork();
}

void TrayCore::ScheduleWork(Core::UtcTime now, std::int64_t tick) {
    if (exiting_) {
        host_->KillTimer(HostTimer::Work);
        return;
    }
    const bool gameMode = GameModeActive();
    std::vector<std::optional<std::int64_t>> ms;
    // Due times become delays from now; a time already past gives zero or less.
    if (const auto due = schedule_.Due(Settings(), tick, gameMode)) ms.push_back(*due - tick);
    if (const auto due = schedule_.HeartbeatDue(tick, gameMode, hasHeartbeatDevices_)) ms.push_back(*due - tick);
    // Checked only outside game mode and while nothing runs, the cases where
    // ShouldWakeHeartbeatOnInput can answer true.
    if (InputWakeEligible() && !gameMode && !schedule_.Running() && !schedule_.HeartbeatRunning()) {
        ms.push_back(schedule_.InputCheckDelayMs(tick));
    }
    const auto delay =
        WorkTimerDelay(ms, {table_->NextSleepTimeout(now), host_->NextWindowWork(now, gameMode, schedule_.Running())}, now);
    // No delay from any source means nothing is pending, so the timer stops.
    if (delay) {
        host_->ArmTimer(HostTimer::Work, *delay);
    } else {
        host_->KillTimer(HostTimer::Work);
    }
}

void TrayCore::StartPoll(std::int64_t tick) {
    const bool includeBluetooth = Settings().ShowBluetoothDevices;
    const bool gameMode = GameModeActive();
    auto source = std::make_shared<std::stop_source>();
    pollCancel_ = source;
    // The task captures these locals by value and not this, so it reaches nothing of TrayCore
    // while it runs.
    auto poller = poller_;
    auto inbox = inbox_;
    auto post = host_->Poster();
    auto log = log_;

    // A targeted poll is tried first; TryStartTargeted refuses when a full poll is wanted or
    // already due, and then the full branch runs.
    if (auto ids = schedule_.TryStartTargeted(Settings(), tick, gameMode)) {
        pollStartedInGame_ = gameMode;
        // Listeners hold the receiver's input channel: a read of one of their devices waits until
        // they have let go.
        BackgroundTask wait = BackgroundTask::Completed();
        // Listeners are stopped only when one covers a wanted id; otherwise the read waits on a
        // completed task.
        if (PushTargetMatches(*ids)) {
            StopPushListeners();
            wait = pushTask_;
        }
        pollTask_ = BackgroundTask::Run([=, ids = std::move(*ids)] {
            const auto token = source->get_token();
            WaitForListeners(wait, token);
            PollItem item{.Targeted = true};
            try {
                item.Result = poller->RunTargeted(ids, includeBluetooth, token);
            } catch (const Core::OperationCanceledError&) {
                // A cancellation from its own stop gives no result; one raised without the stop is
                // logged and becomes an empty targeted result.
                if (!token.stop_requested()) {
                    log("定向查询设备失败", std::current_exception());
                    item.Result = PollResult{};
                }
            } catch (...) {
                log("定向查询设备失败", std::current_exception());
                item.Result = PollResult{};
            }
            // Delivered even without a result, so CompletePoll still ends the poll in the
            // schedule.
            Deliver(inbox->Mutex, inbox->Polls, std::move(item), post, HostMessage::PollResult);
        });
    } else {
        const bool scan = schedule_.Start(tick, gameMode);
        // Read after Start, which copies the forced flag into RunningIsForced before clearing it.
        if (schedule_.RunningIsForced()) poller_->ResetForForcedPoll();
        pollStartedInGame_ = gameMode;
        // Every listener stops before a full poll, which reads all receivers.
        StopPushListeners();
        BackgroundTask wait = pushTask_;
        pollTask_ = BackgroundTask::Run([=] {
            const auto token = source->get_token();
            WaitForListeners(wait, token);
            PollItem item;
            try {
                std::tie(item.Result, item.PushTargets) = poller->Run(scan, includeBluetooth, token);
            } catch (const Core::OperationCanceledError&) {
                if (!token.stop_requested()) {
                    log("查询设备失败", std::current_exception());
                    // A failure becomes a complete, failed scan with no readings, so the table
                    // learns that the scan failed.
                    item.Result = PollResult{.ScanFailed = true, .Complete = true};
                }
            } catch (...) {
                log("查询设备失败", std::current_exception());
                item.Result = PollResult{.ScanFailed = true, .Complete = true};
                // With no push targets, the completion starts no listener until a later full poll
                // finds some.
                item.PushTargets.clear();
            }
            Deliver(inbox->Mutex, inbox->Polls, std::move(item), post, HostMessage::PollResult);
        });
    }
    host_->RenderWindows(false);
}

void TrayCore::CompletePoll() {
    auto taken = TakeOldest(inbox_->Mutex, inbox_->Polls);
    if (!taken) return;
    PollItem item = std::move(*taken);
    // Read before the source is dropped; a cancelled outcome is treated as no result.
    const bool cancelled = pollCancel_ && pollCancel_->stop_requested();
    pollCancel_.reset();
    schedule_.PollEnded();
    // A cancelled poll is requested again, forced when repollAfterCancel_ asks for it. One begun
    // in game mode is not, unless that flag is set; the game-mode cadence reads instead.
    if (cancelled && (!pollStartedInGame_ || repollAfterCancel_)) schedule_.Request(repollAfterCancel_, false);
    repollAfterCancel_ = false;

    if (!item.Result || cancelled) {
        // Listeners stopped for this poll restart on the earlier targets, unless they still run.
        if (!pushCancel_ && !pushTargets_.empty()) StartPushListeners(pushTargets_);
    } else {
        const auto& result = *item.Result;
        const auto tick = clock_->TickMs();
        for (const auto& reading : result.Readings) events_->RecordReadFailure(reading.Issue, tick);
        events_->FlushReadFailuresIfDue(tick, false);
        bool changed = false;
        if (!item.Targeted) {
            hasHeartbeatDevices_ = result.HasHeartbeatDevices;
            pushTargets_ = item.PushTargets;
            events_->LogScanFindings(result);
            changed = table_->ApplyReadings(result.Readings, result.ScanFailed, clock_->UtcNow(),
                                            result.UnknownReceivers, result.LiveTargets, true, result.Complete,
                                            result.IncompleteReceivers);
            // A line per full poll, so the log shows the program is alive and reading.
            LogLine("设备轮询完成：读数 " + std::to_string(result.Readings.size()) + "，扫描" +
                    (result.ScanFailed ? "未完成" : "完成"));
            StartPushListeners(pushTargets_);
        } else {
            // A targeted poll carries no scan facts: the table's own scan state and unknown count
            // go back unchanged, with no live set and no incomplete receivers.
            changed = table_->ApplyReadings(result.Readings, table_->ScanFailed(), clock_->UtcNow(),
                                            table_->UnknownReceivers(), std::nullopt, false, false, std::nullopt);
            if (!pushCancel_ && !pushTargets_.empty()) StartPushListeners(pushTargets_);
        }
        // Also saved when only the gates moved, since their counter then differs from the last
        // write.
        if (changed || static_cast<std::int64_t>(gates_->Version()) != writer_.LastSavedGateVersion()) SaveState();
        host_->RefreshIcon();
    }
    // A redetect deferred by RedetectDevices runs here, once nothing runs.
    FlushPendingRedetect();
    host_->RenderWindows(false);
    ProcessWork();
}

void TrayCore::StartHeartbeat(std::int64_t tick, const std::optional<IdSet>& ids, bool inputWake) {
    schedule_.StartHeartbeat(tick, inputWake);
    BackgroundTask wait = BackgroundTask::Completed();
    // Only an input-woken heartbeat passes ids, so a timed one never stops listeners.
    if (ids && PushTargetMatches(*ids)) {
        StopPushListeners();
        wait = pushTask_;
    }
    auto source = std::make_shared<std::stop_source>();
    heartbeatCancel_ = source;
    const bool includeBluetooth = Settings().ShowBluetoothDevices;
    auto poller = poller_;
    auto inbox = inbox_;
    auto post = host_->Poster();
    auto log = log_;
    heartbeatTask_ = BackgroundTask::Run([=] {
        const auto token = source->get_token();
        WaitForListeners(wait, token);
        std::vector<PresenceUpdate> updates;
        try {
            updates = poller->RunHeartbeat(token, ids, includeBluetooth);
        } catch (...) {
            // A failure after its own stop is not logged; either way an empty list is delivered,
            // so the heartbeat still ends.
            if (!token.stop_requested()) log("在线心跳检查失败", std::current_exception());
            updates.clear();
        }
        Deliver(inbox->Mutex, inbox->Heartbeats, std::move(updates), post, HostMessage::HeartbeatResult);
    });
}

void TrayCore::CompleteHeartbeat() {
    auto taken = TakeOldest(inbox_->Mutex, inbox_->Heartbeats);
    if (!taken) return;
    std::vector<PresenceUpdate> updates = std::move(*taken);
    const bool cancelled = heartbeatCancel_ && heartbeatCancel_->stop_requested();
    heartbeatCancel_.reset();
    schedule_.HeartbeatEnded();
    // Restarts listeners stopped for an input-woken heartbeat.
    if (!schedule_.Running() && !pushCancel_ && !pushTargets_.empty()) StartPushListeners(pushTargets_);
    if (!cancelled && !updates.empty()) {
        const auto tick = clock_->TickMs();
        for (const auto& update : updates) events_->RecordReadFailure(update.Issue, tick);
        bool anything = false;
        ApplyPresence(updates, anything);
    }
    FlushPendingRedetect();
    // Saves when the gates changed since the last write, even with no table change.
    MaybeSaveGates();
    ProcessWork();
}

void TrayCore::ApplyPresence(const std::vector<PresenceUpdate>& updates, bool& anything) {
    const auto outcome = table_->ApplyPresenceDetailed(updates, clock_->UtcNow());
    if (outcome.Changed) {
        // A presence-only change redraws without a save; a battery value is saved.
        if (CarriesBattery(updates)) SaveState();
        host_->RefreshIcon();
        host_->RenderWindows(false);
    }
    // A full poll wins over targeted ids: the plain request also blocks RequestTargeted until that
    // poll starts.
    if (outcome.NeedsFullPoll) {
        schedule_.Request(false, false);
    } else if (!outcome.RefreshIds.empty()) {
        schedule_.RequestTargeted(outcome.RefreshIds);
    }
    anything = outcome.Changed || outcome.NeedsFullPoll || !outcome.RefreshIds.empty();
}

void TrayCore::StartPushListeners(std::vector<DetectedDevice> targets) {
    // Earlier listeners stop first; with an empty list or during shut-down none start, and
    // pushTask_ keeps the stopped ones.
    StopPushListeners();
    if (targets.empty() || exiting_) return;
    auto source = std::make_shared<std::stop_source>();
    pushCancel_ = source;
    std::vector<BackgroundTask> listeners;
    for (auto& target : targets) {
        auto poller = poller_;
        auto inbox = inbox_;
        auto post = host_->Poster();
        auto log = log_;
        listeners.push_back(BackgroundTask::Run([=, target = std::move(target)] {
            const auto token = source->get_token();
            std::optional<Core::BatteryReading> previous;
            // Runs on the listener task; previous is local to that task, so repeats are filtered
            // per listener.
            const auto callback = [&](const PresenceUpdate& update) {
                if (token.stop_requested()) return;
                if (update.Battery && update.Battery->Device.UsesPassiveBatteryReports) {
                    const auto& reading = *update.Battery;
                    // Passive reports arrive in bursts of identical frames; one is enough.
                    if (previous && previous->Device == reading.Device && previous->Percentage == reading.Percentage &&
                        previous->Charging == reading.Charging &&
                        reading.ReadAt.Utc - previous->ReadAt.Utc < PassiveRepeatWindow) {
                        return;
                    }
                    previous = reading;
                }
                Deliver(inbox->Mutex, inbox->Pushed, update, post, HostMessage::PushedPresence);
            };
            try {
                poller->ListenPush(target, callback, token);
            } catch (const Core::OperationCanceledError&) {
                if (!token.stop_requested()) log("设备推送监听异常", std::current_exception());
            } catch (const Core::TransportException&) {
                // The receiver went away or refused; the next full poll starts listening again.
            } catch (...) {
                log("设备推送监听异常", std::current_exception());
            }
        }));
    }
    // Kept as one task so reads and shut-down can wait on the whole set.
    pushTask_ = BackgroundTask::WhenAll(std::move(listeners));
}

void TrayCore::StopPushListeners() {
    if (!pushCancel_) return;
    // The field is cleared before the stop, so PushTargetMatches and the restart checks see no
    // running listeners.
    auto source = std::move(pushCancel_);
    pushCancel_.reset();
    Core::RequestStop(*source);
    // pushTask_ keeps the ending listeners, so a read can wait until they have let go.
}

bool TrayCore::PushTargetMatches(const IdSet& ids) const {
    if (!pushCancel_) return false;
    return std::any_of(pushTargets_.begin(), pushTargets_.end(),
                       [&](const DetectedDevice& target) { return MatchesIds(target, ids); });
}

void TrayCore::CompletePushPresence() {
    std::vector<PresenceUpdate> updates;
    {
        std::lock_guard lock(inbox_->Mutex);
        // Takes the whole queue: the first message handles every queued update, and later messages
        // find it empty and return.
        updates.assign(std::make_move_iterator(inbox_->Pushed.begin()), std::make_move_iterator(inbox_->Pushed.end()));
        inbox_->Pushed.clear();
    }
    if (updates.empty()) return;
    bool anything = false;
    ApplyPresence(updates, anything);
    // Runs only when presence changed something or queued a poll.
    if (anything) ProcessWork();
    MaybeSaveGates();
}

void TrayCore::ReadGameMode(bool force) {
    const auto& settings = Settings();
    const auto reading = host_->ReadGameMode(settings);
    const bool stripMode = settings.DisplayLocation == TrayDisplayLocation::Taskbar;
    const auto result = stabilizer_.Update(reading.Raw, reading.Covering, stripMode, clock_->TickMs(), force);
    if (result.Pending) {
        // While a state is pending, a recheck is armed after the remaining time plus 20 ms, at
        // most 420: 100 left gives 120, 500 gives 420.
        host_->ArmTimer(HostTimer::GameModeRecheck, std::min<std::uint32_t>(result.RemainingMs + 20, 420));
    } else {
        host_->KillTimer(HostTimer::GameModeRecheck);
    }
    const bool wasActive = gameState_.Active();
    gameState_ = result.State;
    events_->LogGameMode(gameState_);
    if (gameState_.Active() && !wasActive) {
        host_->OnGameModeEntered();
        // A poll that began before the game started would make the game stutter: it runs again
        // when game mode allows.
        if (schedule_.Running() && !pollStartedInGame_ && !schedule_.RunningIsForced()) CancelPoll();
    }
    if (gameState_.Active()) host_->OnGameModeActive();
    // The icon refreshes only when activity or the covered state changed.
    if (gameState_.Active() == wasActive && result.Covered == strippedByGame_) return;
    strippedByGame_ = result.Covered;
    host_->RefreshIcon();
}

void TrayCore::CancelPoll() { Cancel(pollCancel_); }

void TrayCore::RequestDeviceScan(bool rescan) {
    // The topology is dropped at once; the schedule only marks the next poll to re-enumerate.
    poller_->InvalidateTopology();
    schedule_.RequestScan(rescan);
}

void TrayCore::RedetectDevices() {
    const bool running = schedule_.Running() || schedule_.HeartbeatRunning();
    // Both are cancelled; if either was running, the redetect waits until its completion calls
    // FlushPendingRedetect.
    Cancel(pollCancel_);
    Cancel(heartbeatCancel_);
    if (!running) {
        ExecuteRedetect();
        ProcessWork();
        return;
    }
    redetectPending_ = true;
    LogLine("用户触发重新检测，等待当前轮询结束后清除安全门拦截并刷新设备缓存");
}

void TrayCore::FlushPendingRedetect() {
    if (redetectPending_ && !schedule_.Running() && !schedule_.HeartbeatRunning()) ExecuteRedetect();
}

void TrayCore::ExecuteRedetect() {
    redetectPending_ = false;
    gates_->Clear();
    events_->ResetSafetyGateLog();
    poller_->InvalidateTopology();
    SaveState();
    LogLine("用户触发重新检测，已清除安全门拦截并刷新设备缓存");
    // A forced rescan follows, so the cleared gates and cache take effect on the next pass.
    schedule_.Request(true, true);
}

void TrayCore::SaveState() {
    const auto version = static_cast<std::int64_t>(gates_->Version());
    const auto learning = table_->LearningVersion();
    // Marks that this run has submitted state, for SaveUnsavedState.
    stateSubmitted_ = true;
    auto snapshot = table_->Snapshot(gates_->Snapshot());
    // The snapshot is taken on the UI thread and moved into the closure; the writer task only
    // writes it.
    writer_.Submit([files = files_, snapshot = std::move(snapshot)] { files->SaveState(snapshot); }, version,
                   learning);
}

void TrayCore::MaybeSaveGates() {
    if (static_cast<std::int64_t>(gates_->Version()) != writer_.LastSavedGateVersion()) SaveState();
}

bool TrayCore::SaveSettings(const TraySettings& settings, bool allowBackup) {
    try {
        files_->SaveSettings(settings, allowBackup);
        panelStatusText_.reset();
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        // Only file-system failures become a status text and a log line; anything else propagates.
        if (!IsFileSystemFailure(error)) throw;
        panelStatusText_ = "设置保存失败";
        log_("保存设置失败", error);
        return false;
    }
}

bool TrayCore::UpdateAutostart(bool enable, bool clearApproval) {
    try {
        host_->SetAutostart(enable, clearApproval);
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        // AutostartError is reported like a file-system failure; other errors propagate.
        bool reported = IsFileSystemFailure(error);
        try {
            std::rethrow_exception(error);
        } catch (const AutostartError&) {
            reported = true;
        } catch (...) {
        }
        if (!reported) throw;
        panelStatusText_ = "设置保存失败";
        log_("设置开机自启失败", error);
        return false;
    }
}

bool TrayCore::TryChangeSettings(const TraySettings& requested, const std::optional<std::string>& removeDeviceId) {
    const TraySettings current = Settings();
    // No change and no removal: nothing is saved, and false is returned.
    if (requested == current && !removeDeviceId) return false;
    const TraySettings next = requested.Normalize();
    const bool autostartChanged = next.StartWithWindows != current.StartWithWindows;
    // Autostart changes before the settings save; if it fails, nothing is saved.
    if (autostartChanged && !UpdateAutostart(next.StartWithWindows, true)) {
        host_->RenderWindows(false);
        return false;
    }
    if (!SaveSettings(next, true)) {
        // A failed save rolls autostart back, without clearing approval, so the system matches the
        // settings still on disk.
        if (autostartChanged) UpdateAutostart(current.StartWithWindows, false);
        host_->RenderWindows(false);
        return false;
    }
    const bool gameSilentChanged = next.GameSilent != current.GameSilent;
    const bool bluetoothChanged = next.ShowBluetoothDevices != current.ShowBluetoothDevices;
    const bool themeChanged = next.Theme != current.Theme;
    const bool autoUpdateChanged = next.AutoUpdateEnabled() != current.AutoUpdateEnabled();

    table_->ApplySettings(next, clock_->UtcNow());
    if (removeDeviceId) table_->RemoveOffline(*removeDeviceId);

    if (gameSilentChanged) {
        host_->SetForegroundTracking();
        ReadGameMode(true);
    }
    // The strip takes its location and appearance from the settings when the icons refresh below.
    if (autoUpdateChanged) host_->OnAutoUpdateChanged(next.AutoUpdateEnabled());
    if (bluetoothChanged) {
        if (schedule_.Running()) {
            // Request alone would be absorbed by a running full poll, so the poll is cancelled and
            // repollAfterCancel_ makes CompletePoll request a forced repeat, even in game mode.
            repollAfterCancel_ = true;
            CancelPoll();
        }
        schedule_.Request(true, false);
    }
    SaveState();
    host_->RefreshIcon();
    host_->RenderWindows(themeChanged);
    ProcessWork();
    return true;
}

void TrayCore::CancelWork() {
    // Each source leaves its field first: a completion arriving later finds no running work.
    auto push = std::move(pushCancel_);
    auto poll = std::move(pollCancel_);
    auto heartbeat = std::move(heartbeatCancel_);
    // The tasks stay in their fields, so Tasks can still hand them to shut-down.
    Cancel(push);
    Cancel(poll);
    Cancel(heartbeat);
}

void TrayCore::CancelApplication() { Cancel(appCancel_); }

void TrayCore::SaveUnsavedState() {
    // Learning counts as saved only once a write that carried it succeeded: a snapshot whose
    // write failed is as unsaved as one never taken. A run that never wrote its state (no
    // device changed anything) writes it once here, so a closed program always leaves a
    // state file that matches its settings and gates.
    if (!stateSubmitted_ || table_->LearningVersion() != writer_.LastSavedLearningVersion() ||
        writer_.LastWriteFailed())
        SaveState();
}

TrayCore::WorkTasks TrayCore::Tasks() const {
    // The writer's task is read under its lock; the others are this object's fields.
    return WorkTasks{.Poll = pollTask_, .Heartbeat = heartbeatTask_, .Push = pushTask_, .StateWriter = writer_.Task()};
}

}  // namespace Tovra::Tray
