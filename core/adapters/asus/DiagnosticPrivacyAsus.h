#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

// The masking rules of the ASUS adapters' replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The rules of the ASUS HID and ASUS OMNI adapters' exchanges: the model's decoders decide which
// bytes survive (the OMNI rule chooses by the endpoint's usage page).
std::vector<std::uint8_t> AsusReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> AsusOmniReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
