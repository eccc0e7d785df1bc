/*
 * Decides which notice step to take now, and when to check next, from the shell's facts and the
 * welcome and reminder retry times. Next picks the step. NextTime gives the earliest time a pass
 * is needed, or none.
 */
#include "tray/shell/NoticeSchedule.h"

#include <algorithm>

namespace Tovra::Tray {

NoticeSchedule::Step NoticeSchedule::Next(const Facts& facts, Core::UtcTime now) const {
    // Game mode, an open menu or an open panel suppresses every notice. The welcome comes before
    // reminders.
    if (facts.GameMode || facts.MenuOpen || facts.PanelOpen) return Step::None;
    if (facts.ShouldShowWelcome && (!welcomeRetry_ || *welcomeRetry_ <= now)) return Step::ShowWelcome;
    if (!facts.PollRunning && (!reminderRetry_ || *reminderRetry_ <= now)) return Step::LookForReminder;
    return Step::None;
}

std::optional<Core::UtcTime> NoticeSchedule::NextTime(const Facts& facts, Core::UtcTime now,
                                                      std::optional<Core::UtcTime> nextReminder) const {
    // With a menu or panel open, nothing is scheduled.
    if (facts.MenuOpen || facts.PanelOpen) return std::nullopt;
    std::optional<Core::UtcTime> earliest;
    auto consider = [&](Core::UtcTime t) { earliest = earliest ? std::min(*earliest, t) : t; };
    if (nextReminder && !facts.PollRunning) {
        if (facts.GameMode) {
            const Core::UtcTime recheck = now + GameRecheck;
            // In game mode the schedule rechecks after GameRecheck, or sooner if the reminder
            // falls before that.
            consider(*nextReminder > now ? std::min(*nextReminder, recheck) : recheck);
        } else {
            // A notice that failed waits for its retry rather than being tried on every pass.
            consider(reminderRetry_ && *reminderRetry_ > *nextReminder ? *reminderRetry_ : *nextReminder);
        }
    }
    if (facts.ShouldShowWelcome) {
        // A welcome with no pending retry is due now.
        consider(facts.GameMode ? now + GameRecheck : welcomeRetry_.value_or(now));
    }
    return earliest;
}

}  // namespace Tovra::Tray
