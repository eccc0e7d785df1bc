#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Enums.h"

namespace Tovra::Core {

// One catalogued device: what a collection of this vendor/product pair is called, which protocol
// family reads it, and how sure we are about it.
struct DeviceCatalogEntry {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Model{};           // display name of the device
    std::string ProtocolFamily{};  // shown in the diagnostic report
    DeviceKind Kind = DeviceKind::Other;
    VerificationTier Verification = VerificationTier::DocsOnly;
    std::string AdapterPrefix{};  // device-id prefix of the adapter that serves it, colon included
    std::string Source{};         // where the protocol knowledge comes from
    std::optional<std::string> VerifiedNote{};

    std::string VidPid() const;  // "054C:0E53"
    bool operator==(const DeviceCatalogEntry&) const = default;
};

// A device we recognise but never send a frame to; Reason is shown to the user.
struct DisabledDevicePath {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Model{};
    std::string ProtocolFamily{};
    std::string Reason{};
    std::string Source{};

    std::string VidPid() const;
    bool operator==(const DisabledDevicePath&) const = default;
};

std::string ToString(const DeviceCatalogEntry& entry);
std::string ToString(const DisabledDevicePath& path);

// The one static table of known devices and of never-queried device paths. Built once, at first
// use, and read-only afterwards: safe from any thread without locks.
//
// Lookups are keyed by (ProductId << 16) | VendorId. When a pair occurs twice in a list, the
// first row in list order wins; the later row stays in Entries() and is still seen by
// GetVerification's scan. Lookups return pointers into the static tables (nullptr for none), so
// a detection pass looks up every collection without allocating.
class DeviceCatalog {
public:
    DeviceCatalog() = delete;

    static const std::vector<DeviceCatalogEntry>& Entries();
    static const std::vector<DisabledDevicePath>& DisabledPaths();

    // nullptr when either id is absent or the pair is not catalogued.
    static const DeviceCatalogEntry* FindEntry(std::optional<std::uint16_t> vendorId,
                                               std::optional<std::uint16_t> productId);
    static const DisabledDevicePath* FindDisabledPath(std::optional<std::uint16_t> vendorId,
                                                      std::optional<std::uint16_t> productId);

    // A collection is judged by its vendor and product ids; a serial port by its hardware ids in
    // their stored order (the first id that parses and is listed decides). `row` receives the
    // never-query row when given.
    static bool IsDisabledPath(const HidInterface& collection, const DisabledDevicePath** row = nullptr);
    static bool IsDisabledPath(const UsbSerialPort& port, const DisabledDevicePath** row = nullptr);
    static bool IsDisabledPath(const ReceiverEndpoint& endpoint, const DisabledDevicePath** row = nullptr);

    // Reads "VID_xxxx" and "PID_xxxx" anywhere in a hardware id ("USB\VID_054C&PID_0E53&REV_0100"),
    // tags ignoring case. Both outputs are 0 unless it returns true.
    static bool TryParseUsbVidPid(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId);

    // The tier the diagnostic report shows for a device (a linear scan; report use only).
    static VerificationTier GetVerification(const DeviceIdentity& device);
    static std::string_view TierLabel(VerificationTier tier);

    // "Nano", "Unifying", "Bolt" or "LIGHTSPEED"; the vendor is not consulted.
    static std::optional<std::string_view> LogitechReceiverFamily(std::optional<std::uint16_t> productId);
    // Model name of a Logitech HID++ headset product id.
    static std::optional<std::string_view> LogitechHidppHeadset(std::optional<std::uint16_t> productId);
};

}  // namespace Tovra::Core
