#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/adapters/HidppProtocol.h"

namespace Tovra::Core::Adapters {
class IDeviceAdapter;
}

// What of a device, a text or a reply may appear in the diagnostic report. A reply is copied into
// a zero-filled buffer of its own length and only the bytes the protocol decoder reads are copied
// back, so a recorded transfer shows what the program understood and nothing else (no serial
// numbers, no names, no bytes a decoder ignores).
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The masked copy of `reply`, chosen by the adapter that made the exchange. `features` belongs to
// one endpoint read: the HID++ rule fills it from root-feature lookups and reads it to know what a
// later feature reply carries. Never fails; a foreign, short or unmatched reply gives all zeros.
std::vector<std::uint8_t> HidReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                   std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                   Adapters::HidppFeatureMap& features);

// The rule HidReply applies to the Logitech HID++ adapter's exchanges.
std::vector<std::uint8_t> HidppReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                     Adapters::HidppFeatureMap& features);

// The rule of the receiver families and of the self-reporting mice: the passive-mouse and Rapoo
// adapters keep what their status row reads; every other adapter (and none) is masked by the
// receiver family the collection routes to.
std::vector<std::uint8_t> MouseReceiverReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                             std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
