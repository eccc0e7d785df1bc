/*
 * Waits on each named task in turn against one deadline fixed at the start, and collects the names
 * of those not done in time.
 */
#include "tray/shell/ShutdownWaits.h"

#include <algorithm>

namespace Tovra::Tray {

std::vector<std::string> WaitWithinBudget(const std::vector<NamedWait>& waits, std::int64_t budgetMs,
                                          const Core::IClock& clock, const std::function<void(const std::string&)>& log,
                                          const ShutdownWaiter& wait) {
    std::vector<std::string> abandoned;
    const std::int64_t deadline = clock.TickMs() + budgetMs;
    for (const auto& named : waits) {
        // Later tasks get only what earlier ones left; past the deadline each gets a zero wait,
        // which still counts a task already finished.
        const std::chrono::milliseconds left{std::max<std::int64_t>(deadline - clock.TickMs(), 0)};
        if (wait ? wait(named, left) : named.Task.WaitFor(left)) continue;
        abandoned.push_back(named.Name);
        if (log) log("退出等待" + named.Name + "超时，已直接退出");
    }
    return abandoned;
}

}  // namespace Tovra::Tray
