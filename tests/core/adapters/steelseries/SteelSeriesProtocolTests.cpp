/*
 * Unit tests for the reply decoders, the request whitelist, the encoder and the model table behind
 * the multi-family receiver adapter. One-step decoding goes through the adapter's Decode with a
 * kind per row, so each row pins how one byte layout maps to the recognised, connected,
 * percentage, estimated and charging fields. The two-step link, state and level decoders are
 * tested directly through their out parameters. The whitelist and Encode tests keep the set of
 * writable requests exact. The model table test pins the row count, the factory-built ranges and
 * the family names.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Transport.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {

// Lets gtest print decoded values readably when an EXPECT_EQ fails.
void PrintTo(const SteelSeriesDecoded& d, std::ostream* os) {
    *os << "{Recognised=" << d.Recognised << " Connected=" << d.Connected
        << " Percentage=" << (d.Percentage ? std::to_string(*d.Percentage) : "none") << " IsEstimated=" << d.IsEstimated
        << " Charging=" << ToString(d.Charging) << "}";
}

namespace {

using Testing::Bytes;
using Testing::Padded;
namespace P = SteelSeriesProtocol;
using Kind = SteelSeriesProtocolKind;
using C = ChargingState;

// Builds a recognised, connected result; Off below is recognised but disconnected with no
// percentage, and None is the all-default unrecognised result.
SteelSeriesDecoded On(int percentage, bool estimated, C charging) {
    return {.Recognised = true,
            .Connected = true,
            .Percentage = percentage,
            .IsEstimated = estimated,
            .Charging = charging};
}
SteelSeriesDecoded Off(bool estimated) {
    return {.Recognised = true, .IsEstimated = estimated};
}
const SteelSeriesDecoded None{};

struct DecodeCase {
    const char* Name;
    Kind Protocol;
    std::string Reply;
    SteelSeriesDecoded Expected;
};

// Through the adapter's Decode, as the one-step reads and the report masking call it.
TEST(SteelSeriesProtocol, DecodesEachOneStepFamily) {
    // In "B0 03 40 01", byte 1 = 03 means connected, byte 2 = 0x40 is 64 percent and byte 3 = 01
    // means charging. A level of 0xFF clamps to 100, any other status byte reads as off, one
    // leading 00 is skipped, and fewer than four bytes is unrecognised. Step layouts multiply by
    // 25, so 02 gives 50 and 03 gives 75, and 07 or 09 clamp to 100. The five-byte layout reads
    // its level from byte 3. The bud layout pairs flag bytes 3 and 4 with level bytes 5 and 6 and
    // takes the lowest level flagged 03.
    const DecodeCase cases[] = {
        {"Nova7ZeroStatusIsOff", Kind::Nova7, "B0 03 40 00", Off(false)},
        {"Nova7Charging", Kind::Nova7, "B0 03 40 01", On(64, false, C::Charging)},
        {"Nova7ClampedNotCharging", Kind::Nova7, "B0 03 FF 03", On(100, false, C::NotCharging)},
        {"Nova7OtherStateIsOff", Kind::Nova7, "B0 01 40 01", Off(false)},
        {"Nova7LeadingZero", Kind::Nova7, "00 B0 03 40 01", On(64, false, C::Charging)},
        {"Nova7TwoBytes", Kind::Nova7, "00 B0", None},
        {"Nova7ThreeBytes", Kind::Nova7, "B0 03 40", None},
        {"Nova7OtherCommand", Kind::Nova7, "B1 03 40 01", None},
        {"DiscreteStepClamped", Kind::Nova7Discrete, "B0 03 07 03", On(100, true, C::NotCharging)},
        {"DiscreteCharging", Kind::Nova7Discrete, "B0 03 02 02", On(50, true, C::Charging)},
        {"DiscreteOff", Kind::Nova7Discrete, "B0 03 02 00", Off(true)},
        {"Nova5FourBytes", Kind::Nova5, "B0 03 00 40", None},
        {"Nova5Off", Kind::Nova5, "B0 02 00 00 00", Off(false)},
        {"Nova5AllZero", Kind::Nova5, "B0 00 00 00 00", None},
        {"Nova5Charging", Kind::Nova5, "B0 03 00 50 01", On(80, false, C::Charging)},
        {"Nova5Clamped", Kind::Nova5, "B0 01 00 FF 02", On(100, false, C::NotCharging)},
        {"Arctis7PlusAllZero", Kind::Arctis7Plus, "B0 00 00 00", None},
        {"Arctis7PlusOff", Kind::Arctis7Plus, "B0 01 00 00", Off(true)},
        {"Arctis7PlusCharging", Kind::Arctis7Plus, "B0 03 03 01", On(75, true, C::Charging)},
        {"Arctis7PlusStepClamped", Kind::Arctis7Plus, "B0 03 09 00", On(100, true, C::NotCharging)},
        {"GameBudsRightOnly", Kind::GameBuds, "B0 00 00 01 03 50 40", On(64, false, C::NotCharging)},
        {"GameBudsBothLowerCounts", Kind::GameBuds, "B0 00 00 03 03 50 40", On(64, false, C::NotCharging)},
        {"GameBudsLeftOnly", Kind::GameBuds, "B0 00 00 03 01 50 40", On(80, false, C::NotCharging)},
        {"GameBudsNoneOut", Kind::GameBuds, "B0 00 00 01 01 50 40", Off(false)},
        {"GameBudsSixBytes", Kind::GameBuds, "B0 00 00 03 03 50", None},
        {"TwoStepKindGetsNothing", Kind::Arctis7_2018, "B0 03 40 01", None},
        {"ProWirelessGetsNothing", Kind::ArctisProWireless, "04", None},
        {"Arctis1Online", Kind::Arctis1, "06 12 00 5A", On(90, false, C::Unknown)},
        {"Arctis1Off", Kind::Arctis1, "06 12 01 00", Off(false)},
        {"Arctis1AllZero", Kind::Arctis1, "06 12 00 00", None},
        {"Arctis1OtherCommand", Kind::Arctis1, "06 13 00 5A", None},
        {"Arctis7LevelZeroIsOff", Kind::Arctis7, "06 18 00 00", Off(false)},
        {"Arctis7Level", Kind::Arctis7, "06 18 50 00", On(80, false, C::Unknown)},
        {"Arctis9Empty", Kind::Arctis9, "AA 01 00 64 00", On(0, false, C::NotCharging)},
        {"Arctis9FullCharging", Kind::Arctis9, "AA 01 00 9A 01", On(100, false, C::Charging)},
        {"Arctis9HalfTruncates", Kind::Arctis9, "AA 01 00 7F 00", On(50, false, C::NotCharging)},
        {"Arctis9BelowScale", Kind::Arctis9, "AA 01 00 10 00", On(0, false, C::NotCharging)},
        {"Arctis9AboveScale", Kind::Arctis9, "AA 01 00 C8 00", On(100, false, C::NotCharging)},
        {"Arctis9Off", Kind::Arctis9, "55 00 00 00 00", Off(false)},
        {"Arctis9OtherAAIsOff", Kind::Arctis9, "AA 02 00 9A 00", Off(false)},
        {"Arctis9LeadingZero", Kind::Arctis9, "00 AA 01 00 9A 01", On(100, false, C::Charging)},
        {"Arctis9LeadingZeroOff", Kind::Arctis9, "00 55 00 00 00 00", Off(false)},
        {"Arctis9Short", Kind::Arctis9, "AA 01 00 9A", None},
        {"NovaProLevel7", Kind::NovaProWireless, "06 B0 00 00 00 00 07 00 00 00 00 00 00 00 00 08",
         On(87, true, C::NotCharging)},
        {"NovaProCharging", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 00 02",
         On(50, true, C::Charging)},
        {"NovaProOff", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 00 01", Off(true)},
        {"NovaProState3", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 00 03", None},
        {"NovaProState0", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 00 00", None},
        {"NovaProState9", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 00 09", None},
        {"NovaProLevel9", Kind::NovaProWireless, "06 B0 00 00 00 00 09 00 00 00 00 00 00 00 00 08", None},
        {"NovaProShort", Kind::NovaProWireless, "06 B0 00 00 00 00 04 00 00 00 00 00 00 00 08", None},
        {"AeroxOff", Kind::AeroxMouse, "D2 00", Off(false)},
        {"AeroxOffWhileCharging", Kind::AeroxMouse, "D2 80", Off(false)},
        {"AeroxStepCharging", Kind::AeroxMouse, "D2 8B", On(50, true, C::Charging)},
        {"AeroxLowestStep", Kind::AeroxMouse, "D2 01", On(0, true, C::NotCharging)},
        {"AeroxPercent", Kind::AeroxMouse, "D2 4B", On(75, false, C::NotCharging)},
        {"AeroxPercentClamped", Kind::AeroxMouse, "D2 7F", On(100, false, C::NotCharging)},
        {"AeroxLeadingZero", Kind::AeroxMouse, "00 D2 8B", On(50, true, C::Charging)},
        {"AeroxOneByte", Kind::AeroxMouse, "D2", None},
        {"AeroxOtherCommand", Kind::AeroxMouse, "D3 10", None},
        {"Rival3AllZero", Kind::Rival3Mouse, "00 00 00 00", None},
        {"Rival3Plain", Kind::Rival3Mouse, "32 00 00", On(50, false, C::NotCharging)},
        {"Rival3ZeroCharging", Kind::Rival3Mouse, "00 00 00 01", On(0, false, C::Charging)},
        {"Rival3ZeroNeedsCharging", Kind::Rival3Mouse, "00 00 00 00 05", None},
        {"Rival3AAAbove100", Kind::Rival3Mouse, "AA 65 00 00", None},
        {"Rival3AACharging", Kind::Rival3Mouse, "AA 40 00 01", On(64, false, C::Charging)},
        {"Rival3AALeadingZero", Kind::Rival3Mouse, "00 AA 40 00 00", On(64, false, C::NotCharging)},
        {"Rival3PlainAbove100", Kind::Rival3Mouse, "65 00 00", None},
        {"Rival3BadFlag", Kind::Rival3Mouse, "32 00 02", None},
        {"Rival3TwoBytes", Kind::Rival3Mouse, "32 00", None},
    };
    // Further layouts: 06 12 carries the level in byte 3 (0x5A is 90), with byte 2 = 01 meaning
    // off. 06 18 reads byte 2 (0x50 is 80), and level zero reads as off. AA 01 maps raw 0x64 to 0
    // and 0x9A to 100, so 0x7F gives 50, and values outside clamp. The 16-byte layout reads
    // eighths at byte 6 (7 gives 87) and the state at byte 15. In D2 replies the 0x80 bit marks
    // charging. All-zero replies are unrecognised.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SteelSeriesAdapter::Decode(Bytes(c.Reply), c.Protocol), c.Expected);
    }
    // The Rival 3 receiver echoes the request before it answers.
    EXPECT_EQ(SteelSeriesAdapter::Decode(Padded("00 AA 01", 64), Kind::Rival3Mouse), None);
    // Called directly with false, a zero level decodes as connected at 0 percent rather than off,
    // the same result the 0x12AD table case expects.
    EXPECT_EQ(P::DecodeArctis7Level(Bytes("06 18 00 00"), false), On(0, false, C::Unknown));
    // A B0 reply is refused under a kind that does not use the B0 layout.
    EXPECT_EQ(P::DecodeB0(Bytes("B0 03 40 01"), Kind::Arctis1), None);
}

TEST(SteelSeriesProtocol, DecodesTheTwoStepReplies) {
    struct LinkCase {
        std::string Reply;
        bool Accepted;
        bool Connected;
    };
    // Byte 2 of a 06 14 reply is 03 for connected and 01 for disconnected. Rejected replies also
    // leave connected false, even though each case starts it at true.
    const LinkCase arctis7[] = {{"06 14 03 00", true, true},
                                {"06 14 01 00", true, false},
                                {"06 14 03", false, false},
                                {"06 18 03 00", false, false}};
    for (const auto& c : arctis7) {
        SCOPED_TRACE(c.Reply);
        bool connected = true;
        EXPECT_EQ(P::TryDecodeArctis7Link(Bytes(c.Reply), connected), c.Accepted);
        EXPECT_EQ(connected, c.Connected);
    }
    // State 04 means connected and 02 disconnected, and one leading 00 is skipped; 03 and an empty
    // reply are rejected and clear the flag.
    const LinkCase state[] = {{"04", true, true},        {"00 04", true, true}, {"02", true, false},
                              {"00 02 00", true, false}, {"03", false, false},  {"", false, false},
                              {"00 03", false, false}};
    for (const auto& c : state) {
        SCOPED_TRACE(c.Reply);
        bool connected = true;
        EXPECT_EQ(P::TryDecodeProWirelessState(Bytes(c.Reply), connected), c.Accepted);
        EXPECT_EQ(connected, c.Connected);
    }
    struct LevelCase {
        std::string Reply;
        bool Accepted;
        int Percentage;
    };
    // A byte above 4 after a leading 00 means the 00 is the level itself, not a report id.
    const LevelCase level[] = {{"03", true, 75}, {"00 03", true, 75}, {"04 00", true, 100},
                               {"05", false, 0}, {"00 05", true, 0},  {"", false, 0}};
    for (const auto& c : level) {
        SCOPED_TRACE(c.Reply);
        int percentage = 42;
        EXPECT_EQ(P::TryDecodeProWirelessLevel(Bytes(c.Reply), percentage), c.Accepted);
        EXPECT_EQ(percentage, c.Percentage);
    }
}

TEST(SteelSeriesProtocol, WhitelistAdmitsExactlyTheListedRequests) {
    // Trailing zero padding of any length is accepted. A missing byte ("00 AA" without 01), an
    // extra non-zero byte or a different command byte is refused.
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {Padded("00 B0", 64), true},
        {Padded("00 20", 8), true},
        {Bytes("00 D2"), true},
        {Bytes("00 AA 01"), true},
        {Padded("00 AA 01", 64), true},
        {Padded("06 12", 64), true},
        {Padded("06 14", 64), true},
        {Padded("06 18", 64), true},
        {Padded("06 B0", 64), true},
        {Padded("40 AA", 31), true},
        {Bytes("41 AA"), true},
        {Bytes(""), false},
        {Bytes("00"), false},
        {Bytes("00 AA"), false},
        {Padded("00 AA 02", 64), false},
        {Padded("00 B0 01", 64), false},
        {Bytes("00 B0 00 00 01"), false},
        {Padded("06 16", 64), false},
        {Padded("42 AA", 64), false},
        {Padded("40 AB", 64), false},
        {Padded("01 B0", 64), false},
        {Padded("06 18 00 00 00 00 00 01", 64), false},
    };
    for (const auto& [request, allowed] : cases) {
        SCOPED_TRACE(Testing::Hex(request));
        EXPECT_EQ(P::AllowsRequest(request), allowed);
    }
}

TEST(SteelSeriesProtocol, EncodeRefusesWhatTheWhitelistRefuses) {
    // Encode pads an allowed request with zeros to the given length.
    EXPECT_EQ(P::Encode(64, Bytes("00 AA 01")), Padded("00 AA 01", 64));
    EXPECT_EQ(P::Encode(8, Bytes("41 AA")), Padded("41 AA", 8));
    // An unlisted request, a length of 1 shorter than the request and a negative length all fail
    // the same way, with IoError and the whitelist message.
    for (const auto& [length, request] : {std::pair{64, Bytes("00 AA 02")}, std::pair{1, Bytes("00 B0")},
                                          std::pair{-5, Bytes("00 B0")}, std::pair{64, Bytes("06 B1")}}) {
        try {
            P::Encode(length, request);
            ADD_FAILURE() << "encoded " << Testing::Hex(request);
        } catch (const TransportException& e) {
            EXPECT_EQ(e.Issue(), ReadIssue::IoError);
            EXPECT_STREQ(e.what(), "报文未通过只读白名单");
        }
    }
}

TEST(SteelSeriesProtocol, ModelTableAndFamilies) {
    const auto& models = P::Models();
    // There are 45 rows, and the set size check below proves that no product id repeats.
    ASSERT_EQ(models.size(), 45u);
    std::set<std::uint16_t> pids;
    for (const auto& m : models) pids.insert(m.Pid);
    EXPECT_EQ(pids.size(), models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(models[i].Name);
        // Rows 0 to 24 come from the headset factory and rows 36 to 44 from the mouse factory;
        // rows 25 to 35 are written by hand. Only the factory rows and rows 25 to 28 pin a usage
        // page.
        const bool factoryRow = i < 25 || i >= 36;
        EXPECT_EQ(models[i].UsagePage.has_value(), factoryRow || i < 29);
        if (factoryRow) {
            EXPECT_EQ(models[i], (i < 25 ? P::HeadsetB0 : P::Mouse)(models[i].Pid, models[i].Name, models[i].Protocol));
        }
        EXPECT_EQ(models[i].Kind, i >= 36 ? DeviceKind::Mouse : DeviceKind::Headset);
    }
    // Find returns nullptr both for a missing product id and for one not in the table.
    EXPECT_EQ(P::Find(std::nullopt), nullptr);
    EXPECT_EQ(P::Find(0x1234), nullptr);
    const auto* arctisPro = P::Find(0x1290);
    ASSERT_NE(arctisPro, nullptr);
    EXPECT_EQ(*arctisPro, (SteelSeriesModel{.Pid = 0x1290,
                                            .Name = "SteelSeries Arctis Pro Wireless",
                                            .Kind = DeviceKind::Headset,
                                            .Protocol = Kind::ArctisProWireless,
                                            .Interfaces = {0}}));
    // A row may accept more than one interface number.
    EXPECT_EQ(P::Find(0x12E5)->Interfaces, (std::vector<std::uint8_t>{3, 4}));
    EXPECT_EQ(P::Find(0x12D5)->UsagePage, 0xFF43);
    // A row can pin a usage page without pinning a usage.
    EXPECT_EQ(P::Find(0x12D5)->Usage, std::nullopt);

    // Several kinds share one family name, so a name does not identify the decoding kind.
    const std::pair<Kind, std::string_view> families[] = {
        {Kind::Nova7, "SteelSeries B0"},
        {Kind::Nova7Discrete, "SteelSeries B0"},
        {Kind::Nova5, "SteelSeries B0"},
        {Kind::Arctis7Plus, "SteelSeries B0"},
        {Kind::GameBuds, "SteelSeries B0"},
        {Kind::NovaProWireless, "SteelSeries Nova Pro"},
        {Kind::AeroxMouse, "SteelSeries Aerox D2"},
        {Kind::Rival3Mouse, "SteelSeries Rival AA"},
        {Kind::Arctis1, "SteelSeries Arctis"},
        {Kind::Arctis7_2018, "SteelSeries Arctis"},
        {Kind::Arctis7, "SteelSeries Arctis"},
        {Kind::Arctis9, "SteelSeries Arctis"},
        {Kind::ArctisProWireless, "SteelSeries Arctis"},
    };
    for (const auto& [kind, name] : families) EXPECT_EQ(P::FamilyName(kind), name);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
