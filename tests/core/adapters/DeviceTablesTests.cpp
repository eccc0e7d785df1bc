/*
 * Pins the contents and lookup rules of the static device tables used by adapters and the
 * registry. It covers the receiver catalog's two credited lists and its combined table, the
 * domestic mouse rows and their collection matching, and the 0303 receiver layout check. It also
 * covers the extended peripheral table, two small model tables, and which vendor and product pairs
 * the registry treats as known receivers. Most tests read fixed sizes, indices and fields, so
 * adding, removing or reordering a row breaks them on purpose. No test opens a device.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

namespace Tovra::Core::Adapters {
namespace {

// The sizes are asserted first, and ASSERT stops the test, so the indexed reads below cannot run
// past the end. ListA and ListB hold pairs of a row and a credit string, while Table holds bare
// rows.
TEST(MouseReceiverCatalog, ListsAndTableKeepTheirOrder) {
    ASSERT_EQ(MouseReceiverCatalog::ListA().size(), 25u);
    ASSERT_EQ(MouseReceiverCatalog::ListB().size(), 13u);
    ASSERT_EQ(MouseReceiverCatalog::Table().size(), 99u);
    // The first pair unpacks into the row and the text credited for it.
    const auto& [first, credit] = MouseReceiverCatalog::ListA().front();
    EXPECT_EQ(first.Model, "VXE R1 系列");
    EXPECT_EQ(first.ProductId, 0xF58A);
    EXPECT_EQ(credit, "atk-control / HaloBattery");
    EXPECT_EQ(MouseReceiverCatalog::ListA()[16].first.InterfaceNumber, 2);  // Lamzu Maya X 8K
    const auto& [last, lastCredit] = MouseReceiverCatalog::ListB().back();
    EXPECT_EQ(last.Model, "Glorious Model O Wireless");
    EXPECT_EQ(last.Family, MouseFamily::XviNew);
    EXPECT_EQ(lastCredit, "GloriousBatteryMonitor / HaloBattery（MIT）");
    EXPECT_EQ(MouseReceiverCatalog::ListB()[1].first.Connection, DeviceConnection::UsbCable);
    // Every ListA row must carry a product id, be limited to its exact collection, and belong to
    // one of the two families. A row added without any of these fails here.
    for (const auto& [row, _] : MouseReceiverCatalog::ListA()) {
        EXPECT_TRUE(row.ProductId.has_value());
        EXPECT_TRUE(row.ExactCollectionOnly);
        EXPECT_TRUE(row.Family == MouseFamily::CompxOut || row.Family == MouseFamily::XviNew);
    }
    EXPECT_EQ(MouseReceiverCatalog::Table()[0].Model, "ATK 鼠标");
    EXPECT_EQ(MouseReceiverCatalog::Table()[60].Model, "G-Wolves HSK Plus ACE-2");
}

// A pair is listed only when both ids are present and match a row. The match can come from the
// main list or from list B. 0xF58A shows the rule: paired with 0x3554 it is listed, and with no
// first id it is not.
TEST(MouseReceiverCatalog, IsListedNeedsBothIds) {
    EXPECT_TRUE(MouseReceiverCatalog::IsListed(0x3554, 0xF58A));
    EXPECT_TRUE(MouseReceiverCatalog::IsListed(0x33E4, 0x5617));  // main list
    EXPECT_TRUE(MouseReceiverCatalog::IsListed(0x258A, 0x2022));  // list B
    EXPECT_FALSE(MouseReceiverCatalog::IsListed(0x373B, std::nullopt));
    EXPECT_FALSE(MouseReceiverCatalog::IsListed(std::nullopt, 0xF58A));
    // A listed first id with an unlisted product fails, so the lookup keys on the pair and not on
    // either id alone.
    EXPECT_FALSE(MouseReceiverCatalog::IsListed(0x3554, 0x0001));
}

// MatchesCollection takes the usage page, usage, interface number, input report length and feature
// report length, in that order.
TEST(DomesticMouseStatus, FindsRowsAndMatchesCollections) {
    EXPECT_EQ(DomesticMouseStatus::Models().size(), 6u);
    EXPECT_EQ(DomesticMouseStatus::Models()[5].AdapterPrefix, "rapoo-vt9:");
    EXPECT_EQ(DomesticMouseStatus::Models()[0].Source, "HaloBattery / mouse-battery-tray / OpenMouse");
    EXPECT_TRUE(DomesticMouseStatus::IsFamily(0x24AE));
    EXPECT_FALSE(DomesticMouseStatus::IsFamily(std::nullopt));
    EXPECT_FALSE(DomesticMouseStatus::IsFamily(0x046D));
    // Find needs both ids. A vendor that IsFamily accepts still gets nullptr when the product id
    // is missing.
    EXPECT_EQ(DomesticMouseStatus::Find(0x24AE, std::nullopt), nullptr);
    const auto* vt7 = DomesticMouseStatus::Find(0x24AE, 0x1413);
    ASSERT_NE(vt7, nullptr);
    EXPECT_EQ(vt7->Model.Model, "Rapoo VT7");
    EXPECT_TRUE(vt7->MatchesCollection(0xFF00, 0x000E, 5, 9, 0));   // the alternate usage, any interface
    EXPECT_FALSE(vt7->MatchesCollection(0xFF00, 0x0002, 5, 8, 0));  // input report too short
    // A missing usage never matches, even with the page, interface and lengths that matched just
    // above.
    EXPECT_FALSE(vt7->MatchesCollection(0xFF00, std::nullopt, 5, 9, 0));
    const auto* delux = DomesticMouseStatus::Find(0x1D57, 0xFA60);
    ASSERT_NE(delux, nullptr);
    EXPECT_FALSE(delux->MatchesCollection(0x000A, 0x0000, std::nullopt, 5, 0));  // pins interface 2
    EXPECT_TRUE(delux->MatchesCollection(0x000A, 0x0000, 2, 5, 0));
    const auto* vt9 = DomesticMouseStatus::Find(0x24AE, 0x1205);
    ASSERT_NE(vt9, nullptr);
    // A row with Feature set is judged on the feature length instead. Here 10 passes, but 9 fails
    // even with a 64-byte input report.
    EXPECT_TRUE(vt9->Feature);
    EXPECT_TRUE(vt9->MatchesCollection(0xFF0B, 0x0104, std::nullopt, 0, 10));
    EXPECT_FALSE(vt9->MatchesCollection(0xFF0B, 0x0104, std::nullopt, 64, 9));
}

// NeedsReportIds depends on the firmware version as well as the ids: with no version, the same
// pair is refused.
TEST(FinalmouseAdapter, RecognisesThe0303Layout) {
    EXPECT_TRUE(FinalmouseAdapter::NeedsReportIds(0x361D, 0x0100, 0x0303));
    EXPECT_FALSE(FinalmouseAdapter::NeedsReportIds(0x361D, 0x0100, std::nullopt));
    // Has0303Layout checks more than the ids. Clearing FeatureLength fails it, and so does
    // dropping 05 from the output report ids.
    HidInterface receiver{.VendorId = 0x361D, .ProductId = 0x0100, .FeatureLength = 0, .FirmwareVersion = 0x0303,
                          .InputReportIds = "03,05", .OutputReportIds = "03,05", .Bus = HidBus::Usb};
    EXPECT_TRUE(FinalmouseAdapter::Has0303Layout(receiver));
    receiver.FeatureLength.reset();
    EXPECT_FALSE(FinalmouseAdapter::Has0303Layout(receiver));
    // Restores the feature length, so the next check fails on the output ids alone.
    receiver.FeatureLength = 0;
    receiver.OutputReportIds = "03";
    EXPECT_FALSE(FinalmouseAdapter::Has0303Layout(receiver));
}

TEST(ExtendedPeripheralProtocol, TableLookupsAndLabels) {
    const auto& models = ExtendedPeripheralProtocol::Models();
    ASSERT_EQ(models.size(), 35u);
    EXPECT_EQ(models[10].Name, "AULA F87 Pro V2C");
    EXPECT_EQ(models[10].Kind, DeviceKind::Keyboard);
    EXPECT_EQ(models[34].ProductId, 0x000F);
    EXPECT_EQ(models[34].Connection, DeviceConnection::UsbCable);
    // The 35 rows must hold 35 distinct vendor and product pairs, so Find never has two rows to
    // choose between.
    std::set<std::pair<int, int>> pairs;
    for (const auto& m : models) pairs.insert({m.VendorId, m.ProductId});
    EXPECT_EQ(pairs.size(), 35u);
    EXPECT_EQ(ExtendedPeripheralProtocol::Find(0x3434, 0xD026)->InterfaceNumber, 1);
    EXPECT_EQ(ExtendedPeripheralProtocol::Find(0x3434, std::nullopt), nullptr);
    EXPECT_EQ(ExtendedPeripheralProtocol::FamilyName(ExtendedProtocolKind::AudezeMaxwell), "Audeze 0CD6");
    // A value outside the named kinds falls back to the generic family label.
    EXPECT_EQ(ExtendedPeripheralProtocol::FamilyName(static_cast<ExtendedProtocolKind>(42)), "扩展外设");
    // This overload also takes a page and two lengths. The listed pair with 64 and 64 needs report
    // ids. Changing the last length to 65, or using another product of vendor 0x3434, does not.
    EXPECT_TRUE(ExtendedPeripheralProtocol::NeedsReportIds(0x395A, 0x0004, 0xFF00, 64, 64));
    EXPECT_FALSE(ExtendedPeripheralProtocol::NeedsReportIds(0x395A, 0x0004, 0xFF00, 64, 65));
    EXPECT_FALSE(ExtendedPeripheralProtocol::NeedsReportIds(0x3434, 0xD028, 0xFF00, 64, 64));
}

// Both tables' Find return nullptr for a missing product id, and for an unlisted product of a
// vendor that has a listed one.
TEST(SmallTables, SplitCompxAndMchoseLookups) {
    EXPECT_EQ(SplitCompxProtocol::Models().size(), 3u);
    EXPECT_EQ(SplitCompxProtocol::Find(0x3367, 0x1961)->Name, "Endgame Gear XM2we");
    EXPECT_TRUE(SplitCompxProtocol::Find(0x3367, 0x1961)->QueryLink);
    EXPECT_EQ(SplitCompxProtocol::Find(0x260D, std::nullopt), nullptr);
    ASSERT_EQ(MchoseMouseAdapter::CatalogEntries().size(), 2u);
    EXPECT_EQ(MchoseMouseAdapter::Find(0x3837, 0x100B)->Model, "MCHOSE A7 V2 Ultra");
    EXPECT_EQ(MchoseMouseAdapter::Find(0x3837, 0x1014), nullptr);
}

TEST(AdapterRegistry, KnowsTheReceiversAdaptersServe) {
    struct Case {
        std::optional<std::uint16_t> Vendor, Product;
        bool Known;
    };
    // For 0x361D any product counts, even a missing one. For 0x1532, 0x0B05 and 0x41E4, only
    // particular products count. A missing vendor is never known.
    const Case cases[] = {
        {0x361D, std::nullopt, true},  {0x373B, 0x9999, true},  {0x3554, 0xF58A, true}, {0x046D, 0x0001, true},
        {0x1532, 0x0577, true},        {0x1532, 0x0001, false}, {0x0B05, 0x1ACE, true}, {0x0B05, 0x0001, false},
        {0x41E4, 0x2001, true},        {0x41E4, 0x2002, false}, {0x5253, 0x1020, true}, {0x093A, 0x522C, true},
        {0x3367, 0x1961, true},        {0x395A, 0x0010, true},  {0x33E4, 0x5617, true}, {0x845E, 0x0001, false},
        {std::nullopt, 0x0577, false}, {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Tags each failure with the pair in hex. A missing id prints as 0.
        SCOPED_TRACE(testing::Message() << std::hex << c.Vendor.value_or(0) << ":" << c.Product.value_or(0));
        EXPECT_EQ(AdapterRegistry::IsKnownHidReceiver(c.Vendor, c.Product), c.Known);
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
