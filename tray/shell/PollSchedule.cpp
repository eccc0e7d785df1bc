/*
 * Turns poll requests and past start times into due ticks, and decides which work may start.
 * Request, RequestTargeted and RequestScan only set flags; Due, HeartbeatDue and TryStartTargeted
 * read them; Start, StartHeartbeat and the Ended calls flip the running flags and consume
 * requests. Busy makes every due answer none while a poll or heartbeat runs. A separate detector
 * on the host's last-input tick decides input wakes, with a cooldown that grows per wake.
 */
#include "tray/shell/PollSchedule.h"

#include <algorithm>
#include <cctype>

namespace Tovra::Tray {
namespace {
bool IsBlank(const std::string& text) {
    // An empty string counts as blank too, since all_of holds on an empty range.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
}  // namespace

void PollSchedule::Request(bool force, bool rescan) {
    if (rescan) {
        rescanRequested_ = true;
        deviceScanNeeded_ = true;
    } else if (running_ && !targetedRunning_) {
        return;  // the full poll that runs now serves this request
    }
    requested_ = true;
    // Force sticks until Start clears it: a plain request after a forced one does not downgrade
    // it.
    forced_ |= force;
    targeted_.reset();
}

void PollSchedule::RequestScan(bool rescan) {
    requested_ = true;
    deviceScanNeeded_ = true;
    if (rescan) rescanRequested_ = true;
    targeted_.reset();
}

void PollSchedule::RequestTargeted(const std::vector<std::string>& ids) {
    // Targeted ids are collected only while no full poll is pending or running, since that poll
    // reads them anyway. The set is created with the first non-blank id, so all-blank input leaves
    // HasTargeted false.
    if ((running_ && !targetedRunning_) || requested_ || forced_ || rescanRequested_) return;
    for (const auto& id : ids) {
        if (IsBlank(id)) continue;
        if (!targeted_) targeted_.emplace();
        targeted_->Add(id);
    }
}

std::optional<std::int64_t> PollSchedule::Due(const TraySettings& settings, std::int64_t now,
                                              bool gameMode) const {
    if (Busy()) return std::nullopt;
    // Forced and rescan requests are due at once, in game mode or not.
    if (forced_ || rescanRequested_) return now;
    // In game mode plain requests and targeted ids wait: only the slow game-mode cadence reads.
    if (gameMode) return lastPollStart_.value_or(createdAt_) + std::int64_t{settings.GamePollSeconds} * 1000;
    if (requested_) return now;
    if (HasTargeted()) return now;
    // Before the first poll a normal-mode poll is due at once; in game mode the cadence counts
    // from creation, e.g. created at 1000 with GamePollSeconds 300 gives 301000.
    if (!lastPollStart_) return now;
    return *lastPollStart_ + std::int64_t{settings.PollSeconds} * 1000;
}

std::optional<std::int64_t> PollSchedule::HeartbeatDue(std::int64_t, bool gameMode, bool hasHeartbeatDevices) const {
    if (Busy() || !hasHeartbeatDevices || !lastPollStart_) return std::nullopt;
    // The later of the last full poll and the last timed heartbeat is the base; input wakes do not
    // move it. Heartbeats follow 8000 ms later, or 30000 ms in game mode.
    const std::int64_t last = std::max(*lastPollStart_, lastPresenceCheck_.value_or(*lastPollStart_));
    return last + (gameMode ? 30000 : 8000);
}

std::optional<IdSet> PollSchedule::TryStartTargeted(const TraySettings& settings, std::int64_t now, bool gameMode) {
    if (Busy() || gameMode || forced_ || rescanRequested_ || requested_ || !lastPollStart_ || !HasTargeted()) {
        return std::nullopt;
    }
    // The full poll is due anyway: it reads these devices too.
    if (now >= *lastPollStart_ + std::int64_t{settings.PollSeconds} * 1000) return std::nullopt;
    targetedRunning_ = running_ = true;
    runningIsForced_ = false;
    auto ids = std::move(*targeted_);
    targeted_.reset();
    return ids;
}

bool PollSchedule::Start(std::int64_t now, bool gameMode) {
    targetedRunning_ = false;
    running_ = true;
    runningIsForced_ = forced_;
    // A full poll also counts as a presence check, which pushes the next heartbeat back.
    lastPollStart_ = lastPresenceCheck_ = now;
    const bool scan = deviceScanNeeded_;
    // A plain request made during game mode survives the scheduled game-mode poll and runs when
    // game mode ends.
    if (!(gameMode && !forced_ && !rescanRequested_)) requested_ = false;
    rescanRequested_ = deviceScanNeeded_ = false;
    targeted_.reset();
    forced_ = false;
    return scan;
}

void PollSchedule::StartHeartbeat(std::int64_t now, bool inputWake) {
    heartbeatRunning_ = true;
    if (inputWake) {
        lastInputWake_ = now;
        ++inputWakeCount_;
    } else {
        lastPresenceCheck_ = now;
    }
}

void PollSchedule::SyncLastInputTick(std::optional<std::uint32_t> tick) {
    if (tick) lastInputTick_ = tick;
    inputWakeCount_ = 0;
}

std::int64_t PollSchedule::InputWakeCooldown() const noexcept {
    // Doubles per wake since the last sync: count 0 or 1 gives 2000 ms, 3 gives 8000, and 5 gives
    // 32000, capped to 30000.
    const int shift = std::clamp(inputWakeCount_ - 1, 0, 8);
    return std::min<std::int64_t>(std::int64_t{2000} << shift, 30000);
}

std::int64_t PollSchedule::InputCheckDelayMs(std::int64_t now) const noexcept {
    // Never below 500 ms; with no wake yet the sum is far negative and the floor applies.
    return std::max<std::int64_t>(lastInputWake_ + InputWakeCooldown() - now, 500);
}

bool PollSchedule::ShouldWakeHeartbeatOnInput(std::optional<std::uint32_t> lastInputTick, std::int64_t now,
                                              bool enabled, bool gameMode) {
    if (!lastInputTick) return false;
    const bool changed = lastInputTick_.has_value() && *lastInputTick_ != *lastInputTick;
    if (!enabled || gameMode || !changed) {
        lastInputTick_ = lastInputTick;  // the first observation only arms the detector
        return false;
    }
    // Not stored: the input still counts once the running work or the cooldown has passed.
    if (Busy()) return false;
    if (now - lastInputWake_ < InputWakeCooldown()) return false;
    lastInputTick_ = lastInputTick;
    return true;
}

}  // namespace Tovra::Tray
