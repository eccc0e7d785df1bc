#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

namespace Tovra::Core::Adapters {
namespace {

struct Pair {
    std::uint16_t Vendor, Product;
};

// Every row of each maker's own table, under that maker's vendor id.
std::vector<Pair> MakerTableRows() {
    std::vector<Pair> rows;
    for (const auto& m : RazerFeatureProtocol::Models()) rows.push_back({0x1532, m.Pid});
    for (const auto& m : AsusHidProtocol::Keyboards()) rows.push_back({AsusHidProtocol::VendorId, m.Pid});
    for (const auto& m : AsusHidProtocol::Mice()) rows.push_back({AsusHidProtocol::VendorId, m.Pid});
    for (const auto& m : AsusHidProtocol::Headsets()) rows.push_back({AsusHidProtocol::VendorId, m.Pid});
    for (const auto& m : SteelSeriesProtocol::Models()) rows.push_back({0x1038, m.Pid});
    for (const auto& m : HyperXHeadsetProtocol::Models()) rows.push_back({m.VendorId, m.Pid});
    for (const auto& m : CorsairProtocol::Models()) rows.push_back({CorsairProtocol::VendorId, m.Pid});
    return rows;
}

std::string Hex(Pair pair) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", pair.Vendor, pair.Product);
    return text;
}

// Discovery inspects a maker's collection exactly when its table has the product, and only under
// that maker's vendor id: the same product id of another vendor is nobody's receiver.
TEST(KnownReceiverTables, EveryMakerTableRowIsKnownUnderItsOwnVendorOnly) {
    for (const auto& row : MakerTableRows()) {
        SCOPED_TRACE(Hex(row));
        EXPECT_TRUE(AdapterRegistry::IsKnownHidReceiver(row.Vendor, row.Product));
        EXPECT_FALSE(AdapterRegistry::IsKnownHidReceiver(0x1234, row.Product));
        EXPECT_FALSE(AdapterRegistry::IsKnownHidReceiver(row.Vendor, std::nullopt));
    }
}

TEST(KnownReceiverTables, ProductsOutsideTheTablesAreNotKnown) {
    const Pair unknown[] = {
        {0x1532, 0x0001}, {0x1532, 0x0555},  // a never-query Razer headset has no table row
        {0x0B05, 0x0001}, {0x1038, 0x0001}, {0x1B1C, 0x0001},
        {0x03F0, 0x1718},  // a Kingston-era HyperX product under HP's vendor id
        {0x0951, 0x0696},  // and an HP-era one under Kingston's
        {0x03F0, 0x0001},
    };
    for (const auto& row : unknown) {
        SCOPED_TRACE(Hex(row));
        EXPECT_FALSE(AdapterRegistry::IsKnownHidReceiver(row.Vendor, row.Product));
    }
    // The receivers served by adapters of their own, beside the feature table and the ASUS tables.
    for (const Pair row : {Pair{0x1532, 0x0528}, Pair{0x1532, 0x0565}, Pair{0x1532, 0x057A}, Pair{0x0B05, 0x1ACE}}) {
        SCOPED_TRACE(Hex(row));
        EXPECT_TRUE(AdapterRegistry::IsKnownHidReceiver(row.Vendor, row.Product));
    }
}

// The catalog and the scan filter agree: every catalogued device of these makers is inspected.
TEST(KnownReceiverTables, EveryCataloguedDeviceOfTheseMakersIsKnown) {
    const std::vector<std::string> prefixes{"razer-90b:", "razer-headset:", "asus:", "asus-mouse:", "asus-headset:",
                                            "asus-omni:", "steelseries:", "hyperx:", "corsair:"};
    int checked = 0;
    for (const auto& entry : DeviceCatalog::Entries()) {
        if (std::find(prefixes.begin(), prefixes.end(), entry.AdapterPrefix) == prefixes.end()) continue;
        SCOPED_TRACE(entry.VidPid());
        EXPECT_TRUE(AdapterRegistry::IsKnownHidReceiver(entry.VendorId, entry.ProductId));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
