#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

namespace Tovra::Core::Adapters {
class IDeviceAdapter;
}

// The masking rules of the Razer adapters' replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The rules of the Razer feature-report and headset adapters; nullopt for any other adapter.
std::optional<std::vector<std::uint8_t>> RazerReply(const Adapters::IDeviceAdapter* adapter,
                                                    const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                                    std::span<const std::uint8_t> request);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
