/*
 * Copies the counters and sets their uptime to now minus processStart, clamped at zero.
 */
#include "tray/shell/ProcessMetrics.h"

#include <algorithm>

namespace Tovra::Tray {

Core::Diagnostics::DiagnosticProcessMetrics WithUptime(Core::Diagnostics::DiagnosticProcessMetrics counters,
                                                       Core::UtcTime now, Core::UtcTime processStart) {
    counters.Uptime = std::max(Core::Ticks::zero(), now - processStart);
    return counters;
}

}  // namespace Tovra::Tray
