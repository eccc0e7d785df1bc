#include "tray/shell/ShutdownWaits.h"

#include <algorithm>

namespace Tovra::Tray {

std::vector<std::string> WaitWithinBudget(const std::vector<NamedWait>& waits, std::int64_t budgetMs,
                                          const Core::IClock& clock, const std::function<void(const std::string&)>& log) {
    std::vector<std::string> abandoned;
    const std::int64_t deadline = clock.TickMs() + budgetMs;
    for (const auto& wait : waits) {
        const std::int64_t left = std::max<std::int64_t>(deadline - clock.TickMs(), 0);
        if (wait.Task.WaitFor(std::chrono::milliseconds(left))) continue;
        abandoned.push_back(wait.Name);
        if (log) log("退出等待" + wait.Name + "超时，已直接退出");
    }
    return abandoned;
}

}  // namespace Tovra::Tray
