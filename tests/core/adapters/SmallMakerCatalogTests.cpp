/*
 * Checks that DeviceCatalog::Entries takes in the SplitCompxProtocol and
 * ExtendedPeripheralProtocol tables as its final rows, in table order, with each row's fields
 * drawn from its table, and spot-checks FindEntry for two vendor and product pairs and for every
 * row that MchoseMouseAdapter::CatalogEntries supplies.
 */
#include <gtest/gtest.h>

#include "core/DeviceCatalog.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

namespace Tovra::Core::Adapters {
namespace {

// The catalog ends with the split Compx rows and then the extended peripherals, each in its
// table's order.
TEST(SmallMakerCatalog, EndsWithTheSplitCompxAndExtendedRows) {
    const auto& entries = DeviceCatalog::Entries();
    const auto& extended = ExtendedPeripheralProtocol::Models();
    const auto& split = SplitCompxProtocol::Models();
    // Guards the unsigned index arithmetic below, which would wrap with fewer entries.
    ASSERT_GE(entries.size(), extended.size() + split.size());
    // With, say, 100 entries and 10 extended models, the extended rows are 90 to 99.
    const auto firstExtended = entries.size() - extended.size();
    for (std::size_t i = 0; i < extended.size(); ++i) {
        const auto& row = entries[firstExtended + i];
        SCOPED_TRACE(row.Model);
        EXPECT_EQ(row.VendorId, extended[i].VendorId);
        EXPECT_EQ(row.ProductId, extended[i].ProductId);
        EXPECT_EQ(row.Model, extended[i].Name);
        EXPECT_EQ(row.Kind, extended[i].Kind);
        // The family text comes from FamilyName for the row's protocol.
        EXPECT_EQ(row.ProtocolFamily, ExtendedPeripheralProtocol::FamilyName(extended[i].Protocol));
        EXPECT_EQ(row.AdapterPrefix, "ext:");
        EXPECT_EQ(row.Verification, VerificationTier::DocsOnly);
        EXPECT_EQ(row.Source, extended[i].Source);
    }
    // The split rows sit just before: with 4 split models in that example, 86 to 89.
    const auto firstSplit = firstExtended - split.size();
    for (std::size_t i = 0; i < split.size(); ++i) {
        EXPECT_EQ(entries[firstSplit + i].Model, split[i].Name);
        EXPECT_EQ(entries[firstSplit + i].ProtocolFamily, "Compx 分集合 (FF02→FF01)");
        EXPECT_EQ(entries[firstSplit + i].AdapterPrefix, "split-compx:");
        EXPECT_EQ(entries[firstSplit + i].Kind, DeviceKind::Mouse);
    }
}

TEST(SmallMakerCatalog, SpotChecks) {
    // FindEntry returns null for an unknown pair; the ASSERT stops the test before the
    // dereference.
    const auto* audeze = DeviceCatalog::FindEntry(0x3329, 0x4B1E);
    ASSERT_NE(audeze, nullptr);
    EXPECT_EQ(audeze->Model, "Audeze Maxwell (Xbox)");
    EXPECT_EQ(audeze->ProtocolFamily, "Audeze 0CD6");
    EXPECT_EQ(audeze->Kind, DeviceKind::Headset);
    EXPECT_EQ(audeze->Source, "HeadsetControl / HaloBattery（MIT）");

    const auto* xm2we = DeviceCatalog::FindEntry(0x3367, 0x1961);
    ASSERT_NE(xm2we, nullptr);
    EXPECT_EQ(xm2we->Source, "dorvik/xm2we-linux / HaloBattery（MIT）");

    // Each of MchoseMouseAdapter's own rows must be in the catalog and equal to it field for
    // field.
    for (const auto& entry : MchoseMouseAdapter::CatalogEntries()) {
        const auto* found = DeviceCatalog::FindEntry(entry.VendorId, entry.ProductId);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, entry);
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
