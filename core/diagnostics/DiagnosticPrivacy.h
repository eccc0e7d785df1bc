#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The secret of one report: product strings are masked with a hash keyed by it, so one product
// gets one mask inside a report and unrelated masks across reports.
using ReportKey = std::array<std::uint8_t, 16>;

// A fresh key from the platform's cryptographic random source.
ReportKey NewReportKey();

// "-" for an absent or empty product; a public product name unchanged; anything else
// "[已遮蔽 " + the first 6 bytes of HMAC-SHA-256(key, UTF-8 of the product) in upper-case hex + "]".
// The product is hashed exactly as given (not trimmed).
std::string Product(const std::optional<std::string>& product, std::span<const std::uint8_t> key);

// The public prefix of a USB hardware id ("USB\VID_046D&PID_C539&MI_02", upper case): the
// instance or serial part is cut off. nullopt for an id of any other bus.
std::optional<std::string> UsbId(std::string_view hardwareId);

// The maker's name for a USB vendor id; "未知" for an unlisted or absent id.
std::string KnownVendorName(std::optional<std::uint16_t> vendorId);

// One line describing a HID reply that no masking rule explained, made of public structural
// bytes only (lengths, report ids, command and status bytes, whether a checksum holds).
std::string SummarizeUnrecognizedHidReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                          std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request);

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

// The rules HidReply applies to the split Compx, MCHOSE and extended-peripheral adapters'
// exchanges (the MCHOSE mouse rule needs the request, which names the report).
std::vector<std::uint8_t> SplitCompxReply(std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> MchoseMouseReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request);
std::vector<std::uint8_t> MchoseKbReply(std::span<const std::uint8_t> reply);
std::vector<std::uint8_t> ExtendedPeripheralReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply);
// The rule of the Logitech and ASTRO headsets that do not speak HID++ (by the endpoint's product id).
std::vector<std::uint8_t> LogitechHeadsetReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply,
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
// receiver family the collection routes to, a Finalmouse receiver by its ULX answers.
std::vector<std::uint8_t> MouseReceiverReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                             std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
