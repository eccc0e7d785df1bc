/*
 * DevicePoll reads batteries through an adapter registry and transport, using a cached device
 * topology that is rescanned on demand and a throttled Windows Bluetooth scan. Run does a full
 * poll, RunTargeted reads selected devices, and RunHeartbeat probes presence and wakes
 * push-listening receivers. Every path merges adapter readings with Bluetooth scan results through
 * BluetoothBattery::Merge. Any Disconnected result invalidates the topology so the next call
 * rescans. A cancellation propagates out of each run, while a deadline yields an empty or failed
 * result.
 */
#include "tray/shell/DevicePoll.h"

#include <algorithm>

#include "core/BluetoothBattery.h"
#include "core/Errors.h"
#include "tray/store/FileSystem.h"

namespace Tovra::Tray {

using Core::BatteryReading;
using Core::PresenceUpdate;
using Core::ReadIssue;
using Core::Adapters::DetectedDevice;

namespace {

// Minimum gap between Bluetooth scans made by RunHeartbeat for wake requests, tracked in
// lastWakeBluetoothScan_.
constexpr std::int64_t WakeBluetoothIntervalMs = 15000;

bool IsBluetooth(const DetectedDevice& target) {
    return target.Target.Device.Connection == Core::DeviceConnection::Bluetooth;
}

// Copies the set and looks for an id beginning with "bluetooth:", ignoring case.
bool AnyBluetoothId(const IdSet& ids) {
    const auto all = ids.ToVector();
    return std::any_of(all.begin(), all.end(), [](const std::string& id) {
        return Core::StartsWithIgnoreCase(id, "bluetooth:");
    });
}

bool HasDisconnected(const std::vector<BatteryReading>& readings) {
    return std::any_of(readings.begin(), readings.end(),
                       [](const BatteryReading& r) { return r.Issue == ReadIssue::Disconnected; });
}

// An I/O or access failure of one device: expected, logged plainly, the device reads as IoError.
bool IsDeviceAccessFailure(const std::exception_ptr& error) {
    // Rethrows to classify by type: these three count as ordinary access failures; anything else
    // marks the full poll incomplete in Run.
    try {
        std::rethrow_exception(error);
    } catch (const Core::TransportException&) {
        return true;
    } catch (const FileError&) {
        return true;
    } catch (const std::system_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

DevicePoll::DevicePoll(Parts parts)
    : registry_(std::move(parts.Registry)),
      transport_(std::move(parts.Transport)),
      scanBluetooth_(std::move(parts.ScanBluetooth)),
      clock_(parts.Clock),
      log_(std::move(parts.Log)),
      topology_(registry_, std::move(parts.Scan)) {}

// A reading with no percentage, unknown charging and link state and IoError, stamped now, so a
// failing target still shows up in the results.
BatteryReading DevicePoll::FailureReading(const DetectedDevice& target) const {
    return BatteryReading(target.Target.Device, std::nullopt, false, Core::ChargingState::Unknown,
                          Core::LinkState::Unknown, Core::DateTimeOffset::FromUtc(clock_->UtcNow()), ReadIssue::IoError);
}

std::pair<PollResult, std::vector<DetectedDevice>> DevicePoll::Run(bool force, bool includeBluetooth,
                                                                   std::stop_token stop) {
    try {
        // force makes the topology rescan; snapshot.Scanned reports whether it did.
        const auto snapshot = topology_.GetOrScan(force, stop);
        std::vector<DetectedDevice> targets;
        for (const auto& detected : *snapshot.Detected) {
            // Without includeBluetooth, Bluetooth-connected targets are left out of the reads, the
            // live set, the heartbeat check and the push list.
            if (includeBluetooth || !IsBluetooth(detected)) targets.push_back(detected);
        }

        std::vector<Core::BluetoothDevice> bluetooth;
        bool bluetoothFailed = false;
        const auto tick = clock_->TickMs();
        // A fresh topology scan also bypasses the throttle.
        if (includeBluetooth && bluetoothThrottle_.ShouldScan(tick, force || snapshot.Scanned)) {
            try {
                auto scan = scanBluetooth_(stop);
                // Any warning counts as a failed scan, which the throttle answers by scanning
                // again next poll.
                bluetoothFailed = !scan.Warnings.empty();
                bluetooth = std::move(scan.Devices);
            } catch (const Core::DeadlineExceededError&) {
                bluetoothFailed = true;
                bluetooth.clear();
            }
            // Recorded even on failure; a deadline counts as failed with 0 devices.
            bluetoothThrottle_.Record(tick, static_cast<int>(bluetooth.size()), bluetoothFailed);
        }

        std::vector<BatteryReading> readings;
        IdSet live;
        // live starts with every target's id; targets that report a disconnection are removed
        // below.
        for (const auto& target : targets) live.Add(target.Target.Device.Id);
        std::optional<IdSet> incomplete;
        bool disconnected = false;
        bool complete = true;
        for (const auto& target : targets) {
            // Checked before each target; the cancellation escapes the outer handler, which
            // catches deadlines only.
            if (stop.stop_requested()) throw Core::OperationCanceledError();
            try {
                auto results = registry_->ReadDevices(target, transport_, {}, stop);
                // incomplete stays none unless some multi-device target's batch is incomplete or
                // fails.
                if (target.IsMultiDevice() &&
                    PollResult::IsIncompleteMultiDeviceBatch(results, target.Target.Device.Id)) {
                    if (!incomplete) incomplete.emplace();
                    incomplete->Add(target.Target.Device.Id);
                }
                if (HasDisconnected(results)) {
                    disconnected = true;
                    live.Remove(target.Target.Device.Id);
                }
                readings.insert(readings.end(), results.begin(), results.end());
            } catch (const Core::OperationCanceledError&) {
                throw;
            } catch (...) {
                const auto error = std::current_exception();
                // One adapter's fault costs that target's reading only. An unexpected one also
                // leaves the poll incomplete, so devices it did not read are not taken as gone.
                if (!IsDeviceAccessFailure(error)) complete = false;
                log_("读取设备电量失败", error);
                if (target.IsMultiDevice()) {
                    if (!incomplete) incomplete.emplace();
                    incomplete->Add(target.Target.Device.Id);
                }
                readings.push_back(FailureReading(target));
            }
        }
        // The next GetOrScan then rescans instead of reusing a topology that lost a device.
        if (disconnected) topology_.Invalidate();

        PollResult result;
        result.Readings = Core::BluetoothBattery::Merge(readings, bluetooth, Core::DateTimeOffset::FromUtc(clock_->UtcNow()));
        // bluetoothFailed stays false when the throttle skipped the Bluetooth scan this poll.
        result.ScanFailed = !snapshot.Inventory.Warnings.empty() || bluetoothFailed;
        result.UnknownReceivers = snapshot.UnknownCount;
        result.ReceiverChanges = snapshot.Changes;
        result.Unknowns = snapshot.Unknowns;
        result.HasHeartbeatDevices = std::any_of(targets.begin(), targets.end(), [](const DetectedDevice& d) {
            return d.PresenceKind() == Core::PresenceProbeKind::Heartbeat;
        });
        result.Scanned = snapshot.Scanned;
        result.LiveTargets = std::move(live);
        result.Complete = complete;
        result.IncompleteReceivers = std::move(incomplete);
        // Push-listener targets are handed back so the caller can start ListenPush on them.
        std::vector<DetectedDevice> push;
        for (const auto& target : targets) {
            if (target.PresenceKind() == Core::PresenceProbeKind::PushListener) push.push_back(target);
        }
        return {std::move(result), std::move(push)};
    } catch (const Core::DeadlineExceededError&) {
        // A deadline outside the per-target handlers, such as in the topology scan, gives a poll
        // with no readings or push targets, marked ScanFailed.
        return {PollResult{.ScanFailed = true}, {}};
    }
}

// A multi-device target also matches child ids: receiver "rx1" matches a requested "rx1/2",
// ignoring case in the prefix.
bool DevicePoll::Matches(const DetectedDevice& target, const IdSet& ids) {
    const auto& device = target.Target.Device;
    if (ids.Contains(device.Id)) return true;
    if (target.IsMultiDevice()) {
        const std::string prefix = device.Id + "/";
        const auto all = ids.ToVector();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& id) { return Core::StartsWithIgnoreCase(id, prefix); });
    }
    return device.BluetoothContainerKey && ids.Contains(*device.BluetoothContainerKey);
}

// Merge may add readings for every scanned Bluetooth device; only requested Bluetooth ids or
// container keys are kept, all other readings always pass.
bool DevicePoll::KeepForTargets(const BatteryReading& reading, const IdSet& ids) {
    const auto& device = reading.Device;
    return device.Connection != Core::DeviceConnection::Bluetooth || ids.Contains(device.Id) ||
           (device.BluetoothContainerKey && ids.Contains(*device.BluetoothContainerKey));
}

// Unlike Run, scan warnings are ignored and a deadline gives an empty list.
std::vector<Core::BluetoothDevice> DevicePoll::ScanBluetoothQuietly(std::stop_token stop) const {
    try {
        return scanBluetooth_(stop).Devices;
    } catch (const Core::DeadlineExceededError&) {
        return {};
    }
}

PollResult DevicePoll::RunTargeted(const IdSet& deviceIds, bool includeBluetooth, std::stop_token stop) {
    try {
        // Never forces a rescan; targeted reads use the cached topology.
        const auto snapshot = topology_.GetOrScan(false, stop);
        std::vector<Core::BluetoothDevice> bluetooth;
        // Scans Bluetooth, with no throttle, only when a requested id is a Bluetooth id.
        if (includeBluetooth && AnyBluetoothId(deviceIds)) bluetooth = ScanBluetoothQuietly(stop);
        std::vector<BatteryReading> readings;
        bool disconnected = false;
        // The requested ids become the selection passed to RefreshSleepingLogitech.
        const Core::Adapters::DeviceIdSelection selection = [&] {
            Core::Adapters::DeviceIdSelection ids;
            for (const auto& id : deviceIds.ToVector()) ids.insert(id);
            return ids;
        }();
        for (const auto& target : *snapshot.Detected) {
            if ((!includeBluetooth && IsBluetooth(target)) || !Matches(target, deviceIds)) continue;
            if (stop.stop_requested()) throw Core::OperationCanceledError();
            try {
                // Multi-device push listeners are refreshed for the selected devices; every other
                // target gets a full read with no selection.
                auto results = target.PresenceKind() == Core::PresenceProbeKind::PushListener && target.IsMultiDevice()
                                   ? registry_->RefreshSleepingLogitech(target, transport_, selection, stop)
                                   : registry_->ReadDevices(target, transport_, {}, stop);
                disconnected |= HasDisconnected(results);
                readings.insert(readings.end(), results.begin(), results.end());
            } catch (const Core::OperationCanceledError&) {
                throw;
            } catch (...) {
                // Every failure is logged and yields an IoError reading; unlike Run, nothing marks
                // the result incomplete.
                log_("定向读取设备电量失败", std::current_exception());
                readings.push_back(FailureReading(target));
            }
        }
        if (disconnected) topology_.Invalidate();
        PollResult result;
        for (auto& reading :
             Core::BluetoothBattery::Merge(readings, bluetooth, Core::DateTimeOffset::FromUtc(clock_->UtcNow()))) {
            if (KeepForTargets(reading, deviceIds)) result.Readings.push_back(std::move(reading));
        }
        return result;
    } catch (const Core::DeadlineExceededError&) {
        return PollResult{};
    }
}

// Without wakeIds, only heartbeat targets are probed; with wakeIds, push listeners are refreshed
// and only listed heartbeat targets are probed.
std::vector<PresenceUpdate> DevicePoll::RunHeartbeat(std::stop_token stop, const std::optional<IdSet>& wakeIds,
                                                     bool includeBluetooth) {
    try {
        const auto snapshot = topology_.GetOrScan(false, stop);
        std::vector<PresenceUpdate> updates;
        std::vector<BatteryReading> readings;
        bool disconnected = false;
        Core::Adapters::DeviceIdSelection selection;
        if (wakeIds) {
            for (const auto& id : wakeIds->ToVector()) selection.insert(id);
        }
        for (const auto& target : *snapshot.Detected) {
            if (stop.stop_requested()) throw Core::OperationCanceledError();
            try {
                const auto kind = target.PresenceKind();
                // Push listeners are touched only for wake requests; heartbeat targets are not
                // filtered by includeBluetooth.
                if (kind == Core::PresenceProbeKind::PushListener && wakeIds && (includeBluetooth || !IsBluetooth(target))) {
                    auto results = registry_->RefreshSleepingLogitech(target, transport_, selection, stop);
                    disconnected |= HasDisconnected(results);
                    readings.insert(readings.end(), results.begin(), results.end());
                } else if (kind == Core::PresenceProbeKind::Heartbeat &&
                           (!wakeIds || wakeIds->Contains(target.Target.Device.Id))) {
                    // CheckPresence may answer nothing, which adds no update.
                    if (auto update = registry_->CheckPresence(target, transport_, stop)) {
                        disconnected |= update->Issue == ReadIssue::Disconnected;
                        updates.push_back(std::move(*update));
                    }
                }
            } catch (const Core::OperationCanceledError&) {
                throw;
            } catch (...) {
                // A failing target is only logged and contributes no update.
                log_("在线心跳单台设备查询失败", std::current_exception());
            }
        }
        if (disconnected) topology_.Invalidate();
        if (wakeIds) {
            std::vector<Core::BluetoothDevice> bluetooth;
            const auto tick = clock_->TickMs();
            // Last scan at 10000: tick 20000 skips (10000 < 15000), tick 25000 scans.
            if (includeBluetooth && tick - lastWakeBluetoothScan_.load() >= WakeBluetoothIntervalMs &&
                AnyBluetoothId(*wakeIds)) {
                lastWakeBluetoothScan_.store(tick);
                bluetooth = ScanBluetoothQuietly(stop);
            }
            for (auto& reading :
                 Core::BluetoothBattery::Merge(readings, bluetooth, Core::DateTimeOffset::FromUtc(clock_->UtcNow()))) {
                if (!KeepForTargets(reading, *wakeIds)) continue;
                // Each merged reading becomes an update with an empty ReceiverId, carrying its
                // link, issue and the reading itself.
                PresenceUpdate update{.ReceiverId = "", .DeviceId = reading.Device.Id, .Link = reading.Link,
                                      .Issue = reading.Issue};
                update.Battery = std::move(reading);
                updates.push_back(std::move(update));
            }
        }
        return updates;
    } catch (const Core::DeadlineExceededError&) {
        return {};
    }
}

void DevicePoll::ListenPush(const DetectedDevice& target, const std::function<void(const PresenceUpdate&)>& callback,
                            std::stop_token stop) {
    registry_->ListenPush(target, transport_, callback, stop);
}

void DevicePoll::InvalidateTopology() {
    // Drops the cached topology, the throttle's last scan and the registry's polling caches, so
    // the next poll starts fresh.
    topology_.Invalidate();
    bluetoothThrottle_.Invalidate();
    registry_->ResetPollingCaches();
}

// Keeps the topology snapshot; a rescan is left to the force flag passed to Run.
void DevicePoll::ResetForForcedPoll() {
    bluetoothThrottle_.Invalidate();
    registry_->ResetPollingCaches();
}

}  // namespace Tovra::Tray
