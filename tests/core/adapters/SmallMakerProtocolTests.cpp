/*
 * Tests the byte-level codecs of four small protocols: FinalmouseProtocol's query encoding, reply
 * parsing and voltage curve; SplitCompxProtocol's frames, whose bytes must sum to 0x55, and its
 * request whitelist; MchoseKbProtocol's status decoding and request check; and
 * MchoseMouseProtocol's inverted status frame, idle replies and per-length report ids. Decoders
 * return nullopt for any frame they refuse, and the encoders shown throw ArgumentOutOfRangeError
 * for a query outside their set.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/finalmouse/FinalmouseProtocol.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::Bytes;
using Testing::Padded;
using C = ChargingState;

// Takes the frame by value, so each call yields a changed copy and the original stays intact for
// the next check; the index must lie within the frame.
ByteVector With(ByteVector frame, std::size_t index, std::uint8_t value) {
    frame[index] = value;
    return frame;
}

TEST(FinalmouseProtocol, EncodesOnlyTheFourQueries) {
    // Encode returns a fixed-size array, copied into a vector to compare with the padded
    // expectation.
    const auto link = FinalmouseProtocol::Encode(UlxQuery::Link);
    EXPECT_EQ(ByteVector(link.begin(), link.end()), Padded("04 02 A4", 64));
    EXPECT_EQ(FinalmouseProtocol::Encode(UlxQuery::Voltage)[2], 0x85);
    // An enum value outside the four queries must throw and name the parameter query; ADD_FAILURE
    // fails the test if nothing is thrown.
    try {
        FinalmouseProtocol::Encode(static_cast<UlxQuery>(0x10));
        ADD_FAILURE();
    } catch (const ArgumentOutOfRangeError& e) {
        EXPECT_EQ(e.ParamName(), "query");
    }
}

TEST(FinalmouseProtocol, ReadsPayloads) {
    struct Case {
        const char* Reply;
        UlxQuery Query;
        std::optional<ByteVector> Payload;
    };
    // The rows show the layout TryReadPayload accepts: byte 0 is 05, byte 2 is the query code with
    // or without its top bit (24 or A4 for Link), byte 3 is the payload length, byte 1 is that
    // length plus 2, and the whole payload must be present; trailing bytes are ignored, as the FF
    // after the percentage payload shows.
    const Case cases[] = {
        {"05 03 24 01 01", UlxQuery::Link, Bytes("01")},
        {"05 03 A4 01 00", UlxQuery::Link, Bytes("00")},
        {"05 03 24 02 01", UlxQuery::Link, std::nullopt},
        {"05 02 24 01 01", UlxQuery::Link, std::nullopt},
        {"05 03 25 01 01", UlxQuery::Link, std::nullopt},
        {"04 03 24 01 01", UlxQuery::Link, std::nullopt},
        {"05 03 24", UlxQuery::Link, std::nullopt},
        {"05 03 24 01", UlxQuery::Link, std::nullopt},  // the payload is not there
        {"05 05 26 03 50 00 00 FF", UlxQuery::Percentage, Bytes("50 00 00")},
        {"05 04 05 02 D8 0E", UlxQuery::Voltage, Bytes("D8 0E")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        const auto reply = Bytes(c.Reply);
        const auto payload = FinalmouseProtocol::TryReadPayload(reply, c.Query);
        ASSERT_EQ(payload.has_value(), c.Payload.has_value());
        if (payload) {
            EXPECT_EQ(ByteVector(payload->begin(), payload->end()), *c.Payload);
        }
    }
    // A 65-byte reply is refused even with a valid prefix, while 64 bytes are accepted.
    EXPECT_FALSE(FinalmouseProtocol::TryReadPayload(Padded("05 03 24 01 01", 65), UlxQuery::Link));
    EXPECT_TRUE(FinalmouseProtocol::TryReadPayload(Padded("05 03 24 01 01", 64), UlxQuery::Link));
}

TEST(FinalmouseProtocol, VoltageCurve) {
    // Points on the curve: 3000 mV and below give 0, 4380 and above give 100, and the steps
    // between are uneven.
    const std::pair<int, int> points[] = {{3000, 0},  {3100, 1},  {3620, 5},   {3640, 8},   {3700, 18}, {3800, 36},
                                          {4000, 60}, {4300, 90}, {4380, 100}, {4381, 100}, {2999, 0}};
    for (const auto& [millivolts, percent] : points) {
        // The payload is little-endian: 3800 mV, 0x0ED8, goes out as D8 0E.
        const std::uint8_t payload[] = {static_cast<std::uint8_t>(millivolts & 0xFF),
                                        static_cast<std::uint8_t>(millivolts >> 8)};
        EXPECT_EQ(FinalmouseProtocol::VoltagePercentage(payload), percent) << millivolts;
    }
    // 0000 and FFFF give no percentage, and a one-byte payload throws.
    EXPECT_EQ(FinalmouseProtocol::VoltagePercentage(Bytes("00 00")), std::nullopt);
    EXPECT_EQ(FinalmouseProtocol::VoltagePercentage(Bytes("FF FF")), std::nullopt);
    EXPECT_THROW(FinalmouseProtocol::VoltagePercentage(Bytes("D8")), ArgumentOutOfRangeError);
}

TEST(SplitCompxProtocol, DecodesReplies) {
    namespace P = SplitCompxProtocol;
    // 17 bytes: the level is at byte 6 (4B is 75), and the last byte brings the sum of all bytes
    // to 0x55 modulo 256: 09+04+02+4B+01+FA = 0x155.
    const auto battery = Bytes("09 04 00 00 00 02 4B 01 00 00 00 00 00 00 00 00 FA");
    EXPECT_EQ(P::TryDecodeBattery(battery), (P::SplitCompxBattery{75, C::Charging}));
    EXPECT_EQ(P::TryDecodeBattery(Bytes("09 04 00 00 00 01 32 00 00 00 00 00 00 00 00 00 15")),
              (P::SplitCompxBattery{50, C::Unknown}));
    // Changing only the final byte breaks the sum, so the frame is refused.
    EXPECT_FALSE(P::TryDecodeBattery(With(battery, 16, 0xFB)));
    // Simulated replies with 0x65 (101) as the level, or with 11 instead of 2 as the second
    // argument, are refused.
    EXPECT_FALSE(P::TryDecodeBattery(Testing::SimulatedSplitCompx::Reply(0x04, 2, 0x65, 0)));
    EXPECT_FALSE(P::TryDecodeBattery(Testing::SimulatedSplitCompx::Reply(0x04, 11, 50, 0)));
    EXPECT_FALSE(P::TryDecodeBattery(std::span(battery).first(16)));

    EXPECT_EQ(P::TryDecodeLink(Bytes("09 03 00 00 00 01 01 00 00 00 00 00 00 00 00 00 47")), true);
    EXPECT_EQ(P::TryDecodeLink(Bytes("09 03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 48")), false);
    EXPECT_EQ(P::TryDecodeLink(battery), std::nullopt);
    // An 18-byte frame is refused despite a correct 17-byte prefix: the length must be exact.
    EXPECT_EQ(P::TryDecodeLink(Padded("09 03 00 00 00 01 01 00 00 00 00 00 00 00 00 00 47", 18)), std::nullopt);
}

TEST(SplitCompxProtocol, WhitelistHoldsOnlyTheTwoQueries) {
    namespace P = SplitCompxProtocol;
    const auto link = P::Encode(0x03);
    const auto battery = P::Encode(0x04);
    // Request frames also sum to 0x55: 08+03+4A and 08+04+49 both give 0x55.
    EXPECT_EQ(link, Bytes("08 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 4A"));
    EXPECT_EQ(battery, Bytes("08 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 49"));
    EXPECT_TRUE(P::AllowsRequest(link));
    EXPECT_TRUE(P::AllowsRequest(battery));
    EXPECT_FALSE(P::AllowsRequest(Bytes("08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3D")));
    // Flipping the low bit of any single byte makes the frame unacceptable, so the whole frame is
    // compared.
    for (std::size_t i = 0; i < battery.size(); ++i) EXPECT_FALSE(P::AllowsRequest(With(battery, i, battery[i] ^ 1)));
    try {
        // Only the link and battery commands encode; anything else throws naming cmd.
        P::Encode(0x10);
        ADD_FAILURE();
    } catch (const ArgumentOutOfRangeError& e) {
        EXPECT_EQ(e.ParamName(), "cmd");
    }
}

TEST(MchoseKbProtocol, DecodesStatus) {
    namespace P = MchoseKbProtocol;
    // A 20-byte frame with the level at byte 5 (4B is 75).
    const auto plain = Padded("13 4A 00 00 00 4B", 20);
    EXPECT_EQ(P::TryDecodeBattery(plain), 75);
    // Byte 19 may be zero or the sum of the bytes before it, 13+4A+4B = A8; any other value, such
    // as A9, is refused. The request frame itself decodes to nothing.
    EXPECT_EQ(P::TryDecodeBattery(With(plain, 19, 0xA8)), 75);
    EXPECT_EQ(P::TryDecodeBattery(With(plain, 19, 0xA9)), std::nullopt);
    EXPECT_EQ(P::TryDecodeBattery(ByteVector(P::kRequest.begin(), P::kRequest.end())), std::nullopt);
    // A zero level counts only when its sum is present: 13+4A = 5D gives 0, while a zero byte 19
    // gives nothing.
    EXPECT_EQ(P::TryDecodeBattery(Padded("13 4A", 20)), std::nullopt);
    EXPECT_EQ(P::TryDecodeBattery(With(Padded("13 4A", 20), 19, 0x5D)), 0);
    // A 21-byte frame and a level of 0x65 (101) are refused.
    EXPECT_EQ(P::TryDecodeBattery(Padded("13 4A 00 00 00 4B", 21)), std::nullopt);
    EXPECT_EQ(P::TryDecodeBattery(Padded("13 4A 00 00 00 65", 20)), std::nullopt);
    // AllowsRequest accepts this exact 20-byte frame and refuses a changed last payload byte or a
    // 21st byte.
    EXPECT_TRUE(P::AllowsRequest(Padded("13 4A 01 00 00 02", 20)));
    EXPECT_FALSE(P::AllowsRequest(Padded("13 4A 01 00 00 03", 20)));
    EXPECT_FALSE(P::AllowsRequest(Padded("13 4A 01 00 00 02", 21)));
}

TEST(MchoseMouseProtocol, DecodesInvertedStatus) {
    namespace P = MchoseMouseProtocol;
    // Byte 11 holds the level inverted: 0xFF − 0x64 (100) = 0x9B.
    auto reply = Testing::MchoseMouseReply(0x11, 21, 100, 1);
    EXPECT_EQ(reply[11], 0x9B);
    EXPECT_EQ(P::TryDecode(reply, 0x11), (P::MouseStatus{100, C::Charging}));
    // Byte 12 gives the charging state: the simulator's charging value reads Charging, FF reads
    // NotCharging and 00 reads Unknown.
    EXPECT_EQ(P::TryDecode(With(reply, 12, 0xFF), 0x11), (P::MouseStatus{100, C::NotCharging}));
    EXPECT_EQ(P::TryDecode(With(reply, 12, 0x00), 0x11), (P::MouseStatus{100, C::Unknown}));
    // 9A inverts to 101, outside the range, so the frame is refused.
    EXPECT_EQ(P::TryDecode(With(reply, 11, 0x9A), 0x11), std::nullopt);
    // Bytes 2 and 3 are not checked.
    EXPECT_EQ(P::TryDecode(With(With(reply, 2, 0xAC), 3, 0xAD), 0x11), (P::MouseStatus{100, C::Charging}));
    // The id passed must match the reply: a 0x11 reply is refused when 0x12 is expected, at 21 or
    // 65 bytes, while a 0x12 reply is accepted.
    EXPECT_EQ(P::TryDecode(reply, 0x12), std::nullopt);
    EXPECT_EQ(P::TryDecode(Testing::MchoseMouseReply(0x11, 65, 50, 0), 0x12), std::nullopt);
    EXPECT_EQ(P::TryDecode(Testing::MchoseMouseReply(0x12, 65, 50, 0), 0x12), (P::MouseStatus{50, C::NotCharging}));

    // Idle replies carry no status: an echo of the request, a short 11 06 frame, all zeros and an
    // empty reply; a status frame and a one-byte frame are not idle.
    EXPECT_TRUE(P::IsIdleReply(P::Request(21)));
    EXPECT_TRUE(P::IsIdleReply(Padded("11 06", 21)));
    EXPECT_TRUE(P::IsIdleReply(ByteVector(21, 0)));
    EXPECT_TRUE(P::IsIdleReply({}));
    EXPECT_FALSE(P::IsIdleReply(Padded("11 F9 00 FF", 21)));
    EXPECT_FALSE(P::IsIdleReply(Bytes("11")));

    // The report id follows the frame length: 0x11 at 21 bytes, 0 at 64; Request builds 65-byte
    // frames but throws for 64.
    EXPECT_EQ(P::ReportId(21), 0x11);
    EXPECT_EQ(P::ReportId(64), 0);
    EXPECT_EQ(P::Request(65).size(), 65u);
    EXPECT_THROW(P::Request(64), ArgumentOutOfRangeError);
    auto copy = P::Request(21);
    copy[5] = 0;
    EXPECT_FALSE(P::Allows(copy));
    EXPECT_TRUE(P::Allows(P::Request(21)));  // callers get copies: the fixed frame is unchanged
}

}  // namespace
}  // namespace Tovra::Core::Adapters
