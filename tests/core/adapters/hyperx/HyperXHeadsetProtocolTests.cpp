/*
 * Unit tests for the HyperX headset protocol helpers: model lookup, fixed request encoding, the
 * request whitelist, and decoding of each family's level, charging, connection and voltage
 * replies. Frames are built from hex strings by the test helpers, sometimes zero-padded to a
 * report length or changed at a single byte, so each case differs from a valid frame in exactly
 * one way. Most tests are tables of named cases run in a loop under SCOPED_TRACE, so a failure
 * reports the case name.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Errors.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {

// Lets gtest print a HyperXModel through ToString when an assertion fails; it is declared in the
// model's own namespace because gtest finds PrintTo by argument-dependent lookup.
inline void PrintTo(const HyperXModel& value, std::ostream* os) { *os << ToString(value); }

namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;
namespace P = HyperXHeadsetProtocol;
using K = HyperXProtocolKind;
using C = ChargingState;
using Span = std::span<const std::uint8_t>;

// Takes the frame by value and overwrites one byte, returning a near-copy of a valid frame; the
// index is not checked, so callers keep it below the frame length.
ByteVector WithByte(ByteVector frame, std::size_t at, std::uint8_t value) {
    frame[at] = value;
    return frame;
}

// Builds a Kingston-style frame: the protocol's prefix, then the command byte, then zeros up to
// the given length, matching what EncodeCloud2Kingston is expected to produce.
ByteVector Kingston(std::uint8_t command, std::size_t length) {
    ByteVector frame(P::KingstonPrefix.begin(), P::KingstonPrefix.end());
    frame.push_back(command);
    frame.resize(length, 0);
    return frame;
}

// The model table must hold exactly 12 entries, and Find returns a pointer into that table rather
// than a copy. ToString prints the ids in decimal, so 0x03F0 appears as 1008 and 0x0696 as 1686. A
// missing id on either side gives nullptr.
TEST(HyperXHeadsetProtocol, FindsModelsByBothIds) {
    ASSERT_EQ(P::Models().size(), 12u);
    const auto* first = P::Find(0x03F0, 0x0696);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &P::Models()[0]);
    EXPECT_EQ(*first, (HyperXModel{0x03F0, 0x0696, "HyperX Cloud II Wireless", K::Cloud2Hp}));
    EXPECT_EQ(ToString(*first), "HyperXModel { VendorId = 1008, Pid = 1686, Name = HyperX Cloud II Wireless, "
                                "Protocol = Cloud2Hp }");
    EXPECT_EQ(P::Find(std::nullopt, 0x0696), nullptr);
    EXPECT_EQ(P::Find(0x03F0, std::nullopt), nullptr);
    EXPECT_EQ(P::Find(0x0951, 0x0696), nullptr);  // vendor and product must both match
    EXPECT_EQ(P::Find(0x0951, 0x1718)->Protocol, K::Cloud2Kingston);
    EXPECT_EQ(P::Find(0x0951, 0x1723)->Name, "HyperX Cloud Flight Wireless");
    EXPECT_EQ(P::Find(0x03F0, 0x0795)->Name, "HyperX Cloud II Core Wireless");
    EXPECT_EQ(P::Find(0x03F0, 0x0795)->Protocol, K::Cloud3);
    EXPECT_EQ(P::Find(0x03F0, 0x06BE)->Protocol, K::Cloud3S);

    EXPECT_EQ(P::FamilyName(K::Cloud2Hp), "HyperX Cloud II (HP)");
    EXPECT_EQ(P::FamilyName(K::Cloud2Kingston), "HyperX Cloud II (Kingston)");
    EXPECT_EQ(P::FamilyName(K::CloudFlight), "HyperX Cloud Flight");
    EXPECT_EQ(P::FamilyName(K::CloudAlpha), "HyperX Cloud Alpha");
    EXPECT_EQ(P::FamilyName(K::Cloud3), "HyperX Cloud III");
    EXPECT_EQ(P::FamilyName(K::Cloud3S), "HyperX Cloud III S");
    // Casting 6 to the kind gives a value with no family of its own, so FamilyName is expected to
    // fall back to the bare brand.
    EXPECT_EQ(P::FamilyName(static_cast<K>(6)), "HyperX");
}

// Each encoder writes its fixed bytes and zero-pads them to the requested length. A length equal
// to the fixed part is allowed, so 4 for Cloud2Hp gives exactly those bytes.
TEST(HyperXHeadsetProtocol, EncodesTheFixedRequests) {
    EXPECT_EQ(P::EncodeCloud2Hp(52, 0x02), Padded("06 FF BB 02", 52));
    EXPECT_EQ(P::EncodeCloud2Kingston(62, 0x03), Kingston(0x03, 62));
    EXPECT_EQ(P::EncodeCloudFlight(20), Padded("21 FF 05", 20));
    EXPECT_EQ(P::EncodeCloudAlpha(31, 0x0B), Padded("21 BB 0B", 31));
    EXPECT_EQ(P::EncodeCloud3S(64, 0x48), Padded("0C 02 03 01 00 48", 64));
    EXPECT_EQ(P::EncodeCloud2Hp(4, 0x03), Bytes("06 FF BB 03"));  // exactly the fixed bytes
    // Any length shorter than the fixed part, or a negative length, must throw
    // ArgumentOutOfRangeError. The Kingston case at 15 shows that its prefix plus command byte
    // takes more than 15 bytes.
    const std::function<void()> tooShort[] = {
        [] { P::EncodeCloud2Hp(3, 0x02); },       [] { P::EncodeCloud2Kingston(15, 0x02); },
        [] { P::EncodeCloudFlight(2); },          [] { P::EncodeCloudAlpha(2, 0x0B); },
        [] { P::EncodeCloud3S(5, 0x06); },        [] { P::EncodeCloud2Hp(-1, 0x02); },
    };
    for (const auto& encode : tooShort) EXPECT_THROW(encode(), ArgumentOutOfRangeError);
}

// One whitelist case: a request frame and whether AllowsRequest must accept it.
struct WhitelistCase {
    const char* Name;
    ByteVector Request;
    bool Allowed;
};

// Each family has a minimum report length (52 for Cloud2Hp, 62 for Kingston and Cloud3, 20 for
// Flight, 31 for Alpha, 64 for Cloud3S), and one byte less is rejected. Only the listed read
// commands pass. Every byte after the fixed part must stay zero: a single nonzero byte, even at
// index 63 of a 64-byte frame, rejects it.
TEST(HyperXHeadsetProtocol, WhitelistAllowsOnlyTheReadRequests) {
    const WhitelistCase cases[] = {
        {"Cloud2HpLevel", Padded("06 FF BB 02", 52), true},
        {"Cloud2HpCharging", Padded("06 FF BB 03", 64), true},
        {"Cloud2HpShort", Padded("06 FF BB 02", 51), false},
        {"Cloud2HpTrailingByte", WithByte(Padded("06 FF BB 02", 52), 10, 0x01), false},
        {"Cloud2HpOtherCommand", Padded("06 FF BB 04", 52), false},
        {"KingstonLevel", Kingston(0x02, 62), true},
        {"KingstonCharging", Kingston(0x03, 64), true},
        {"KingstonShort", Kingston(0x02, 61), false},
        {"KingstonOtherCommand", Kingston(0x04, 62), false},
        {"KingstonAlteredPrefix", WithByte(Kingston(0x02, 62), 7, 0x69), false},
        {"KingstonTrailingByte", WithByte(Kingston(0x02, 62), 16, 0x01), false},
        {"Flight", Padded("21 FF 05", 20), true},
        {"FlightShort", Padded("21 FF 05", 19), false},
        {"FlightOtherCommand", Padded("21 FF 06", 20), false},
        {"FlightTrailingByte", WithByte(Padded("21 FF 05", 20), 3, 0x01), false},
        {"AlphaConnection", Padded("21 BB 03", 31), true},
        {"AlphaLevel", Padded("21 BB 0B", 31), true},
        {"AlphaCharging", Padded("21 BB 0C", 31), true},
        {"AlphaOtherCommand", Padded("21 BB 04", 31), false},
        {"AlphaShort", Padded("21 BB 0C", 30), false},
        {"Cloud3Level", Padded("66 89", 62), true},
        {"Cloud3Charging", Padded("66 8A", 64), true},
        {"Cloud3Short", Padded("66 89", 61), false},
        {"Cloud3OtherCommand", Padded("66 8B", 64), false},
        {"Cloud3TrailingByte", WithByte(Padded("66 89", 64), 63, 0xFF), false},
        {"Cloud3SLevel", Padded("0C 02 03 01 00 06", 64), true},
        {"Cloud3SCharging", Padded("0C 02 03 01 00 48", 64), true},
        {"Cloud3SOtherCommand", Padded("0C 02 03 01 00 07", 64), false},
        {"Cloud3SShort", Padded("0C 02 03 01 00 06", 63), false},
        {"Cloud3SAlteredPrefix", Padded("0C 02 03 02 00 06", 64), false},
        {"Empty", {}, false},
        {"OneByte", Bytes("66"), false},
        {"Unknown", Padded("07 FF BB 02", 64), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The trace name shows which row failed, since all rows share this one assertion.
        EXPECT_EQ(P::AllowsRequest(c.Request), c.Allowed);
    }
}

// std::function lets one table mix the different family decoders, all of which take a byte span
// and return an optional level.
struct LevelCase {
    const char* Name;
    std::function<std::optional<int>(Span)> Decode;
    ByteVector Reply;
    std::optional<int> Level;
};

// Levels above 100 (0x65 = 101) decode to nullopt, as do short replies and replies to the charging
// command. Examples: Cloud2Hp reads byte 7 (0x50 = 80), Alpha reads byte 3 (0x37 = 55), and
// Kingston ignores byte 1 but checks the marker at byte 2.
TEST(HyperXHeadsetProtocol, DecodesLevels) {
    // Cloud3S has two reply forms: the long form carries the level right after the six request
    // bytes (0x37 = 55), and the 0x0D short form puts code 01 at byte 4 and the level at byte 5
    // (0x2A = 42). A zero-padded copy of the request counts as an echo, not as level 0. A single
    // nonzero trailing byte makes the reply real, so the level is 0.
    const LevelCase cases[] = {
        {"Cloud2Hp", P::TryDecodeCloud2HpLevel, Bytes("06 FF BB 02 00 00 00 50"), 80},
        {"Cloud2HpAbove100", P::TryDecodeCloud2HpLevel, Bytes("06 FF BB 02 00 00 00 65"), std::nullopt},
        {"Cloud2HpShort", P::TryDecodeCloud2HpLevel, Bytes("06 FF BB 02 00 00 00"), std::nullopt},
        {"Cloud2HpChargingReply", P::TryDecodeCloud2HpLevel, Bytes("06 FF BB 03 00 00 00 50"), std::nullopt},
        {"KingstonByte1Ignored", P::TryDecodeCloud2KingstonLevel, Bytes("0B 77 BB 02 00 00 00 64"), 100},
        {"KingstonAbove100", P::TryDecodeCloud2KingstonLevel, Bytes("0B 77 BB 02 00 00 00 65"), std::nullopt},
        {"KingstonWrongMarker", P::TryDecodeCloud2KingstonLevel, Bytes("0B 00 BC 02 00 00 00 10"), std::nullopt},
        {"Alpha", P::TryDecodeCloudAlphaLevel, Bytes("21 BB 0B 37"), 55},
        {"AlphaAbove100", P::TryDecodeCloudAlphaLevel, Bytes("21 BB 0B 65"), std::nullopt},
        {"AlphaChargingReply", P::TryDecodeCloudAlphaLevel, Bytes("21 BB 0C 01"), std::nullopt},
        {"AlphaShort", P::TryDecodeCloudAlphaLevel, Bytes("21 BB 0B"), std::nullopt},
        {"Cloud3SLongForm", P::TryDecodeCloud3SLevel, Bytes("0C 02 03 01 00 06 37"), 55},
        {"Cloud3SShortForm", P::TryDecodeCloud3SLevel, Bytes("0D 00 00 00 01 2A"), 42},
        {"Cloud3SEcho", P::TryDecodeCloud3SLevel, Padded("0C 02 03 01 00 06", 64), std::nullopt},
        {"Cloud3SZeroLevelNotEcho", P::TryDecodeCloud3SLevel, Bytes("0C 02 03 01 00 06 00 01"), 0},
        {"Cloud3SLongAbove100", P::TryDecodeCloud3SLevel, Bytes("0C 02 03 01 00 06 65"), std::nullopt},
        {"Cloud3SShortAbove100", P::TryDecodeCloud3SLevel, Bytes("0D 00 00 00 01 65"), std::nullopt},
        {"Cloud3SShortChargingCode", P::TryDecodeCloud3SLevel, Bytes("0D 00 00 00 0A 01"), std::nullopt},
        {"Cloud3SSixBytes", P::TryDecodeCloud3SLevel, Bytes("0C 02 03 01 00 06"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Decode(c.Reply), c.Level);
    }
}

struct ChargingCase {
    const char* Name;
    std::function<std::optional<ChargingState>(Span)> Decode;
    ByteVector Reply;
    std::optional<ChargingState> Charging;
};

// For Cloud2Hp, only value 1 at byte 4 means Charging and any other value means NotCharging.
// Kingston maps 0, 1 and 2 to NotCharging, Charging and Full, and Alpha maps only 0 and 1; an
// unmapped value gives nullopt.
TEST(HyperXHeadsetProtocol, DecodesChargingStates) {
    // Cloud3 accepts both the 0x8A reply and the 0x0C pushed report but rejects the 0x89 level
    // reply. Cloud3S uses code 0x48 in the long form and 0x0A in the short form.
    const ChargingCase cases[] = {
        {"Cloud2HpCharging", P::TryDecodeCloud2HpCharging, Bytes("06 FF BB 03 01"), C::Charging},
        {"Cloud2HpAnyOther", P::TryDecodeCloud2HpCharging, Bytes("06 FF BB 03 05"), C::NotCharging},
        {"Cloud2HpShort", P::TryDecodeCloud2HpCharging, Bytes("06 FF BB 03"), std::nullopt},
        {"KingstonNot", P::TryDecodeCloud2KingstonCharging, Bytes("0B 00 BB 03 00"), C::NotCharging},
        {"KingstonCharging", P::TryDecodeCloud2KingstonCharging, Bytes("0B 00 BB 03 01"), C::Charging},
        {"KingstonFull", P::TryDecodeCloud2KingstonCharging, Bytes("0B 00 BB 03 02"), C::Full},
        {"KingstonUnknownValue", P::TryDecodeCloud2KingstonCharging, Bytes("0B 00 BB 03 03"), std::nullopt},
        {"AlphaNot", P::TryDecodeCloudAlphaCharging, Bytes("21 BB 0C 00"), C::NotCharging},
        {"AlphaCharging", P::TryDecodeCloudAlphaCharging, Bytes("21 BB 0C 01"), C::Charging},
        {"AlphaUnknownValue", P::TryDecodeCloudAlphaCharging, Bytes("21 BB 0C 02"), std::nullopt},
        {"Cloud3Full", P::TryDecodeCloud3Charging, Bytes("66 8A 02"), C::Full},
        {"Cloud3Pushed", P::TryDecodeCloud3Charging, Bytes("66 0C 01"), C::Charging},
        {"Cloud3UnknownValue", P::TryDecodeCloud3Charging, Bytes("66 8A 03"), std::nullopt},
        {"Cloud3LevelReply", P::TryDecodeCloud3Charging, Bytes("66 89 01"), std::nullopt},
        {"Cloud3Short", P::TryDecodeCloud3Charging, Bytes("66 8A"), std::nullopt},
        {"Cloud3SShortFormFull", P::TryDecodeCloud3SCharging, Bytes("0D 00 00 00 0A 02"), C::Full},
        {"Cloud3SLongFormCharging", P::TryDecodeCloud3SCharging, Bytes("0C 02 03 01 00 48 01"), C::Charging},
        {"Cloud3SUnknownValue", P::TryDecodeCloud3SCharging, Bytes("0C 02 03 01 00 48 03"), std::nullopt},
        {"Cloud3SEcho", P::TryDecodeCloud3SCharging, Padded("0C 02 03 01 00 48", 64), std::nullopt},
        {"Cloud3SLevelCode", P::TryDecodeCloud3SCharging, Bytes("0D 00 00 00 01 02"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Decode(c.Reply), c.Charging);
    }
}

// For Alpha connection replies, only value 1 at byte 3 means disconnected, while 0 and 2 both mean
// connected. A different command byte or a missing value byte gives nullopt.
TEST(HyperXHeadsetProtocol, DecodesConnectionAndCloud3Levels) {
    EXPECT_EQ(P::TryDecodeCloudAlphaConnected(Bytes("21 BB 03 01")), false);
    EXPECT_EQ(P::TryDecodeCloudAlphaConnected(Bytes("21 BB 03 02")), true);
    EXPECT_EQ(P::TryDecodeCloudAlphaConnected(Bytes("21 BB 03 00")), true);
    EXPECT_EQ(P::TryDecodeCloudAlphaConnected(Bytes("21 BB 04 01")), std::nullopt);
    EXPECT_EQ(P::TryDecodeCloudAlphaConnected(Bytes("21 BB 03")), std::nullopt);

    using L = P::Cloud3Level;
    // When bytes 2 and 3 are both zero, the level is reported as not received with Level 0, even
    // though byte 4 holds 0x50. If either byte is nonzero, byte 4 is the level (0x50 = 80, 0x64 =
    // 100). Header 0x0D is accepted as well as 0x89.
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 89 00 00 50")), (L{.NotReceived = true, .Level = 0}));
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 0D 01 00 50")), (L{.NotReceived = false, .Level = 80}));
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 89 00 01 64")), (L{.NotReceived = false, .Level = 100}));
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 89 01 00 65")), std::nullopt);
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 8A 01 00 50")), std::nullopt);
    EXPECT_EQ(P::TryDecodeCloud3Level(Bytes("66 89 00 00")), std::nullopt);

    // An echo must match the given command, and every byte after it must be zero; a trailing 01 or
    // a frame cut before the command byte is not an echo.
    EXPECT_TRUE(P::IsCloud3SRequestEcho(Padded("0C 02 03 01 00 06", 64), 0x06));
    EXPECT_TRUE(P::IsCloud3SRequestEcho(Bytes("0C 02 03 01 00 48"), 0x48));
    EXPECT_FALSE(P::IsCloud3SRequestEcho(Padded("0C 02 03 01 00 06", 64), 0x48));
    EXPECT_FALSE(P::IsCloud3SRequestEcho(Bytes("0C 02 03 01 00 06 00 00 01"), 0x06));
    EXPECT_FALSE(P::IsCloud3SRequestEcho(Bytes("0C 02 03 01 00"), 0x06));
}

// One Cloud Flight case: a reply and the full status it must decode to, or nullopt.
struct FlightCase {
    const char* Name;
    ByteVector Reply;
    std::optional<P::CloudFlightStatus> Status;
};

// The voltage is read big-endian from bytes 3–4: 0x0F00 = 3840 mV gives 68%. The curve top is 4107
// (0x100B) at 100%; 4108 (0x100C) is above the curve, so there is no percentage and the state is
// Charging. Zero voltage under the 21 FF 05 header means Off.
TEST(HyperXHeadsetProtocol, DecodesCloudFlightVoltages) {
    using S = P::CloudFlightStatus;
    // The 0x65 report (0x0E10 = 3600 gives 4%) and a bare frame with zero header bytes (0x0ED8 =
    // 3800 gives 55%) are also decoded. A bare frame with zero voltage is rejected even when a
    // later byte is set. A reply shorter than 15 bytes or with a different header gives nullopt.
    const FlightCase cases[] = {
        {"OnCurve", Padded("21 FF 05 0F 00", 15), S{.Off = false, .Percentage = 68, .Charging = C::NotCharging}},
        {"Off", Padded("21 FF 05 00 00", 15), S{.Off = true, .Percentage = std::nullopt, .Charging = C::Unknown}},
        {"AboveCurve", Padded("21 FF 05 10 0C", 15), S{.Off = false, .Percentage = std::nullopt, .Charging = C::Charging}},
        {"AtCurveTop", Padded("21 FF 05 10 0B", 15), S{.Off = false, .Percentage = 100, .Charging = C::NotCharging}},
        {"Report65", Padded("65 00 00 0E 10", 15), S{.Off = false, .Percentage = 4, .Charging = C::NotCharging}},
        {"BareVoltage", Padded("00 00 00 0E D8", 15), S{.Off = false, .Percentage = 55, .Charging = C::NotCharging}},
        {"AllZero", Padded("", 15), std::nullopt},
        {"BareZeroVoltage", Padded("00 00 00 00 00 01", 15), std::nullopt},
        {"Short", Padded("21 FF 05 0F 00", 14), std::nullopt},
        {"OtherShape", Padded("21 FF 06 0F 00", 15), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecodeCloudFlight(c.Reply), c.Status);
    }
}

// These pairs pin the curve at and between its points: it is 0 at 400 mV and below (negative
// included), 5 at 3648, and 100 from 3975 upward.
TEST(HyperXHeadsetProtocol, CloudFlightCurveRoundsHalvesToEven) {
    const std::pair<int, int> values[] = {
        {0, 0},      {400, 0},    {1200, 2},   {2000, 2},   {2800, 4},   {3600, 4},   {3648, 5},
        {3650, 5},   {3675, 9},   {3700, 16},  {3750, 36},  {3800, 55},  {3840, 68},  {3850, 71},
        {3900, 82},  {3950, 93},  {3970, 98},  {3975, 100}, {3976, 100}, {4107, 100}, {-100, 0},
    };
    for (const auto& [millivolts, percentage] : values) EXPECT_EQ(P::EstimateCloudFlightLevel(millivolts), percentage) << millivolts;
    // Walks every millivolt from 3650 to 3975 to check that rounding between curve points never
    // makes the level drop.
    int previous = P::EstimateCloudFlightLevel(3649);
    for (int mv = 3650; mv <= 3975; ++mv) {
        const int level = P::EstimateCloudFlightLevel(mv);
        ASSERT_GE(level, previous) << mv;
        previous = level;
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
