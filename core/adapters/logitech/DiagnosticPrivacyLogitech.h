#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/adapters/logitech/HidppProtocol.h"

// The masking rules of the Logitech adapters' replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The rule of the Logitech HID++ adapter's exchanges. `features` belongs to one endpoint read: the
// rule fills it from root-feature lookups and reads it to know what a later feature reply carries.
std::vector<std::uint8_t> HidppReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                     Adapters::HidppFeatureMap& features);

// The rule of the Logitech and ASTRO headsets that do not speak HID++ (by the endpoint's product id).
std::vector<std::uint8_t> LogitechHeadsetReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                               std::span<const std::uint8_t> request);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
