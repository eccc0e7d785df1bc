#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

// The masking rule of the SteelSeries adapter's replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The model's decoders decide which bytes survive.
std::vector<std::uint8_t> SteelSeriesReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
