#pragma once
#include <optional>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/diagnostics/DiagnosticContext.h"

// Text forms of the device histories the tray model hands to the diagnostic report (the records
// themselves live with the report's context).
namespace Tovra::Core::Diagnostics {

std::string ToString(const DiagnosticReadingSample& value);
std::string ToString(const DiagnosticDeviceHistory& value);

}  // namespace Tovra::Core::Diagnostics
