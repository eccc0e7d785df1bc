/*
 * Tests the DomesticMouseStatus catalog. Find looks up a row by vendor and product, and Match
 * picks a row for a HID collection by usage, interface, lengths and declared input report IDs.
 * Detect turns an inventory into targets, split by whether a row reads feature reports. A row's
 * Decode parses a status report into a DomesticStatusReport, and CopyDiagnosticFields copies only
 * the bytes the decoder uses into a zeroed buffer. Collection builds test HidInterfaces with no
 * output report.
 */
#include <gtest/gtest.h>

#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;
using S = DomesticStatusReport;
using C = ChargingState;

HidInterface Collection(std::uint16_t vid, std::uint16_t pid, std::uint16_t page, std::uint16_t usage,
                        std::optional<std::uint8_t> iface, std::uint16_t input, std::uint16_t feature = 0,
                        std::string receiver = "r") {
    // The path is made from the product ID, so different products get different paths; the
    // receiver id defaults to "r".
    return HidInterface{.ReceiverId = std::move(receiver), .Path = "p-" + std::to_string(pid), .VendorId = vid,
                        .ProductId = pid, .UsagePage = page, .Usage = usage, .InputLength = input,
                        .OutputLength = 0, .FeatureLength = feature, .InterfaceNumber = iface};
}

// VT7 matches usage 0x000E on interface 1, and usage 0x0002 with no interface. An input length of
// 8 instead of 9 fails. The 0x1205 feature collection maps to a row marked Feature. The Delux
// collection needs interface 2. A declared report-ID list must include 03, so "03,05" passes and
// "05" alone fails. Bluetooth HID is refused.
TEST(DomesticMouseStatusMatch, FollowsShapeInterfaceAndReportIds) {
    const auto* vt7 = DomesticMouseStatus::Find(0x24AE, 0x1413);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x24AE, 0x1413, 0xFF00, 0x000E, 1, 9)), vt7);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x24AE, 0x1413, 0xFF00, 0x0002, std::nullopt, 9)), vt7);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x24AE, 0x1413, 0xFF00, 0x0002, 1, 8)), nullptr);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x24AE, 0x1205, 0xFF0B, 0x0104, 0, 0, 10))->Feature, true);

    auto delux = Collection(0x1D57, 0xFA60, 0x000A, 0x0000, 2, 5);
    EXPECT_NE(DomesticMouseStatus::Match(delux), nullptr);
    delux.InputReportIds = "03,05";
    EXPECT_NE(DomesticMouseStatus::Match(delux), nullptr);
    delux.InputReportIds = "05";
    EXPECT_EQ(DomesticMouseStatus::Match(delux), nullptr);
    delux.InputReportIds.reset();
    delux.BluetoothHid = true;
    EXPECT_EQ(DomesticMouseStatus::Match(delux), nullptr);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x1D57, 0xFA60, 0x000A, 0x0000, 1, 5)), nullptr);
    EXPECT_EQ(DomesticMouseStatus::Match(Collection(0x1D57, 0xFA60, 0x000A, 0x0000, std::nullopt, 5)), nullptr);
}

TEST(DomesticMouseStatusDetect, GivesOneTargetPerUnambiguousReceiver) {
    const DeviceInventory inventory{.Hid = std::vector{
                                        Collection(0x1D57, 0xFA60, 0x000A, 0x0000, 2, 5, 0, "a"),
                                        Collection(0x24AE, 0x1413, 0xFF00, 0x0002, 1, 9, 0, "b"),
                                        Collection(0x24AE, 0x1413, 0xFF00, 0x000E, 2, 9, 0, "B"),
                                        Collection(0x24AE, 0x1205, 0xFF0B, 0x0104, 0, 0, 10, "c"),
                                    }};
    // false yields only passive-report rows; the two 0x1413 collections on receivers "b" and "B"
    // give no target in either mode.
    const auto passive = DomesticMouseStatus::Detect(inventory, false);
    ASSERT_EQ(passive.size(), 1u);
    EXPECT_EQ(passive[0].Device,
              (DeviceIdentity{.Id = "passive-mouse:a", .Name = "ATTACK SHARK / Delux 鼠标", .Kind = DeviceKind::Mouse,
                              .Source = AdaptationSource::Catalog, .Verification = VerificationTier::DocsOnly,
                              .Connection = DeviceConnection::Receiver, .UsesPassiveBatteryReports = true,
                              .SourceLabel = "2.4G 无线接收器"}));
    // true yields only feature-reading rows, and these are not marked as using passive battery
    // reports.
    const auto feature = DomesticMouseStatus::Detect(inventory, true);
    ASSERT_EQ(feature.size(), 1u);
    EXPECT_EQ(feature[0].Device.Id, "rapoo-vt9:c");
    EXPECT_FALSE(feature[0].Device.UsesPassiveBatteryReports);
}

