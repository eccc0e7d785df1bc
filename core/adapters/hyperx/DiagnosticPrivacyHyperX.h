#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

// The masking rule of the HyperX adapter's replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The leading bytes the model's decoders read, when one of them takes the reply; all zeros otherwise.
std::vector<std::uint8_t> HyperXReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
