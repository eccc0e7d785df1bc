#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeviceRecords.h"
// Each maker's masking rules live in its own folder; HidReply below chooses among them.
#include "core/adapters/asus/DiagnosticPrivacyAsus.h"
#include "core/adapters/corsair/DiagnosticPrivacyCorsair.h"
#include "core/adapters/extended/DiagnosticPrivacyExtended.h"
#include "core/adapters/hyperx/DiagnosticPrivacyHyperX.h"
#include "core/adapters/logitech/DiagnosticPrivacyLogitech.h"
#include "core/adapters/mchose/DiagnosticPrivacyMchose.h"
#include "core/adapters/razer/DiagnosticPrivacyRazer.h"
#include "core/adapters/receivers/DiagnosticPrivacyMouseReceivers.h"
#include "core/adapters/sony/DiagnosticPrivacySony.h"
#include "core/adapters/splitcompx/DiagnosticPrivacySplitCompx.h"
#include "core/adapters/steelseries/DiagnosticPrivacySteelSeries.h"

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

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
