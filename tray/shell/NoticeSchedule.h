#pragma once
#include <chrono>
#include <optional>

#include "core/Time.h"

namespace Tovra::Tray {

// When the work loop opens the first-use guide or a reminder notice by itself, and when it tries
// again after one could not be shown. UI thread only.
class NoticeSchedule {
public:
    static constexpr std::chrono::seconds RetryDelay{ 60 };
    // In game mode a due notice is looked at again this often, and never shown.
    static constexpr std::chrono::seconds GameRecheck{ 10 };

    struct Facts {
        bool GameMode = false;
        bool MenuOpen = false;
        bool PanelOpen = false;
        bool PollRunning = false;
        bool ShouldShowWelcome = false;
    };
    enum class Step { None, ShowWelcome, LookForReminder };

    // What the work loop opens now: the guide when it is wanted and not held back by a retry,
    // else (no poll running, no retry pending) a ready reminder; nothing over a game, the menu or a panel.
    Step Next(const Facts& facts, Core::UtcTime now) const;
    // The earliest time the loop must run again for a notice; nextReminder: the model's next one.
    std::optional<Core::UtcTime> NextTime(const Facts& facts, Core::UtcTime now,
                                          std::optional<Core::UtcTime> nextReminder) const;

    void ReminderFailed(Core::UtcTime now) { reminderRetry_ = now + RetryDelay; }
    void ReminderHandled() noexcept { reminderRetry_.reset(); }
    void WelcomeFailed(Core::UtcTime now) { welcomeRetry_ = now + RetryDelay; }
    std::optional<Core::UtcTime> ReminderRetry() const noexcept { return reminderRetry_; }
    std::optional<Core::UtcTime> WelcomeRetry() const noexcept { return welcomeRetry_; }

private:
    std::optional<Core::UtcTime> reminderRetry_{};
    std::optional<Core::UtcTime> welcomeRetry_{};
};

}  // namespace Tovra::Tray