struct DecodeCase {
    const char* Name;
    std::uint16_t Product;
    std::string_view Report;
    S Expected;
};

// S{} is the not-decoded result. For Beken rows, "01 4B" means discharging at 0x4B = 75. R1 counts
// in tenths, so 07 gives 70. Charging withholds the level, and full (02) reports 100. For Incott,
// the top bit of byte 1 marks charging and the low seven bits give the level: 0xE4 is charging at
// 100, 0x80 is charging at 0, and 0x65 or 0xE5 (101) is rejected. For VT7, byte 7 is the state and
// byte 8 the level (0x20 = 32). For VT9, the last byte is the level (0x37 = 55).
const DecodeCase DecodeCases[] = {
    {"X11Discharging", 0xFA60, "03 55 40 01 4B", S{true, "ATTACK SHARK X11", C::NotCharging, 75}},
    {"R1InTenths", 0xFA60, "03 10 40 00 07", S{true, "ATTACK SHARK R1 / X6", C::Unknown, 70}},
    {"X3MaxCharging", 0xFA60, "03 4E 40 02 00", S{true, "ATTACK SHARK X3 Max", C::Charging, std::nullopt}},
    {"X11Full", 0xFA60, "03 55 40 02 00", S{true, "ATTACK SHARK X11", C::Full, 100}},
    {"StateThree", 0xFA60, "03 20 40 03 00", S{true, "Delux M600 Pro", C::Charging, std::nullopt}},
    {"WrongMarker", 0xFA60, "03 55 41 01 4B", S{}},
    {"ZeroLevel", 0xFA60, "03 55 40 01 00", S{}},
    {"TenthsAboveTen", 0xFA60, "03 85 40 01 0B", S{}},
    {"UnknownCode", 0xFA60, "03 99 40 01 4B", S{}},
    {"WrongReportId", 0xFA60, "04 55 40 01 4B", S{}},
    {"ShortReport", 0xFA60, "03 55 40 01", S{}},
    {"InphicCharging", 0xFA65, "03 93 40 03 00", S{true, "Inphic IN9 Pro", C::Charging, std::nullopt}},
    {"InphicForeignCode", 0xFA65, "03 55 40 01 4B", S{}},
    {"IncottFull", 0x522C, "09 64 00 00 00 00 00 00", S{true, std::nullopt, C::NotCharging, 100}},
    {"IncottCharging", 0x522C, "09 E4 00 00 00 00 00 00", S{true, std::nullopt, C::Charging, 100}},
    {"IncottChargingEmpty", 0x522C, "09 80 00 00 00 00 00 00", S{true, std::nullopt, C::Charging, 0}},
    {"IncottTooHigh", 0x522C, "09 65 00 00 00 00 00 00", S{}},
    {"IncottChargingTooHigh", 0x522C, "09 E5 00 00 00 00 00 00", S{}},
    {"Vt7Charging", 0x1413, "07 00 00 00 00 00 00 02 64", S{true, std::nullopt, C::Charging, 100}},
    {"Vt7Discharging", 0x1413, "07 00 00 00 00 00 00 01 20", S{true, std::nullopt, C::NotCharging, 32}},
    {"Vt7StateThree", 0x14A9, "07 00 00 00 00 00 00 03 20", S{}},
    {"Vt9Level", 0x1205, "2A 00 00 00 00 00 00 00 00 37", S{true, std::nullopt, C::Unknown, 55}},
    {"Vt9Empty", 0x1205, "2A 00 00 00 00 00 00 00 00 00", S{}},
    {"Vt9AllFF", 0x1205, "2A FF FF FF FF FF FF FF FF FF", S{}},
    {"Vt9Above100", 0x1205, "2A 00 00 00 00 00 00 00 00 65", S{}},
};

