#include "tray/shell/ProcessMetrics.h"

#include <algorithm>

namespace Tovra::Tray {

Core::Diagnostics::DiagnosticProcessMetrics MakeProcessMetrics(const ProcessCounters& c, Core::UtcTime now,
                                                               Core::UtcTime processStart) {
    return {.PrivateMemoryBytes = c.PrivateBytes, .WorkingSetBytes = c.WorkingSetBytes, .HandleCount = c.Handles,
            .GdiObjects = c.GdiObjects, .UserObjects = c.UserObjects, .TotalCpuTime = c.CpuTime,
            .Uptime = std::max(Core::Ticks::zero(), now - processStart)};
}

}  // namespace Tovra::Tray
