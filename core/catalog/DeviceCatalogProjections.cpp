/*
 * Turns the adapters' model tables into device catalog rows, one public function per table, each
 * returning a new vector in its table's order. Most rows go through Projected, which sets vendor,
 * product, model, protocol family, kind, adapter prefix and source, and leaves every row
 * documentation-only with no note. The two receiver lists share ReceiverRows. The Mchose and
 * domestic tables already hold catalog entries and are copied as they stand. The split and
 * extended tables build entries directly, each taking its source from its own model row. Only
 * AsusKeyboards changes a row's tier after projecting it.
 */
#include "core/catalog/DeviceCatalogProjections.h"

#include <string>
#include <utility>

#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/razer/RazerFeatureModels.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

// Every projected row is documentation-only unless a row below says otherwise: these devices are
// known from their makers' tables, and only the ASUS keyboard 0x1934 has been read on real hardware.
namespace Tovra::Core::CatalogProjections {

namespace {

namespace A = Adapters;

// Vendor ids supplied here for tables whose model rows carry only a product id; the tables whose
// model rows have their own VendorId field use that instead.
constexpr std::uint16_t kRazerVendor = 0x1532;
constexpr std::uint16_t kAsusVendor = 0x0B05;
constexpr std::uint16_t kSteelSeriesVendor = 0x1038;
constexpr std::uint16_t kCorsairVendor = 0x1B1C;
// The one product id that AsusKeyboards promotes to hardware-verified; changing it moves the
// promotion to another row, or to none if no keyboard has that id.
constexpr std::uint16_t kAsusVerifiedKeyboard = 0x1934;

// Source credit shared by all three ASUS projections; only the verified keyboard's row replaces
// it.
constexpr const char* kAsusSource = "G-Helper / HaloBattery（MIT）";

// Always sets DocsOnly and an empty note, so a caller that needs another tier overwrites those
// fields on the returned row, as AsusKeyboards does.
DeviceCatalogEntry Projected(std::uint16_t vid, std::uint16_t pid, std::string model, std::string family,
                             DeviceKind kind, std::string prefix, std::string source) {
    return DeviceCatalogEntry{.VendorId = vid,
                              .ProductId = pid,
                              .Model = std::move(model),
                              .ProtocolFamily = std::move(family),
                              .Kind = kind,
                              .Verification = VerificationTier::DocsOnly,
                              .AdapterPrefix = std::move(prefix),
                              .Source = std::move(source),
                              .VerifiedNote = std::nullopt};
}

// Lists A and B carry only rows with a product id, of the Compx-OUT and XVI-NEW families.
std::vector<DeviceCatalogEntry> ReceiverRows(const std::vector<A::MouseReceiverCatalog::CreditedRow>& list) {
    std::vector<DeviceCatalogEntry> rows;
    // Exactly one row per credited receiver, so the list size is the final size.
    rows.reserve(list.size());
    for (const auto& [receiver, credit] : list) {
        // A receiver without a product id becomes product id 0, and every family other than
        // CompxOut is labelled XVI-NEW; each receiver's credit becomes its row's source.
        rows.push_back(Projected(receiver.VendorId, receiver.ProductId.value_or(0), receiver.Model,
                                 receiver.Family == A::MouseFamily::CompxOut ? "Compx-OUT" : "XVI-NEW",
                                 DeviceKind::Mouse, "mouse:", credit));
    }
    return rows;
}

}  // namespace

// List A is projected through ReceiverRows in list order; ReceiverListB does the same for list B.
std::vector<DeviceCatalogEntry> ReceiverListA() { return ReceiverRows(A::MouseReceiverCatalog::ListA()); }

// Copied as the adapter builds them, keeping whatever tier and note the adapter set.
std::vector<DeviceCatalogEntry> MchoseMice() { return Adapters::MchoseMouseAdapter::CatalogEntries(); }

std::vector<DeviceCatalogEntry> DomesticMice() {
    std::vector<DeviceCatalogEntry> rows;
    // Each status record already holds a complete catalog entry in Model, so it is copied
    // unchanged.
    for (const auto& status : A::DomesticMouseStatus::Table()) rows.push_back(status.Model);
    return rows;
}

std::vector<DeviceCatalogEntry> RazerFeatureModels() {
    std::vector<DeviceCatalogEntry> rows;
    rows.reserve(A::RazerFeatureTable::Rows.size());
    for (const auto& model : A::RazerFeatureTable::Rows) {
        // The table name gains a "Razer " prefix. All rows share one family and adapter prefix,
        // while keyboards get a shorter source credit than the other kinds.
        rows.push_back(Projected(kRazerVendor, model.Pid, "Razer " + std::string(model.Name), "Razer 90B", model.Kind,
                                 "razer-90b:",
                                 model.Kind == DeviceKind::Keyboard
                                     ? "OpenRazer / HaloBattery（MIT）"
                                     : "OpenRazer / Razer Battery Report（MIT）/ HaloBattery（MIT）"));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> AsusKeyboards() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::AsusHidProtocol::Keyboards()) {
        auto row = Projected(kAsusVendor, model.Pid, model.Name, "ASUS ROG 65B", DeviceKind::Keyboard, "asus:",
                             kAsusSource);
        // Only this product id becomes HardwareVerified, with its own source and note; every other
        // keyboard keeps DocsOnly and kAsusSource.
        if (model.Pid == kAsusVerifiedKeyboard) {
            row.Verification = VerificationTier::HardwareVerified;
            row.Source = "Windows 11 实机诊断验证（2026-11-20）/ G-Helper";
            row.VerifiedNote = "Windows 11 实机读到 100%（2026-11-20）";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> AsusMice() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::AsusHidProtocol::Mice()) {
        // The family depends on the report id: a mouse with report id 3 gets the 64B family name,
        // and any other value gets the 65B one.
        rows.push_back(Projected(kAsusVendor, model.Pid, model.Name,
                                 model.ReportId == 3 ? "ASUS ROG 64B (RID 03)" : "ASUS ROG 65B (12 07)",
                                 DeviceKind::Mouse, "asus-mouse:", kAsusSource));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> AsusHeadsets() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::AsusHidProtocol::Headsets()) {
        // Every headset row gets the same family name and the Headset kind, whatever the table
        // says.
        rows.push_back(Projected(kAsusVendor, model.Pid, model.Name, "ASUS Strix Go Feature FF", DeviceKind::Headset,
                                 "asus-headset:", kAsusSource));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> ReceiverListB() { return ReceiverRows(A::MouseReceiverCatalog::ListB()); }

std::vector<DeviceCatalogEntry> SteelSeriesModels() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::SteelSeriesProtocol::Models()) {
        // The family name comes from the model's protocol value through FamilyName and is wrapped
        // in a std::string for the entry.
        rows.push_back(Projected(kSteelSeriesVendor, model.Pid, model.Name,
                                 std::string(A::SteelSeriesProtocol::FamilyName(model.Protocol)), model.Kind,
                                 "steelseries:", "HeadsetControl / rivalcfg / alloyctl / HaloBattery（MIT）"));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> HyperXModels() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::HyperXHeadsetProtocol::Models()) {
        // Uses each model's own vendor id rather than a file constant, and forces the kind to
        // Headset.
        rows.push_back(Projected(model.VendorId, model.Pid, model.Name,
                                 std::string(A::HyperXHeadsetProtocol::FamilyName(model.Protocol)), DeviceKind::Headset,
                                 "hyperx:", "HeadsetControl / HyperHeadset / HaloBattery（MIT）"));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> CorsairModels() {
    std::vector<DeviceCatalogEntry> rows;
    for (const auto& model : A::CorsairProtocol::Models()) {
        // Vendor id is fixed, while the kind and the family name come from each model row.
        rows.push_back(Projected(kCorsairVendor, model.Pid, model.Name,
                                 std::string(A::CorsairProtocol::FamilyName(model.Protocol)), model.Kind, "corsair:",
                                 "HeadsetControl / ckb-next / OpenLinkHub / HaloBattery（MIT）"));
    }
    return rows;
}

std::vector<DeviceCatalogEntry> SplitCompxModels() {
    std::vector<DeviceCatalogEntry> rows;
    // Built without Projected, because the source credit is per model rather than per table; the
    // family, Mouse kind and prefix are fixed.
    for (const auto& model : Adapters::SplitCompxProtocol::Models())
        rows.push_back({.VendorId = model.VendorId, .ProductId = model.ProductId, .Model = model.Name,
                        .ProtocolFamily = "Compx 分集合 (FF02→FF01)", .Kind = DeviceKind::Mouse,
                        .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "split-compx:",
                        .Source = model.Source, .VerifiedNote = std::nullopt});
    return rows;
}
std::vector<DeviceCatalogEntry> ExtendedPeripheralModels() {
    std::vector<DeviceCatalogEntry> rows;
    // Like the split rows, but the kind and the family name (through FamilyName) come from each
    // model.
    for (const auto& model : Adapters::ExtendedPeripheralProtocol::Models())
        rows.push_back({.VendorId = model.VendorId, .ProductId = model.ProductId, .Model = model.Name,
                        .ProtocolFamily = std::string(Adapters::ExtendedPeripheralProtocol::FamilyName(model.Protocol)),
                        .Kind = model.Kind, .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "ext:",
                        .Source = model.Source, .VerifiedNote = std::nullopt});
    return rows;
}

}  // namespace Tovra::Core::CatalogProjections
