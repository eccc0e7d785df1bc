/*
 * Table-driven tests pin down the byte-level rules of the battery protocol helpers. They cover
 * which outgoing frames the request whitelist accepts, how the fixed queries are encoded, and how
 * keyboard, mouse and headset replies decode to a reading, to asleep, or to no result. They also
 * cover how the receiver pair list yields product ids and what the model tables hold. Frames are
 * written as hex text and turned into bytes by Bytes and Padded, and each loop wraps its checks in
 * SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/adapters/asus/AsusHidProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedAsus.h"

namespace Tovra::Core::Adapters {

// Lets gtest print a decoded battery in failure messages; defining it in the adapters namespace
// lets argument-dependent lookup find it for the optional results compared below.
void PrintTo(const AsusBattery& b, std::ostream* os) {
    *os << "{Asleep=" << b.Asleep << " Percentage=" << b.Percentage << " IsEstimated=" << b.IsEstimated
        << " Charging=" << ToString(b.Charging) << "}";
}

namespace {

using Testing::Bytes;
using Testing::Padded;
using Testing::SimulatedAsusHeadset;
namespace P = AsusHidProtocol;
using C = ChargingState;
using L = AsusBatteryLayout;
using S = AsusMouseScale;
using Result = std::optional<AsusBattery>;

// Expected result for a standby reply: only Asleep is set, every other field keeps its default.
const Result Asleep = AsusBattery{.Asleep = true};
// Builds an awake expected reading; estimated defaults to false because only the five-step mouse
// scale produces estimates here.
Result Battery(int percentage, C charging, bool estimated = false) {
    return AsusBattery{.Percentage = percentage, .IsEstimated = estimated, .Charging = charging};
}

// Hex text of the StrixGo request, so Padded can extend it to a length like the literal frames.
std::string StrixGo() {
    return Testing::Hex(P::StrixGoRequest);
}

// Accepted frames are the encoded queries at 64 or 65 bytes, or 70 for StrixGo. Refusals cover a
// length of 63 or 66, a nonzero padding byte, a report id paired with the wrong subcommand, an
// unknown subcommand, and a headset write whose last byte differs from the encoded query.
TEST(AsusHidProtocol, WhitelistRefusesByLengthPaddingAndPrefix) {
    // Byte 10 lies past the three command bytes, so setting it turns a valid keyboard query into
    // one with dirty padding.
    auto paddingSet = Padded("00 12 01", 64);
    paddingSet[10] = 0x01;
    // Byte 12 lies likewise past the StrixGo command and must stay zero for the 70-byte frame to
    // pass.
    auto strixGoPadding = Padded(StrixGo(), 70);
    strixGoPadding[12] = 0x01;
    const std::pair<const char*, std::pair<std::vector<std::uint8_t>, bool>> cases[] = {
        {"Keyboard64", {Padded("00 12 01", 64), true}},
        {"Keyboard65", {Padded("00 12 01", 65), true}},
        {"Mouse64", {Padded("00 12 07", 64), true}},
        {"OmniKeyboard", {Padded("02 12 01", 65), true}},
        {"OmniMouse", {Padded("03 12 07", 64), true}},
        {"PairList", {Padded("01 A0", 64), true}},
        {"StrixGo64", {Padded(StrixGo(), 64), true}},
        {"StrixGo70", {Padded(StrixGo(), 70), true}},
        {"Short63", {Padded("00 12 01", 63), false}},
        {"Long66", {Padded("00 12 07", 66), false}},
        {"PaddingByte10", {paddingSet, false}},
        {"PairListPadding", {Padded("01 A0 01", 64), false}},
        {"StrixGoPadding", {strixGoPadding, false}},
        {"StrixGoShort", {Padded(StrixGo(), 63), false}},
        {"ReportId1Keyboard", {Padded("01 12 01", 64), false}},
        {"ReportId2Mouse", {Padded("02 12 07", 64), false}},
        {"ReportId3Keyboard", {Padded("03 12 01", 64), false}},
        {"OtherSubcommand", {Padded("00 12 02", 64), false}},
        {"FeatureWrite", {Padded("FF 08 00 FD 04 12 F1 03 52 02", 64), false}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(P::AllowsRequest(c.first), c.second);
    }
}

// Each encoder writes its command and zero-pads it to the requested length. A length shorter than
// the command truncates it, so 2 keeps only 00 12, and a negative length yields an empty frame.
TEST(AsusHidProtocol, EncodesTheFixedQueries) {
    EXPECT_EQ(P::EncodeKeyboardBattery(65, 0), Padded("00 12 01", 65));
    EXPECT_EQ(P::EncodeKeyboardBattery(64, 2), Padded("02 12 01", 64));
    EXPECT_EQ(P::EncodeMouseBattery(64, 3), Padded("03 12 07", 64));
    EXPECT_EQ(P::EncodeHeadsetBattery(64), Padded("FF 08 00 FD 04 12 F1 03 52 01", 64));
    EXPECT_EQ(P::EncodeOmniPairList(65), Padded("01 A0", 65));
    EXPECT_EQ(P::EncodeMouseBattery(2, 0), Bytes("00 12"));
    EXPECT_TRUE(P::EncodeHeadsetBattery(-1).empty());
}

// Byte6 reads the level at index 6 and Byte11 at index 11, each one less when the report id is
// absent; 01 or 02 at index 9 means charging. In these cases Auto keeps the index-6 level unless
// it is 10 or less and index 11 holds 11..100: 05 with 50 gives 80, 32 stays 50, and 05 with 65 or
// 0A stays 5.
TEST(AsusHidProtocol, DecodesKeyboardReplies) {
    struct Case {
        const char* Name;
        std::string Reply;
        L Layout;
        std::uint8_t ReportId;
        Result Expected;
    };
    // Level 0 means standby unless the charging flag is set; a level over 100, fewer than 12
    // bytes, a mismatched report id or the mouse subcommand give no result.
    const Case cases[] = {
        {"ZeroLevelNoFlagIsStandby", "00 12 01 00 00 00 00 00 00 00 00 00", L::Byte6, 0, Asleep},
        {"ZeroLevelChargingIsZero", "00 12 01 00 00 00 00 00 00 01 00 00", L::Byte6, 0, Battery(0, C::Charging)},
        {"Byte6", "00 12 01 00 00 00 40 00 00 00 00 50", L::Byte6, 0, Battery(64, C::NotCharging)},
        {"Byte11", "00 12 01 00 00 00 40 00 00 02 00 50", L::Byte11, 0, Battery(80, C::Charging)},
        {"Byte11Above100", "00 12 01 00 00 00 05 00 00 00 00 65", L::Byte11, 0, std::nullopt},
        {"AutoTakesLateByte", "00 12 01 00 00 00 05 00 00 00 00 50", L::Auto, 0, Battery(80, C::NotCharging)},
        {"AutoKeepsEarlyAbove10", "00 12 01 00 00 00 32 00 00 00 00 50", L::Auto, 0, Battery(50, C::NotCharging)},
        {"AutoLateAbove100", "00 12 01 00 00 00 05 00 00 00 00 65", L::Auto, 0, Battery(5, C::NotCharging)},
        {"AutoLateBelow11", "00 12 01 00 00 00 05 00 00 00 00 0A", L::Auto, 0, Battery(5, C::NotCharging)},
        {"WithoutReportId", "12 01 00 00 00 40 00 00 00 00 00 00", L::Byte6, 0, Battery(64, C::NotCharging)},
        {"Standby", "00 FF AA 00 00 00 00 00 00 00 00 00", L::Byte6, 0, Asleep},
        {"StandbyWithoutReportId", "FF AA 00 00 00 00 00 00 00 00 00 00", L::Byte6, 0, Asleep},
        {"GivenReportId", "02 12 01 00 00 00 40 00 00 01 00 00", L::Byte6, 2, Battery(64, C::Charging)},
        {"OtherReportId", "03 12 01 00 00 00 40 00 00 00 00 00", L::Byte6, 2, std::nullopt},
        {"UnknownFirstByte", "05 12 01 00 00 00 40 00 00 00 00 00", L::Byte6, 0, std::nullopt},
        {"MouseSubcommand", "00 12 07 00 00 00 40 00 00 00 00 00", L::Byte6, 0, std::nullopt},
        {"Above100", "00 12 01 00 00 00 65 00 00 00 00 00", L::Byte6, 0, std::nullopt},
        {"ElevenBytes", "00 12 01 00 00 00 40 00 00 00 00", L::Byte6, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecodeKeyboardBattery(Bytes(c.Reply), c.Layout, c.ReportId), c.Expected);
    }
    // A 65-byte padded echo of the query has both candidate level bytes zero and no flag, so Auto
    // decodes it as asleep.
    EXPECT_EQ(P::TryDecodeKeyboardBattery(Padded("00 12 01", 65), L::Auto, 0), Asleep);
}

// The mouse level sits at index 5 and the charging flag at index 10. FiveStep multiplies a level
// of 0..4 by 25 and marks the result estimated, so 3 gives 75 and 5 is rejected. Percent takes the
// byte as is, so 64 hex is 100. Replies need 11 bytes with a report id, or 10 without.
TEST(AsusHidProtocol, DecodesMouseReplies) {
    struct Case {
        const char* Name;
        std::string Reply;
        S Scale;
        std::uint8_t ReportId;
        Result Expected;
    };
    const Case cases[] = {
        {"FiveStep3", "00 12 07 00 00 03 00 00 00 00 00", S::FiveStep, 0, Battery(75, C::NotCharging, true)},
        {"FiveStep5", "00 12 07 00 00 05 00 00 00 00 00", S::FiveStep, 0, std::nullopt},
        {"FiveStepZeroCharging", "00 12 07 00 00 00 00 00 00 00 01", S::FiveStep, 0, Battery(0, C::Charging, true)},
        {"ZeroNoFlagIsStandby", "00 12 07 00 00 00 00 00 00 00 00", S::Percent, 0, Asleep},
        {"Percent", "00 12 07 00 00 64 00 00 00 00 01", S::Percent, 0, Battery(100, C::Charging)},
        {"PercentAbove100", "00 12 07 00 00 65 00 00 00 00 00", S::Percent, 0, std::nullopt},
        {"WithoutReportId", "12 07 00 00 32 00 00 00 00 00", S::Percent, 0, Battery(50, C::NotCharging)},
        {"TooShortForOffset", "00 12 07 00 00 32 00 00 00 00", S::Percent, 0, std::nullopt},
        {"NineBytes", "12 07 00 00 32 00 00 00 00", S::Percent, 0, std::nullopt},
        {"ReportId3", "03 12 07 00 00 32 00 00 00 00 00", S::Percent, 3, Battery(50, C::NotCharging)},
        {"ReportId3Standby", "03 FF AA 00 00 00 00 00 00 00 00", S::Percent, 3, Asleep},
        {"ReportId3WrongFirstByte", "00 12 07 00 00 32 00 00 00 00 00", S::Percent, 3, std::nullopt},
        {"KeyboardSubcommand", "00 12 01 00 00 32 00 00 00 00 00", S::Percent, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecodeMouseBattery(Bytes(c.Reply), c.Scale, c.ReportId), c.Expected);
    }
    // An empty report from a receiver whose mouse sleeps lacks even the 12 07.
    EXPECT_EQ(P::TryDecodeMouseBattery(Padded("03", 64), S::Percent, 3), Asleep);
    // The same rule holds with report id 0 at 65 bytes: a lone id byte followed by zeros is
    // standby, not a malformed reply.
    EXPECT_EQ(P::TryDecodeMouseBattery(Padded("00", 65), S::FiveStep, 0), Asleep);
}

// Millivolts map by threshold: 4096 and above give 100, 4095 and 3900 give 75, 3700 gives 50, 3500
// gives 25, and 3499 or less gives 10. The charging flag lowers 3900 to 50 and 4099 to 75 but
// leaves 4200 at 100, and Forced reports any reading as charging. Zero millivolts, another command
// or a 12-byte frame give no result.
TEST(AsusHidProtocol, DecodesHeadsetVoltage) {
    struct Case {
        const char* Name;
        std::string Reply;
        bool Forced;
        Result Expected;
    };
    // Passing id=false drops the leading report id byte, which is why WithoutReportId appends a
    // byte to keep the 13-byte length.
    const auto frame = [](int mv, bool flag, bool id = true) { return SimulatedAsusHeadset::Frame(mv, flag, id); };
    const Case cases[] = {
        {"Full", frame(4097, false), false, Battery(100, C::NotCharging)},
        {"Threshold4096", frame(4096, false), false, Battery(100, C::NotCharging)},
        {"Below4096", frame(4095, false), false, Battery(75, C::NotCharging)},
        {"ThreeQuarters", frame(3900, false), false, Battery(75, C::NotCharging)},
        {"Half", frame(3700, false), false, Battery(50, C::NotCharging)},
        {"Quarter", frame(3500, false), false, Battery(25, C::NotCharging)},
        {"Low", frame(3499, false), false, Battery(10, C::NotCharging)},
        {"ChargingAdjusted", frame(3900, true), false, Battery(50, C::Charging)},
        {"ChargingAbove4100NotAdjusted", frame(4200, true), false, Battery(100, C::Charging)},
        {"Charging4099Adjusted", frame(4099, true), false, Battery(75, C::Charging)},
        {"CableAlwaysCharging", frame(3900, false), true, Battery(50, C::Charging)},
        {"ChargingNearZero", frame(100, true), false, Battery(10, C::Charging)},
        {"WithoutReportId", frame(3900, true, false) + " 00", false, Battery(50, C::Charging)},
        {"ZeroMillivolts", frame(0, false), false, std::nullopt},
        {"OtherCommand", "FF 1C 00 00 00 00 00 00 00 00 00 3C 0F", false, std::nullopt},
        {"TwelveBytes", frame(3900, false, false), false, std::nullopt},
        {"Standby", "FF FF AA 00 00 00 00 00 00 00 00 00 00", false, Asleep},
        {"ZeroHeader", "FF 00 00 00 1B 00 00 00 00 00 00 3C 0F", false, Asleep},
        {"ZeroHeaderWithoutReportId", "00 00 00 00 00 00 00 00 00 00 00 00 00", true, Asleep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecodeHeadsetBattery(Bytes(c.Reply), c.Forced), c.Expected);
    }
}

// Ids are read little-endian from bytes 5-6, 9-10 and so on, four bytes apart after the 01 A0
// header; other record bytes are ignored. A zero id ends the list even when later records hold
// ids, a cut-off record is dropped, and a wrong report id or subcommand gives nothing.
TEST(AsusHidProtocol, DecodesTheOmniPairList) {
    const std::pair<std::vector<std::uint8_t>, std::vector<std::uint16_t>> cases[] = {
        {Padded("01 A0 00 00 00 65 1B 00 00 0E 1C 00 00", 64), {0x1B65, 0x1C0E}},
        {Padded("01 A0 00 00 00 00 00 00 00 0E 1C", 64), {}},
        {Bytes("01 A0 00 00 00 65"), {}},
        {Padded("01 A1 00 00 00 65 1B", 64), {}},
        {Padded("02 A0 00 00 00 65 1B", 64), {}},
        {Bytes("01 A0 00 00 00 65 1B"), {0x1B65}},
        {Bytes("01 A0 00 00 00 65 1B 00 00 0E"), {0x1B65}},  // a record cut off at the end
        {Padded("01 A0 AA BB CC 85 1A DD EE 65 1B", 64), {0x1A85, 0x1B65}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(P::DecodeOmniPairList(cases[i].first), cases[i].second);
    }
}

// The distinct-id count across keyboards, mice and headsets (12 + 33 + 2 = 47) catches duplicates;
// the receiver-only tables stay out of that union.
TEST(AsusHidProtocol, TablesAndLookups) {
    EXPECT_EQ(P::Keyboards().size(), 12u);
    EXPECT_EQ(P::Mice().size(), 33u);
    EXPECT_EQ(P::Headsets().size(), 2u);
    EXPECT_EQ(P::OmniMice().size(), 12u);
    EXPECT_EQ(P::OmniKeyboards().size(), 7u);
    std::set<std::uint16_t> pids;
    for (const auto& m : P::Keyboards()) pids.insert(m.Pid);
    for (const auto& m : P::Mice()) pids.insert(m.Pid);
    for (const auto& m : P::Headsets()) pids.insert(m.Pid);
    EXPECT_EQ(pids.size(), 47u);  // no product id twice, within or across the tables

    int numbered = 0;
    for (const auto& m : P::Mice()) {
        // Every mouse without a report id must sit on interface 0 with no usage page; the one
        // exception is compared field by field.
        if (m.ReportId == 0) {
            EXPECT_EQ(m.InterfaceNumber, 0);
            EXPECT_EQ(m.UsagePage, std::nullopt);
            continue;
        }
        ++numbered;
        EXPECT_EQ(m, (AsusMouseModel{.Pid = 0x1AD0,
                                     .Name = "ROG Harpe II Ace",
                                     .Connection = DeviceConnection::Receiver,
                                     .Scale = S::Percent,
                                     .InterfaceNumber = 2,
                                     .UsagePage = 0xFF01,
                                     .ReportId = 3}));
    }
    EXPECT_EQ(numbered, 1);
    // Lookups return pointers: null for an absent id or an id from another table, as with a
    // keyboard id passed to FindMouse.
    EXPECT_EQ(P::FindMouse(0x1C69)->ReportId, 0);
    EXPECT_EQ(P::FindMouse(0x18E5)->Scale, S::FiveStep);
    EXPECT_EQ(P::FindKeyboard(0x1934)->Layout, L::Auto);
    EXPECT_EQ(P::FindKeyboard(0x193E)->Connection, DeviceConnection::Receiver);
    EXPECT_EQ(P::FindHeadset(0x18D7)->Connection, DeviceConnection::UsbCable);
    EXPECT_EQ(P::FindKeyboard(std::nullopt), nullptr);
    EXPECT_EQ(P::FindMouse(0x1934), nullptr);
    // The receiver-only keyboard table is indexed by product id, so at throws if the id is
    // missing.
    EXPECT_EQ(P::OmniKeyboards().at(0x1B06).Layout, L::Byte11);

    EXPECT_TRUE(P::IsKnownPid(0x1ACE));
    EXPECT_TRUE(P::IsKnownPid(0x18D6));
    EXPECT_TRUE(P::IsKnownPid(0x1AD0));
    EXPECT_FALSE(P::IsKnownPid(0x1B65));  // only ever seen behind an OMNI receiver
    EXPECT_FALSE(P::IsKnownPid(std::nullopt));
    EXPECT_TRUE(P::IsStrixGoFeatureCandidate(0x0B05, 0x18D7, 64));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
