#pragma once
#include <cstdint>

#include "core/Time.h"
#include "core/diagnostics/DiagnosticContext.h"

namespace Tovra::Tray {

// The process's own counters as Windows reports them.
struct ProcessCounters {
    std::int64_t PrivateBytes = 0;
    std::int64_t WorkingSetBytes = 0;
    int Handles = 0;
    int GdiObjects = 0;
    int UserObjects = 0;
    Core::Ticks CpuTime{};  // kernel plus user time
    bool operator==(const ProcessCounters&) const = default;
};

// The diagnostic metrics: the counters and the uptime since processStart (never negative, even
// when the clock was set back meanwhile).
Core::Diagnostics::DiagnosticProcessMetrics MakeProcessMetrics(const ProcessCounters& counters, Core::UtcTime now,
                                                               Core::UtcTime processStart);

}  // namespace Tovra::Tray
