#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "core/adapters/DetectedDevice.h"
#include "core/adapters/SafetyGateStore.h"
#include "tray/base/HostProtocol.h"
#include "tray/model/TrayModel.h"
#include "tray/records/DiagnosticGameState.h"
#include "tray/records/TraySettings.h"
#include "tray/records/TrayState.h"
#include "tray/shell/PollResult.h"
#include "tray/shell/PollSchedule.h"

// The seams between the application's device-work logic (TrayCore) and what it drives: the device
// table, the poller, the data folder, the event log and the host window. The product wires them
// to the real components; tests put fakes in their place.
namespace Tovra::Tray {

// The in-memory device table (the tray model). UI thread only.
class IDeviceTable {
public:
    virtual ~IDeviceTable() = default;
    virtual const TraySettings& Settings() const = 0;
    virtual void ApplySettings(const TraySettings& settings, Core::UtcTime now) = 0;
    virtual bool RemoveOffline(std::string_view deviceId) = 0;
    virtual bool ApplyReadings(const std::vector<Core::BatteryReading>& readings, bool scanFailed, Core::UtcTime now,
                               int unknownReceivers, const std::optional<IdSet>& liveTargets, bool mergeCables,
                               bool complete, const std::optional<IdSet>& incompleteReceivers) = 0;
    // The scan-failed flag and unknown-receiver count of the last full poll; a targeted poll
    // hands them back unchanged.
    virtual bool ScanFailed() const = 0;
    virtual int UnknownReceivers() const = 0;
    virtual PresenceApplyResult ApplyPresenceDetailed(const std::vector<Core::PresenceUpdate>& updates,
                                                  Core::UtcTime now) = 0;
    virtual bool ExpireReadings(Core::UtcTime now, bool gameMode) = 0;
    virtual bool AdvanceSleepTimeouts(Core::UtcTime now) = 0;
    virtual bool HasAsleepDevices() const = 0;
    virtual bool HasAsleepLogitechOrBluetoothDevices() const = 0;
    virtual IdSet AsleepDeviceIds() const = 0;
    virtual std::optional<Core::UtcTime> NextSleepTimeout(Core::UtcTime now) const = 0;
    // The state to save, with the given blocked collections.
    virtual TrayState Snapshot(const Core::Adapters::SafetyGateSnapshot& blocked) = 0;
    // Grows with every run-time observation that learnt something; snapshots do not reset it.
    virtual std::uint64_t LearningVersion() const = 0;
};

// The device reads (the poll runner). Thread-safe for one operation at a time plus
// InvalidateTopology from the UI thread. Shared with the tasks that call it.
class IDevicePoller {
public:
    virtual ~IDevicePoller() = default;
    virtual std::pair<PollResult, std::vector<Core::Adapters::DetectedDevice>> Run(bool force, bool includeBluetooth,
                                                                                   std::stop_token stop) = 0;
    virtual PollResult RunTargeted(const IdSet& deviceIds, bool includeBluetooth, std::stop_token stop) = 0;
    virtual std::vector<Core::PresenceUpdate> RunHeartbeat(std::stop_token stop, const std::optional<IdSet>& wakeIds,
                                                           bool includeBluetooth) = 0;
    // Blocks while the receiver pushes events (callback on the listener's thread).
    virtual void ListenPush(const Core::Adapters::DetectedDevice& target,
                            const std::function<void(const Core::PresenceUpdate&)>& callback,
                            std::stop_token stop) = 0;
    virtual void InvalidateTopology() = 0;
    // Before a forced poll: the Bluetooth scan throttle and the adapters' caches start afresh.
    virtual void ResetForForcedPoll() = 0;
};

// The data folder's files. SaveState runs on the state writer's thread.
class IStateFiles {
public:
    virtual ~IStateFiles() = default;
    // Throws an I/O error when the file cannot be written.
    virtual void SaveState(const TrayState& state) = 0;
    // Throws an I/O error when the settings cannot be written (or may not be overwritten).
    virtual void SaveSettings(const TraySettings& settings, bool allowBackup) = 0;
};

// The de-duplicating event log (tray event tracker).
class ITrayEvents {
public:
    virtual ~ITrayEvents() = default;
    virtual void LogGameMode(const DiagnosticGameState& state) = 0;
    virtual void RecordReadFailure(Core::ReadIssue issue, std::int64_t tick) = 0;
    virtual void FlushReadFailuresIfDue(std::int64_t tick, bool force) = 0;
    virtual void ResetSafetyGateLog() = 0;
    // The receiver changes and unclaimed collections of a full poll's scan.
    virtual void LogScanFindings(const PollResult& result) = 0;
};

// What the desktop says about game mode right now.
struct DesktopGameReading {
    DiagnosticGameState Raw{};
    bool Covering = false;  // a game or a full-monitor window of another program covers the strip
    bool operator==(const DesktopGameReading&) const = default;
};

// The host window side. UI thread only, except the poster, which background work calls.
class ITrayHost {
public:
    using MessagePoster = std::function<bool(HostMessage message)>;

    virtual ~ITrayHost() = default;
    virtual void ArmTimer(HostTimer timer, std::uint32_t milliseconds) = 0;
    virtual void KillTimer(HostTimer timer) = 0;
    // Posts to the host window; safe from any thread and after the window is gone (then false).
    virtual MessagePoster Poster() = 0;
    virtual DesktopGameReading ReadGameMode(const TraySettings& settings) = 0;
    virtual std::optional<std::uint32_t> LastInputTick() = 0;
    // Throws on failure; AutostartError for the failures the settings change reports.
    virtual void SetAutostart(bool enable, bool clearApproval) = 0;
    virtual void SetForegroundTracking() = 0;

    // The windows' side of the host: the tray icons, panel, hover card, banner and taskbar strip.
    // A host without windows has nothing to redraw.
    virtual void RefreshIcon() {}
    virtual void RenderWindows(bool /*force*/) {}
    virtual void OnGameModeEntered() {}
    // Game mode is on (read again): nothing automatic may stay over the game.
    virtual void OnGameModeActive() {}
    // The automatic-update setting was switched; the settings are already applied.
    virtual void OnAutoUpdateChanged(bool /*enabled*/) {}
    // The windows' own timed work after the device work: re-renders, notices, the first-use guide.
    virtual void ProcessWindowWork(Core::UtcTime /*now*/, bool /*gameMode*/, bool /*pollRunning*/) {}
    // The earliest time that work wants the work timer.
    virtual std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime /*now*/, bool /*gameMode*/,
                                                        bool /*pollRunning*/) {
        return std::nullopt;
    }
};

// The application log: one line, or a line describing a failure. Safe from any thread and for
// the whole life of the process (background work that outlives the application still logs).
using TrayLogSink = std::function<void(const std::string& message, const std::exception_ptr& error)>;

// A failure of the autostart entry that a settings change reports as "设置保存失败" (access
// denied, I/O, security); anything else propagates.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tovra::Tray
