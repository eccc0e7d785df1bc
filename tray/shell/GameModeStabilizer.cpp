/*
 * Keeps the game-mode state and the covered flag set for HoldMs after their evidence ends, and
 * tells the caller when to call Update again. Each call feeds fresh readings. Two independent
 * holds run, and the result reports the shorter remaining time.
 */
#include "tray/shell/GameModeStabilizer.h"

#include <algorithm>

namespace Tovra::Tray {
namespace {
// Starts or continues a hold; returns the time left, or none when it has run out. A clock that
// went backwards restarts the hold rather than ending it early.
std::optional<std::uint32_t> Hold(std::optional<std::int64_t>& since, std::int64_t now) {
    // If since is 1000 and now is 1250, 150 ms are left. At 1400 the hold ends, and since is
    // cleared for the next exit.
    if (!since || now < *since) since = now;
    const std::int64_t elapsed = now - *since;
    if (elapsed >= GameModeStabilizer::HoldMs) {
        since.reset();
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(GameModeStabilizer::HoldMs - elapsed);
}
}  // namespace

GameModeStabilizer::Result GameModeStabilizer::Update(const DiagnosticGameState& raw, bool covering, bool stripMode,
                                                      std::int64_t now, bool force) {
    Result result;
    // Entering or staying in game mode, or moving between inactive states, takes effect at once
    // and cancels any leaving hold.
    if (raw.Active() || !stable_.Active()) {
        stable_ = raw;
        leavingSince_.reset();
    } else if (force) {
        stable_ = raw;
        leavingSince_.reset();
    } else if (const auto left = Hold(leavingSince_, now)) {
        result.Pending = true;
        result.RemainingMs = *left;
    } else {
        stable_ = raw;
    }

    if (!stripMode) {
        covered_ = false;
        uncoveringSince_.reset();
    } else if (covering) {
        covered_ = true;
        uncoveringSince_.reset();
    } else if (!covered_) {
        uncoveringSince_.reset();
    } else if (force) {
        covered_ = false;
        uncoveringSince_.reset();
    } else if (const auto left = Hold(uncoveringSince_, now)) {
        result.RemainingMs = result.Pending ? std::min(result.RemainingMs, *left) : *left;
        result.Pending = true;
    } else {
        covered_ = false;
    }

    result.State = stable_;
    // Outside strip mode this is never covered. Inside it, game mode covers even without covering
    // evidence.
    result.Covered = stripMode && (stable_.Active() || covered_);
    return result;
}

}  // namespace Tovra::Tray
