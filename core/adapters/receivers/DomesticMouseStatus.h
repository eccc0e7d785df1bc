#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/DeviceCatalog.h"
#include "core/adapters/DeviceTarget.h"

namespace Tovra::Core::Adapters {

// What one status report says. An invalid report leaves every other member at its zero value.
struct DomesticStatusReport {
    bool Valid = false;
    std::optional<std::string> ModelName{};  // the model the report itself names
    ChargingState Charging = ChargingState::Unknown;
    std::optional<int> Percentage{};  // 0 to 100

    bool operator==(const DomesticStatusReport&) const = default;
};

// One 2.4 GHz receiver whose mouse status is read without sending anything: five send a status
// input report by themselves, one (the Rapoo VT9 Pro) answers a feature report. Discovery uses the
// rows to decide which collections of these makers it inspects, so the table and its lookups are
// defined here in the header and carry no link dependency; matching, detection and decoding live
// with the adapters.
struct DomesticMouseStatus {
    DeviceCatalogEntry Model{};
    std::uint16_t UsagePage = 0;
    std::uint16_t Usage = 0;
    std::optional<std::uint8_t> InterfaceNumber{};  // none: any interface
    std::uint8_t ReportId = 0;                      // byte 0 of every status report
    std::int32_t MinimumLength = 0;                 // report id included
    bool Feature = false;
    std::optional<std::uint16_t> AlternateUsage{};

    bool operator==(const DomesticMouseStatus&) const = default;

    // Decided on the raw capabilities, before discovery has a HidInterface.
    bool MatchesCollection(std::optional<std::uint16_t> usagePage, std::optional<std::uint16_t> usage,
                           std::optional<std::uint8_t> interfaceNumber, std::uint16_t inputLength,
                           std::uint16_t featureLength) const {
        if (usagePage != UsagePage) return false;
        if (!usage || (*usage != Usage && AlternateUsage != usage)) return false;
        if (InterfaceNumber && interfaceNumber != InterfaceNumber) return false;
        return (Feature ? featureLength : inputLength) >= MinimumLength;
    }

    static const std::vector<DomesticMouseStatus>& Table() {
        static const auto* table = new std::vector<DomesticMouseStatus>([] {
            const auto row = [](std::uint16_t vid, std::uint16_t pid, const char* model, const char* family,
                                const char* prefix, const char* source, std::uint16_t page, std::uint16_t usage,
                                std::optional<std::uint16_t> alternate, std::optional<std::uint8_t> iface,
                                std::uint8_t reportId, std::int32_t minimum, bool feature) {
                return DomesticMouseStatus{
                    .Model = {.VendorId = vid, .ProductId = pid, .Model = model, .ProtocolFamily = family,
                              .Kind = DeviceKind::Mouse, .Verification = VerificationTier::DocsOnly,
                              .AdapterPrefix = prefix, .Source = source, .VerifiedNote = std::nullopt},
                    .UsagePage = page, .Usage = usage, .InterfaceNumber = iface, .ReportId = reportId,
                    .MinimumLength = minimum, .Feature = feature, .AlternateUsage = alternate};
            };
            return std::vector<DomesticMouseStatus>{
                row(0x1D57, 0xFA60, "ATTACK SHARK / Delux 鼠标", "1D57 Input 03", "passive-mouse:",
                    "HaloBattery / mouse-battery-tray / OpenMouse", 0x000A, 0x0000, std::nullopt, 2, 0x03, 5, false),
                row(0x1D57, 0xFA65, "Inphic IN9 Pro", "1D57 Input 03", "passive-mouse:", "HaloBattery", 0x000A,
                    0x0000, std::nullopt, 2, 0x03, 5, false),
                row(0x093A, 0x522C, "Incott 8K 鼠标", "Incott Input 09", "passive-mouse:", "OpenMouse", 0xFF05,
                    0x0001, std::nullopt, 3, 0x09, 8, false),
                row(0x24AE, 0x1413, "Rapoo VT7", "Rapoo Gen 2 Input 07", "passive-mouse:", "HaloBattery", 0xFF00,
                    0x0002, 0x000E, std::nullopt, 0x07, 9, false),
                row(0x24AE, 0x14A9, "Rapoo VT9 Pro V2", "Rapoo Gen 2 Input 07", "passive-mouse:", "HaloBattery",
                    0xFF00, 0x0002, 0x000E, std::nullopt, 0x07, 9, false),
                row(0x24AE, 0x1205, "Rapoo VT9 Pro", "Rapoo Feature 2A", "rapoo-vt9:", "OpenMouse", 0xFF0B, 0x0104,
                    std::nullopt, std::nullopt, 0x2A, 10, true),
            };
        }());
        return *table;
    }

    // The catalog entries of the six rows, in table order.
    static std::vector<DeviceCatalogEntry> Models() {
        std::vector<DeviceCatalogEntry> models;
        for (const auto& row : Table()) models.push_back(row.Model);
        return models;
    }

    // The first row with both ids; nullptr when either id is absent or no row has them.
    static const DomesticMouseStatus* Find(std::optional<std::uint16_t> vendorId,
                                           std::optional<std::uint16_t> productId) {
        if (!vendorId || !productId) return nullptr;
        for (const auto& row : Table())
            if (row.Model.VendorId == *vendorId && row.Model.ProductId == *productId) return &row;
        return nullptr;
    }

    static bool IsFamily(std::optional<std::uint16_t> vendorId) {
        return vendorId == 0x093A || vendorId == 0x1D57 || vendorId == 0x24AE;
    }

    // The row this collection carries; nullptr for Bluetooth nodes and collections of another shape
    // or without the row's report id. Neither the never-query list nor metadata issues are looked
    // at: the registry drops never-queried paths before detection.
    static const DomesticMouseStatus* Match(const HidInterface& collection);
    // One target per receiver that has exactly one collection of an input row (`feature` false)
    // or of the feature row (`feature` true); an ambiguous receiver yields nothing.
    static std::vector<DeviceTarget> Detect(const DeviceInventory& inventory, bool feature);
    // Longer than one byte, and every byte after the report id 0x00, or every one 0xFF.
    static bool IsEmptyFeatureBuffer(std::span<const std::uint8_t> report) noexcept;

    // One whole report, byte 0 the report id.
    DomesticStatusReport Decode(std::span<const std::uint8_t> report) const;
    // The decoding of the 1D57 (Beken) rows; invalid for a span too short for the bytes it reads.
    DomesticStatusReport DecodeBeken(std::span<const std::uint8_t> report) const;
    // Copies the report id and, when the report decodes, the bytes that carry the status into
    // `destination` (at least as long as the report); every other byte is left as it was.
    void CopyDiagnosticFields(std::span<const std::uint8_t> report, std::span<std::uint8_t> destination) const;
};

}  // namespace Tovra::Core::Adapters
