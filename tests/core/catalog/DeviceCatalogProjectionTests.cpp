/*
 * Checks how DeviceCatalog::Entries is assembled from hand-written rows interleaved with rows
 * projected from the adapters' protocol tables. CatalogLayout describes that interleaving section
 * by section, and the first test walks the live entries against it with a cursor. Other tests
 * check that each projection mirrors its source table's product ids in order, compare complete
 * rows for sample devices found through FindEntry, and confirm that only one projected row is
 * hardware-verified. The last test pins the totals: 83 written, 288 projected and 371 overall.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DeviceCatalog.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"
#include "core/catalog/DeviceCatalogProjections.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

namespace P = CatalogProjections;
namespace A = Adapters;
using Tier = VerificationTier;

// One stretch of the catalog: a run of written rows, or one projected table.
struct Section {
    // Shown through SCOPED_TRACE so a failure names the section it came from.
    std::string Name;
    std::vector<DeviceCatalogEntry> Projected;  // empty for written rows
    // A non-zero count marks a written run; SectionsSitInTheirFixedOrder branches on it, so a
    // projected section must leave it at zero.
    std::size_t WrittenCount = 0;
    const char* FirstWritten = nullptr;  // VidPid of the run's first and last row
    const char* LastWritten = nullptr;
};

// Sections appear in the same order as in Entries(). Every call rebuilds all projected tables, so
// each caller gets fresh copies.
std::vector<Section> CatalogLayout() {
    const auto projected = [](std::string name, std::vector<DeviceCatalogEntry> rows) {
        return Section{.Name = std::move(name), .Projected = std::move(rows)};
    };
    const auto written = [](std::string name, std::size_t count, const char* first, const char* last) {
        return Section{.Name = std::move(name), .Projected = {}, .WrittenCount = count, .FirstWritten = first,
                       .LastWritten = last};
    };
    // The written counts 15 + 62 + 4 + 1 + 1 add up to 83, which must match kWrittenRows.
    return {
        written("W1-W15", 15, "054C:0E53", "373B:11DB"),
        projected("receiver list A", P::ReceiverListA()),
        projected("MCHOSE mice", P::MchoseMice()),
        projected("self-reporting mice", P::DomesticMice()),
        written("W16-W77", 62, "33E4:3917", "046D:0B1C"),
        projected("Razer feature models", P::RazerFeatureModels()),
        written("W78-W81", 4, "1532:0528", "1532:0577"),
        projected("ASUS keyboards", P::AsusKeyboards()),
        written("W82", 1, "41E4:2001", "41E4:2001"),
        projected("ASUS mice", P::AsusMice()),
        projected("ASUS headsets", P::AsusHeadsets()),
        written("W83", 1, "0B05:1ACE", "0B05:1ACE"),
        projected("receiver list B", P::ReceiverListB()),
        projected("SteelSeries models", P::SteelSeriesModels()),
        projected("HyperX models", P::HyperXModels()),
        projected("Corsair models", P::CorsairModels()),
        projected("split Compx models", P::SplitCompxModels()),
        projected("extended peripherals", P::ExtendedPeripheralModels()),
    };
}

// Calls CatalogLayout afresh, so it counts exactly what the projection functions return now.
std::size_t ProjectedRowCount() {
    std::size_t count = 0;
    for (const auto& section : CatalogLayout()) count += section.Projected.size();
    return count;
}

// Equal to the sum of the written runs' counts in CatalogLayout.
constexpr std::size_t kWrittenRows = 83;

// Written and projected rows interleave in one fixed order; the order decides which row of a
// duplicated pair the lookups return, so every section must sit exactly where it belongs.
TEST(DeviceCatalogProjection, SectionsSitInTheirFixedOrder) {
    const auto& entries = DeviceCatalog::Entries();
    // Cursor into entries. It advances past each section, whether written or projected, so every
    // section is checked at its absolute position.
    std::size_t at = 0;
    std::size_t written = 0;
    for (const auto& section : CatalogLayout()) {
        SCOPED_TRACE(section.Name);
        // Written runs are checked only at their first and last VidPid; rows in between are not
        // compared.
        if (section.WrittenCount > 0) {
            // Stops the test before indexing past the end if the catalog is shorter than the
            // layout.
            ASSERT_LE(at + section.WrittenCount, entries.size());
            EXPECT_EQ(entries[at].VidPid(), section.FirstWritten);
            // For the W16-W77 run, the cursor starts at 15 + 25 + 2 + 6 = 48, so its last row is
            // expected at index 48 + 62 - 1 = 109.
            EXPECT_EQ(entries[at + section.WrittenCount - 1].VidPid(), section.LastWritten);
            at += section.WrittenCount;
            written += section.WrittenCount;
            continue;
        }
        ASSERT_LE(at + section.Projected.size(), entries.size());
        // The slice is compared whole with ==, so every field of every projected row must match
        // its place in the catalog.
        const std::vector<DeviceCatalogEntry> slice(entries.begin() + static_cast<std::ptrdiff_t>(at),
                                                    entries.begin() + static_cast<std::ptrdiff_t>(at + section.Projected.size()));
        EXPECT_EQ(slice, section.Projected);
        at += section.Projected.size();
    }
    // Together these three checks require every written run to be listed, no trailing entries, and
    // a total size equal to written plus projected.
    EXPECT_EQ(written, kWrittenRows);
    EXPECT_EQ(entries.size(), at);
    EXPECT_EQ(entries.size(), kWrittenRows + ProjectedRowCount());
}

// Each projected table gives one row per table row, in the table's own order.
TEST(DeviceCatalogProjection, OneRowPerTableRowInTableOrder) {
    const auto pids = [](const std::vector<DeviceCatalogEntry>& rows) {
        std::vector<std::uint16_t> out;
        for (const auto& row : rows) out.push_back(row.ProductId);
        return out;
    };
    // Generic over the source table type; pidOf picks each table's own product-id field.
    const auto tablePids = [](const auto& table, auto pidOf) {
        std::vector<std::uint16_t> out;
        for (const auto& row : table) out.push_back(pidOf(row));
        return out;
    };
    // Receiver rows keep the product id as an optional in row.first, and it is dereferenced, so
    // every row of ListA and ListB must carry one.
    const auto receiverPid = [](const A::MouseReceiverCatalog::CreditedRow& row) { return *row.first.ProductId; };
    const auto byPid = [](const auto& model) { return model.Pid; };

    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Projected, Table;
        // Expected number of rows for the table, checked in addition to equality.
        std::size_t Size;
    };
    // The sizes 25 + 6 + 87 + 12 + 33 + 2 + 13 + 45 + 12 + 13 give the 248 checked below.
    const Case cases[] = {
        {"list A", pids(P::ReceiverListA()), tablePids(A::MouseReceiverCatalog::ListA(), receiverPid), 25},
        {"self-reporting mice", pids(P::DomesticMice()),
         tablePids(A::DomesticMouseStatus::Table(), [](const auto& row) { return row.Model.ProductId; }), 6},
        {"Razer", pids(P::RazerFeatureModels()), tablePids(A::RazerFeatureProtocol::Models(), byPid), 87},
        {"ASUS keyboards", pids(P::AsusKeyboards()), tablePids(A::AsusHidProtocol::Keyboards(), byPid), 12},
        {"ASUS mice", pids(P::AsusMice()), tablePids(A::AsusHidProtocol::Mice(), byPid), 33},
        {"ASUS headsets", pids(P::AsusHeadsets()), tablePids(A::AsusHidProtocol::Headsets(), byPid), 2},
        {"list B", pids(P::ReceiverListB()), tablePids(A::MouseReceiverCatalog::ListB(), receiverPid), 13},
        {"SteelSeries", pids(P::SteelSeriesModels()), tablePids(A::SteelSeriesProtocol::Models(), byPid), 45},
        {"HyperX", pids(P::HyperXModels()), tablePids(A::HyperXHeadsetProtocol::Models(), byPid), 12},
        {"Corsair", pids(P::CorsairModels()), tablePids(A::CorsairProtocol::Models(), byPid), 13},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Vector equality requires the same product ids in the same order, so a reordered or
        // filtered projection fails here.
        EXPECT_EQ(c.Projected, c.Table);
        EXPECT_EQ(c.Projected.size(), c.Size);
        rows += c.Projected.size();
    }
    // These ten tables give all projected rows but the MCHOSE, split Compx and extended ones (40).
    EXPECT_EQ(rows, 248u);
}

// Whole rows, every field compared, from each projected table.
TEST(DeviceCatalogProjection, RowsCarryTheirTablesFamilyPrefixAndCredit) {
    // Builds a documentation-only row with no verification note; the one verified row starts from
    // it and is then upgraded.
    const auto docs = [](std::uint16_t vid, std::uint16_t pid, std::string model, std::string family, DeviceKind kind,
                         std::string prefix, std::string source) {
        return DeviceCatalogEntry{.VendorId = vid, .ProductId = pid, .Model = std::move(model),
                                  .ProtocolFamily = std::move(family), .Kind = kind, .Verification = Tier::DocsOnly,
                                  .AdapterPrefix = std::move(prefix), .Source = std::move(source),
                                  .VerifiedNote = std::nullopt};
    };
    using K = DeviceKind;
    // Credit strings shared by several expected rows of the same maker; they must match the
    // projected Source field character for character.
    const std::string razerMice = "OpenRazer / Razer Battery Report（MIT）/ HaloBattery（MIT）";
    const std::string asus = "G-Helper / HaloBattery（MIT）";
    const std::string steelSeries = "HeadsetControl / rivalcfg / alloyctl / HaloBattery（MIT）";
    const std::string hyperX = "HeadsetControl / HyperHeadset / HaloBattery（MIT）";
    const std::string corsair = "HeadsetControl / ckb-next / OpenLinkHub / HaloBattery（MIT）";
    // Only Verification and VerifiedNote differ from the docs() defaults for this row.
    auto verifiedAsus = docs(0x0B05, 0x1934, "ASUS ROG 无线键盘", "ASUS ROG 65B", K::Keyboard, "asus:",
                             "Windows 11 实机诊断验证（2026-11-20）/ G-Helper");
    verifiedAsus.Verification = Tier::HardwareVerified;
    verifiedAsus.VerifiedNote = "Windows 11 实机读到 100%（2026-11-20）";
    const DeviceCatalogEntry expected[] = {
        docs(0x3554, 0xF58A, "VXE R1 系列", "Compx-OUT", K::Mouse, "mouse:", "atk-control / HaloBattery"),
        docs(0x36A7, 0xA880, "WLmouse Beast X Max", "XVI-NEW", K::Mouse, "mouse:", "WL MOUSE HUB / HaloBattery"),
        docs(0x1D57, 0xFA60, "ATTACK SHARK / Delux 鼠标", "1D57 Input 03", K::Mouse, "passive-mouse:",
             "HaloBattery / mouse-battery-tray / OpenMouse"),
        docs(0x24AE, 0x1205, "Rapoo VT9 Pro", "Rapoo Feature 2A", K::Mouse, "rapoo-vt9:", "OpenMouse"),
        docs(0x1532, 0x007D, "Razer DeathAdder V2 Pro", "Razer 90B", K::Mouse, "razer-90b:", razerMice),
        docs(0x1532, 0x025C, "Razer BlackWidow V3 Pro", "Razer 90B", K::Keyboard, "razer-90b:",
             "OpenRazer / HaloBattery（MIT）"),
        verifiedAsus,
        docs(0x0B05, 0x1A85, "ROG Azoth", "ASUS ROG 65B", K::Keyboard, "asus:", asus),
        docs(0x0B05, 0x1AD0, "ROG Harpe II Ace", "ASUS ROG 64B (RID 03)", K::Mouse, "asus-mouse:", asus),
        docs(0x0B05, 0x1C69, "ROG Harpe II Ace", "ASUS ROG 65B (12 07)", K::Mouse, "asus-mouse:", asus),
        docs(0x0B05, 0x18D7, "ROG Strix Go 2.4", "ASUS Strix Go Feature FF", K::Headset, "asus-headset:", asus),
        docs(0x3710, 0x3414, "Pulsar X2 CrazyLight Mini", "Compx-OUT", K::Mouse, "mouse:",
             "python-pulsar-mouse-tool / HaloBattery（MIT）"),
        docs(0x258A, 0x2022, "Glorious Model O Wireless", "XVI-NEW", K::Mouse, "mouse:",
             "GloriousBatteryMonitor / HaloBattery（MIT）"),
        docs(0x1038, 0x2202, "SteelSeries Arctis Nova 7", "SteelSeries B0", K::Headset, "steelseries:", steelSeries),
        docs(0x1038, 0x1838, "SteelSeries Aerox 3 Wireless", "SteelSeries Aerox D2", K::Mouse, "steelseries:",
             steelSeries),
        docs(0x1038, 0x1290, "SteelSeries Arctis Pro Wireless", "SteelSeries Arctis", K::Headset, "steelseries:",
             steelSeries),
        docs(0x0951, 0x16C4, "HyperX Cloud Flight Wireless", "HyperX Cloud Flight", K::Headset, "hyperx:", hyperX),
        docs(0x03F0, 0x06BE, "HyperX Cloud III S Wireless", "HyperX Cloud III S", K::Headset, "hyperx:", hyperX),
        docs(0x1B1C, 0x2B07, "Corsair K65 PLUS Wireless", "Corsair Bragi", K::Keyboard, "corsair:", corsair),
        docs(0x1B1C, 0x0A97, "Corsair HS80 Max Wireless", "Corsair Void v2", K::Headset, "corsair:", corsair),
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.Model);
        // Looks up by vendor and product id and compares the whole entry, so a row with the same
        // ids but any differing field fails.
        const auto* entry = DeviceCatalog::FindEntry(row.VendorId, row.ProductId);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*entry, row);
    }
}

// Only the ASUS keyboard read on real hardware is verified; every other projected row is
// documentation-only and carries no note.
TEST(DeviceCatalogProjection, OnlyTheVerifiedAsusKeyboardIsHardwareVerified) {
    std::size_t verified = 0;
    for (const auto& section : CatalogLayout()) {
        for (const auto& row : section.Projected) {
            SCOPED_TRACE(row.VidPid());
            // The single row expected to be hardware-verified, identified by its vendor 0x0B05 and
            // product 0x1934.
            if (row.VendorId == 0x0B05 && row.ProductId == 0x1934) {
                ++verified;
                EXPECT_EQ(row.Verification, Tier::HardwareVerified);
                EXPECT_EQ(row.VerifiedNote, "Windows 11 实机读到 100%（2026-11-20）");
            } else {
                EXPECT_EQ(row.Verification, Tier::DocsOnly);
                EXPECT_EQ(row.VerifiedNote, std::nullopt);
            }
        }
    }
    // Exactly one match, so a duplicate verified row or a missing one both fail.
    EXPECT_EQ(verified, 1u);
    // Queries by identity rather than by ids; the identity's id carries the "asus:" adapter prefix
    // and its name equals that row's model.
    EXPECT_EQ(DeviceCatalog::GetVerification(DeviceIdentity{.Id = "asus:usb#1", .Name = "ASUS ROG 无线键盘"}),
              Tier::HardwareVerified);
}

// The complete catalog: 83 written rows and 288 projected ones. Holds once the MCHOSE mouse
// entries and the split Compx and extended-peripheral tables are projected too.
TEST(DeviceCatalogProjection, HoldsEveryProjectedTable) {
    // These three tables give 2 + 3 + 35 = 40 rows, which with the 248 counted above make 288.
    EXPECT_EQ(P::MchoseMice().size(), 2u);
    EXPECT_EQ(P::SplitCompxModels().size(), 3u);
    EXPECT_EQ(P::ExtendedPeripheralModels().size(), 35u);
    EXPECT_EQ(ProjectedRowCount(), 288u);
    // 83 written rows plus 288 projected rows give 371.
    EXPECT_EQ(DeviceCatalog::Entries().size(), 371u);
}

}  // namespace
}  // namespace Tovra::Core
