#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/model/IdMap.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

// Ticks far in the past: "never happened" without overflowing when an interval is added.
inline constexpr std::int64_t NeverTick = -4611686018427387904LL;

// When a full poll, a targeted poll, a heartbeat or an input-woken heartbeat is due, and which of
// them may start now. All times are monotonic milliseconds. UI thread only.
//
// A full poll and a heartbeat never run together, and a targeted poll starts only when nothing
// else runs: every "due" answer is none while any of them runs.
class PollSchedule {
public:
    explicit PollSchedule(std::int64_t createdAt) : createdAt_(createdAt) {}

    bool Running() const noexcept { return running_; }
    bool TargetedRunning() const noexcept { return targetedRunning_; }
    bool HeartbeatRunning() const noexcept { return heartbeatRunning_; }
    bool RunningIsForced() const noexcept { return runningIsForced_; }
    bool DeviceScanNeeded() const noexcept { return deviceScanNeeded_; }
    bool HasTargeted() const noexcept { return targeted_.has_value() && !targeted_->empty(); }

    void Request(bool force, bool rescan);
    void RequestTargeted(const std::vector<std::string>& ids);
    // Device arrival, resume and session changes: the next poll re-enumerates; targeted ids are
    // dropped because the full poll reads them anyway.
    void RequestScan(bool rescan);

    std::optional<std::int64_t> Due(const TraySettings& settings, std::int64_t now, bool gameMode) const;
    std::optional<std::int64_t> HeartbeatDue(std::int64_t now, bool gameMode, bool hasHeartbeatDevices) const;
    std::optional<IdSet> TryStartTargeted(const TraySettings& settings, std::int64_t now, bool gameMode);
    // A full poll starts; true when it must re-enumerate the devices.
    bool Start(std::int64_t now, bool gameMode);
    void StartHeartbeat(std::int64_t now, bool inputWake);
    // A poll result (or its cancellation) or a heartbeat result arrived.
    void PollEnded() noexcept { running_ = targetedRunning_ = false; }
    void HeartbeatEnded() noexcept { heartbeatRunning_ = false; }

    void SyncLastInputTick(std::optional<std::uint32_t> tick);
    std::int64_t InputWakeCooldown() const noexcept;
    std::int64_t InputCheckDelayMs(std::int64_t now) const noexcept;
    bool ShouldWakeHeartbeatOnInput(std::optional<std::uint32_t> lastInputTick, std::int64_t now, bool enabled,
                                    bool gameMode);

private:
    bool Busy() const noexcept { return running_ || heartbeatRunning_; }

    std::optional<IdSet> targeted_{};
    std::int64_t createdAt_ = 0;
    std::int64_t lastInputWake_ = NeverTick;
    int inputWakeCount_ = 0;
    bool requested_ = false;
    bool forced_ = false;
    bool rescanRequested_ = false;
    bool deviceScanNeeded_ = true;
    bool targetedRunning_ = false;
    bool running_ = false;
    bool heartbeatRunning_ = false;
    bool runningIsForced_ = false;
    std::optional<std::int64_t> lastPollStart_{};
    std::optional<std::int64_t> lastPresenceCheck_{};
    std::optional<std::uint32_t> lastInputTick_{};
};

}  // namespace Tovra::Tray
