/*
 * Supplies the per-family row lists that the device catalog is built from. Nine of the twelve
 * functions return no rows. MchoseMice passes on the adapter's own entries. SplitCompxModels and
 * ExtendedPeripheralModels map their protocol's model list into catalog entries marked DocsOnly,
 * each with the device-id prefix of its adapter.
 */
#include "core/DeviceCatalogProjections.h"

#include "core/adapters/ExtendedPeripheralProtocol.h"
#include "core/adapters/MchoseMouseAdapter.h"
#include "core/adapters/SplitCompxProtocol.h"

// The model tables arrive with the default adapter set; until a table exists its section is empty.
namespace Tovra::Core::CatalogProjections {

std::vector<DeviceCatalogEntry> ReceiverListA() { return {}; }
std::vector<DeviceCatalogEntry> MchoseMice() { return Adapters::MchoseMouseAdapter::CatalogEntries(); }
std::vector<DeviceCatalogEntry> DomesticMice() { return {}; }
std::vector<DeviceCatalogEntry> RazerFeatureModels() { return {}; }
std::vector<DeviceCatalogEntry> AsusKeyboards() { return {}; }
std::vector<DeviceCatalogEntry> AsusMice() { return {}; }
std::vector<DeviceCatalogEntry> AsusHeadsets() { return {}; }
std::vector<DeviceCatalogEntry> ReceiverListB() { return {}; }
std::vector<DeviceCatalogEntry> SteelSeriesModels() { return {}; }
std::vector<DeviceCatalogEntry> HyperXModels() { return {}; }
std::vector<DeviceCatalogEntry> CorsairModels() { return {}; }
// Rows follow the order of Models(). Because the catalog keeps the first row for a repeated
// vendor/product pair, reordering that list can change which row a lookup returns.
std::vector<DeviceCatalogEntry> SplitCompxModels() {
    std::vector<DeviceCatalogEntry> rows;
    // Every row here is a mouse, shares one fixed protocol-family label and carries the
    // "split-compx:" prefix.
    for (const auto& model : Adapters::SplitCompxProtocol::Models())
        rows.push_back({.VendorId = model.VendorId, .ProductId = model.ProductId, .Model = model.Name,
                        .ProtocolFamily = "Compx 分集合 (FF02→FF01)", .Kind = DeviceKind::Mouse,
                        .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "split-compx:",
                        .Source = model.Source, .VerifiedNote = std::nullopt});
    return rows;
}
std::vector<DeviceCatalogEntry> ExtendedPeripheralModels() {
    std::vector<DeviceCatalogEntry> rows;
    // Unlike the split-collection rows, kind and family label come from each model, with the label
    // derived from its protocol.
    for (const auto& model : Adapters::ExtendedPeripheralProtocol::Models())
        rows.push_back({.VendorId = model.VendorId, .ProductId = model.ProductId, .Model = model.Name,
                        .ProtocolFamily = std::string(Adapters::ExtendedPeripheralProtocol::FamilyName(model.Protocol)),
                        .Kind = model.Kind, .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "ext:",
                        .Source = model.Source, .VerifiedNote = std::nullopt});
    return rows;
}

}  // namespace Tovra::Core::CatalogProjections
