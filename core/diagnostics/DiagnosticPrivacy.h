#pragma once
#include <cstdint>
#include <optional>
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

// The rules HidReply applies to the SteelSeries, ASUS HID and ASUS OMNI adapters' exchanges: the
// model's decoders decide which bytes survive (the OMNI rule chooses by the endpoint's usage page).
std::vector<std::uint8_t> SteelSeriesReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> AsusReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> AsusOmniReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
// The rules of the Razer feature-report and headset adapters; nullopt for any other adapter.
std::optional<std::vector<std::uint8_t>> RazerReply(const Adapters::IDeviceAdapter* adapter,
                                                    const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                                    std::span<const std::uint8_t> request);

// The Sony INZONE receiver's serial replies of one read, concatenated: every well-formed event
// frame keeps its header (a battery answer all of it) with a recomputed checksum; every other
// byte becomes zero. The result has the stream's length.
std::vector<std::uint8_t> SerialReplies(std::span<const std::uint8_t> stream);
// The rules HidReply applies to the HyperX and Corsair adapters' exchanges: the leading bytes the
// model's decoders read, when one of them takes the reply; all zeros otherwise.
std::vector<std::uint8_t> HyperXReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> CorsairReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
// The rule of the receiver families and of the self-reporting mice: the passive-mouse and Rapoo
// adapters keep what their status row reads; every other adapter (and none) is masked by the
// receiver family the collection routes to.
std::vector<std::uint8_t> MouseReceiverReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                             std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
