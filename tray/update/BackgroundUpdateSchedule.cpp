/*
 * Holds a single due time: starts are refused before it, pushed back by PostponeMs in game mode or
 * while busy, and a started check holds ProvisionalMs until Succeeded or Failed reschedules;
 * Enabled only brings it earlier.
 */
#include "tray/update/BackgroundUpdateSchedule.h"

#include <algorithm>

namespace Tovra::Tray {

std::optional<std::int64_t> BackgroundUpdateSchedule::Delay(std::int64_t now, bool enabled, bool installed) const {
    if (!enabled || !installed) return std::nullopt;
    return std::max<std::int64_t>(due_ - now, 0);
}

bool BackgroundUpdateSchedule::TryStart(std::int64_t now, bool enabled, bool installed, bool gameMode, bool busy) {
    if (!enabled || !installed || now < due_) return false;
    if (gameMode || busy) {
        due_ = now + PostponeMs;
        return false;
    }
    due_ = now + ProvisionalMs;
    return true;
}

void BackgroundUpdateSchedule::Enabled(std::int64_t now) { due_ = std::min(due_, now + EnabledWithinMs); }

}  // namespace Tovra::Tray
