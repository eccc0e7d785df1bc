#pragma once
#include "core/Time.h"
#include "core/diagnostics/DiagnosticContext.h"

namespace Tovra::Tray {

// The process's counters with the uptime since processStart filled in: never negative, even when
// the clock was set back meanwhile.
Core::Diagnostics::DiagnosticProcessMetrics WithUptime(Core::Diagnostics::DiagnosticProcessMetrics counters,
                                                       Core::UtcTime now, Core::UtcTime processStart);

}  // namespace Tovra::Tray
