#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Time.h"
#include "tray/base/BackgroundTask.h"
#include "tray/shell/GameModeStabilizer.h"
#include "tray/shell/PollSchedule.h"
#include "tray/shell/StateWriter.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray {

// The application's device work and persistence, apart from the windows: when polls, targeted
// polls, heartbeats and push listeners run, how their results come back to the UI thread, how
// game mode is followed, how the state is saved and how settings changes are applied.
//
// Everything here runs on the UI thread except the task bodies, which touch only what they
// captured: the poller, the inbox, the message poster and the log, all shared, so a task that
// outlives the application at shut-down touches nothing that was destroyed.
class TrayCore {
public:
    struct Components {
        std::shared_ptr<IDeviceTable> Table{};
        std::shared_ptr<IDevicePoller> Poller{};
        std::shared_ptr<IStateFiles> Files{};
        std::shared_ptr<ITrayEvents> Events{};
        std::shared_ptr<Core::Adapters::SafetyGateStore> Gates{};
        ITrayHost* Host = nullptr;
        const Core::IClock* Clock = nullptr;
        TrayLogSink Log{};
    };

    explicit TrayCore(Components components);
    TrayCore(const TrayCore&) = delete;
    TrayCore& operator=(const TrayCore&) = delete;

    // Work timer, completions and game mode.
    void ProcessWork();
    void ScheduleWork(Core::UtcTime now, std::int64_t tick);
    void CompletePoll();
    void CompleteHeartbeat();
    void CompletePushPresence();
    void ReadGameMode(bool force);
    void RedetectDevices();
    // The user asked for fresh readings (menu or panel): a forced poll without rescan, started at once when it can.
    void RequestRefresh();

    // Host notifications: devices came or went (after the debounce), or the system resumed or the
    // session came back. The topology is re-read at the next poll; rescan makes it due at once.
    void RequestDeviceScan(bool rescan);

    // Persistence and settings.
    void SaveState();
    void MaybeSaveGates();
    bool SaveSettings(const TraySettings& settings, bool allowBackup);
    bool UpdateAutostart(bool enable, bool clearApproval);
    bool TryChangeSettings(const TraySettings& next, const std::optional<std::string>& removeDeviceId = std::nullopt);
    void ChangeSettings(const TraySettings& next) { (void)TryChangeSettings(next); }

    // Shut-down, the steps the application's exit takes in its own order. Once exiting, no poll,
    // heartbeat or push listener starts and the work loop does nothing more.
    bool Exiting() const noexcept { return exiting_; }
    void SetExiting() noexcept { exiting_ = true; }
    // Cancels the push listeners, the poll and the heartbeat, in that order.
    void CancelWork();
    // Cancels the application's own token, under which the diagnostic export runs.
    void CancelApplication();
    std::stop_token ApplicationToken() const { return appCancel_->get_token(); }
    // Saves the state when the model holds what no successful write carried.
    void SaveUnsavedState();
    // The background work the exit waits for; a completed task where none runs.
    struct WorkTasks {
        BackgroundTask Poll = BackgroundTask::Completed();
        BackgroundTask Heartbeat = BackgroundTask::Completed();
        BackgroundTask Push = BackgroundTask::Completed();
        BackgroundTask StateWriter = BackgroundTask::Completed();
    };
    WorkTasks Tasks() const;
    const DiagnosticGameState& GameState() const noexcept { return gameState_; }
    bool GameModeActive() const noexcept { return gameState_.Active(); }
    // A game or a full-screen window stands in front of the taskbar strip (held like game mode).
    bool StrippedByGame() const noexcept { return strippedByGame_; }
    const PollSchedule& Schedule() const noexcept { return schedule_; }
    const std::optional<std::string>& PanelStatusText() const noexcept { return panelStatusText_; }
    void SetPanelStatusText(std::optional<std::string> text) { panelStatusText_ = std::move(text); }
    const StateWriter& Writer() const noexcept { return writer_; }

private:
    struct PollItem {
        std::optional<PollResult> Result{};
        std::vector<Core::Adapters::DetectedDevice> PushTargets{};
        bool Targeted = false;
    };
    // Written by background work, drained on the UI thread.
    struct Inbox {
        std::mutex Mutex;
        std::deque<PollItem> Polls;
        std::deque<std::vector<Core::PresenceUpdate>> Heartbeats;
        std::deque<Core::PresenceUpdate> Pushed;
    };
    using CancelSource = std::shared_ptr<std::stop_source>;

    bool InputWakeEligible() const;
    void StartPoll(std::int64_t tick);
    void StartHeartbeat(std::int64_t tick, const std::optional<IdSet>& ids, bool inputWake);
    void StartPushListeners(std::vector<Core::Adapters::DetectedDevice> targets);
    void StopPushListeners();
    bool PushTargetMatches(const IdSet& ids) const;
    void ApplyPresence(const std::vector<Core::PresenceUpdate>& updates, bool& anything);
    void FlushPendingRedetect();
    void ExecuteRedetect();
    void CancelPoll();
    const TraySettings& Settings() const { return table_->Settings(); }
    void LogLine(const std::string& message) const { log_(message, nullptr); }

    std::shared_ptr<IDeviceTable> table_;
    std::shared_ptr<IDevicePoller> poller_;
    std::shared_ptr<IStateFiles> files_;
    std::shared_ptr<ITrayEvents> events_;
    std::shared_ptr<Core::Adapters::SafetyGateStore> gates_;
    ITrayHost* host_;
    const Core::IClock* clock_;
    TrayLogSink log_;

    PollSchedule schedule_;
    GameModeStabilizer stabilizer_{};
    DiagnosticGameState gameState_{};
    bool strippedByGame_ = false;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    StateWriter writer_;

    CancelSource appCancel_ = std::make_shared<std::stop_source>();
    CancelSource pollCancel_{}, heartbeatCancel_{}, pushCancel_{};
    BackgroundTask pollTask_ = BackgroundTask::Completed();
    BackgroundTask heartbeatTask_ = BackgroundTask::Completed();
    BackgroundTask pushTask_ = BackgroundTask::Completed();
    std::vector<Core::Adapters::DetectedDevice> pushTargets_{};
    bool hasHeartbeatDevices_ = false;
    bool inputWakeEligible_ = false;
    bool pollStartedInGame_ = false;
    bool repollAfterCancel_ = false;
    bool redetectPending_ = false;
    bool exiting_ = false;
    bool stateSubmitted_ = false;  // a snapshot was handed to the writer during this run
    std::optional<std::string> panelStatusText_{};
};

}  // namespace Tovra::Tray
