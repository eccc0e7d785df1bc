#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

// The masking rule of the extended peripherals' replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The rule of the endpoint's model.
std::vector<std::uint8_t> ExtendedPeripheralReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