// The vendor is chosen from the product: 0x522C goes with 0x093A, products from 0xFA00 with
// 0x1D57, and the rest with 0x24AE.
TEST(DomesticMouseStatusDecode, ReadsEveryRowsReport) {
    for (const auto& c : DecodeCases) {
        SCOPED_TRACE(c.Name);
        const auto* row = DomesticMouseStatus::Find(c.Product == 0x522C   ? 0x093A
                                                    : c.Product >= 0xFA00 ? 0x1D57
                                                                          : 0x24AE,
                                                    c.Product);
        ASSERT_NE(row, nullptr);
        const auto report = Bytes(c.Report);
        EXPECT_EQ(row->Decode(report), c.Expected);
    }
}

// A four-byte Beken report decodes only when the state is charging, since no level is needed then.
// Discharging and tenths reports need a fifth byte and come back empty. IsEmptyFeatureBuffer
// treats a lone report ID as not empty and a report ID followed by a zero as empty.
TEST(DomesticMouseStatusDecode, BekenStepReadsOnlyInsideItsSpan) {
    const auto& row = *DomesticMouseStatus::Find(0x1D57, 0xFA60);
    // Callable directly on three or four bytes: it must not read the level byte that is not there.
    EXPECT_EQ(row.DecodeBeken(Bytes("03 55 40")), S{});
    EXPECT_EQ(row.DecodeBeken(Bytes("03 55 40 01")), S{});
    EXPECT_EQ(row.DecodeBeken(Bytes("03 10 40 00")), S{});
    EXPECT_EQ(row.DecodeBeken(Bytes("03 4E 40 02")), (S{true, "ATTACK SHARK X3 Max", C::Charging, std::nullopt}));
    EXPECT_EQ(row.DecodeBeken(Bytes("")), S{});
    EXPECT_FALSE(DomesticMouseStatus::IsEmptyFeatureBuffer(Bytes("2A")));
    EXPECT_TRUE(DomesticMouseStatus::IsEmptyFeatureBuffer(Bytes("2A 00")));
}

// The report ID is always copied. The status bytes are copied only when the marker is valid, and a
// charging report's level byte stays zero because the decoder ignores it. A VT9 report with
// another ID (2B) keeps only that ID, and empty input stays empty.
TEST(DomesticMouseStatusMasking, KeepsOnlyTheStatusBytes) {
    const auto masked = [](std::uint16_t vid, std::uint16_t pid, std::string_view report) {
        const auto bytes = Bytes(report);
        ByteVector out(bytes.size(), 0);
        DomesticMouseStatus::Find(vid, pid)->CopyDiagnosticFields(bytes, out);
        return out;
    };
    EXPECT_EQ(masked(0x1D57, 0xFA60, "03 55 40 01 4B 99 98"), Bytes("03 55 40 01 4B 00 00"));
    EXPECT_EQ(masked(0x1D57, 0xFA60, "03 55 40 02 4B"), Bytes("03 55 40 02 00"));
    EXPECT_EQ(masked(0x1D57, 0xFA60, "03 10 40 00 07"), Bytes("03 10 40 00 07"));
    EXPECT_EQ(masked(0x1D57, 0xFA60, "03 55 41 01 4B"), Bytes("03 00 00 00 00"));
    EXPECT_EQ(masked(0x1D57, 0xFA60, "03 55 40 01"), Bytes("03 00 00 00"));
    EXPECT_EQ(masked(0x093A, 0x522C, "09 50 11 22 33 44 55 66"), Bytes("09 50 00 00 00 00 00 00"));
    EXPECT_EQ(masked(0x24AE, 0x1413, "07 AA BB CC DD EE FF 01 20 77"), Bytes("07 00 00 00 00 00 00 01 20 00"));
    EXPECT_EQ(masked(0x24AE, 0x1205, "2A 11 22 33 44 55 66 77 88 37"), Bytes("2A 00 00 00 00 00 00 00 00 37"));
    EXPECT_EQ(masked(0x24AE, 0x1205, "2B 11 22 33 44 55 66 77 88 37"), Bytes("2B 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(masked(0x24AE, 0x1205, ""), Bytes(""));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
