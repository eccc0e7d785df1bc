#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

namespace Tovra::Core::Adapters {
class IDeviceAdapter;
}

// The masking rule of the receiver families' and self-reporting mice's replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The passive-mouse and Rapoo adapters keep what their status row reads; every other adapter (and
// none) is masked by the receiver family the collection routes to, a Finalmouse receiver by its
// ULX answers.
std::vector<std::uint8_t> MouseReceiverReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                             std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
