#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Time.h"
#include "tray/base/BackgroundTask.h"

namespace Tovra::Tray {

struct NamedWait {
    std::string Name{};  // as logged: "轮询", "状态写盘", ...
    BackgroundTask Task = BackgroundTask::Completed();
};

// Waits for one task at most the given time; true when it has completed. Tests put a waiter that
// moves a fake clock in place of the real wait.
using ShutdownWaiter = std::function<bool(const NamedWait& wait, std::chrono::milliseconds limit)>;

// Waits for the given tasks, in order, each only for what is left of one shared budget (never
// less than nothing). A task still running when its turn's time runs out is logged ("退出等待" +
// name + "超时，已直接退出") and abandoned: nothing joins it, the process leaves through its exit.
// Returns the names of the abandoned tasks. wait: none waits on the task itself.
std::vector<std::string> WaitWithinBudget(const std::vector<NamedWait>& waits, std::int64_t budgetMs,
                                          const Core::IClock& clock, const std::function<void(const std::string&)>& log,
                                          const ShutdownWaiter& wait = {});

}  // namespace Tovra::Tray
