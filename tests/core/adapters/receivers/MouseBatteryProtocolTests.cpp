/*
 * Checks the byte-level rules of MouseBatteryProtocol against hand-built frames. It covers the
 * fixed request each mouse family may send, the whitelist that accepts only those exact bytes, and
 * the decoders for Compx, BitMouse and Xvi replies. The test-support builders pad frames to each
 * family's report length, so length rules are exercised by trimming or padding to one byte off.
 * Each decoder returns std::nullopt rather than throwing on a frame it refuses. The tests pair
 * every accepted frame with near-misses that change a single field.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedMouseReceivers.h"

namespace Tovra::Core::Adapters {
namespace {

namespace M = MouseBatteryProtocol;
using Testing::BitMouseFrame;
using Testing::ByteVector;
using Testing::Bytes;
using Testing::CompxFrame;
using Testing::Padded;
using Testing::XviFrame;
using F = MouseFamily;

// Copies the request span into a vector so it compares directly with the Padded helpers. The
// default is the level query; charge=true selects the charge variant, which XviNew refuses.
ByteVector Request(F family, bool charge = false) {
    const auto span = M::RequestSpan(family, charge);
    return ByteVector(span.begin(), span.end());
}

TEST(MouseBatteryProtocol, BuildsTheSevenFixedRequests) {
    EXPECT_EQ(Request(F::CompxOut), Padded("08 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 49", 17));
    // CompxFeature sends exactly the same 17 bytes as CompxOut, so both families share one
    // whitelist entry.
    EXPECT_EQ(Request(F::CompxFeature), Request(F::CompxOut));
    const auto online = M::CompxRequestSpan(M::CompxOnline);
    EXPECT_EQ(ByteVector(online.begin(), online.end()), Padded("08 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 4A", 17));
    const auto model = M::CompxRequestSpan(M::CompxModel);
    // Only index 16 is pinned for the model query; that is the check byte, which the decoders
    // verify, so each query ends differently.
    EXPECT_EQ(model[16], 0x3D);
    // BitMouse requests are 64 bytes, and the charge variant differs from the level request in
    // bytes 1 and 6.
    EXPECT_EQ(Request(F::BitMouse), Padded("08 7D 72 02 00 01 07 01", 64));
    EXPECT_EQ(Request(F::BitMouse, true), Padded("08 85 72 02 00 01 0F 01", 64));
    // Both Xvi requests are 65 bytes, one longer than the BitMouse frames.
    EXPECT_EQ(Request(F::XviOld), Padded("00 00 02 8F 01", 65));
    EXPECT_EQ(Request(F::XviNew), Padded("00 00 00 02 02 00 83", 65));

    // Returns the parameter name carried by ArgumentOutOfRangeError, or "built" when the call
    // returns normally. Any other exception escapes the lambda and fails the test.
    const auto refused = [](auto build) {
        try {
            build();
        } catch (const ArgumentOutOfRangeError& e) {
            return e.ParamName();
        }
        return std::string("built");
    };
    // XviNew has no charge request, so asking for one is refused like Unknown or a cast value that
    // names no family.
    EXPECT_EQ(refused([] { M::RequestSpan(F::XviNew, true); }), "family");
    EXPECT_EQ(refused([] { M::RequestSpan(F::Unknown); }), "family");
    EXPECT_EQ(refused([] { M::RequestSpan(static_cast<F>(9)); }), "family");
    // Unknown Compx query codes are refused under the parameter name "query", not "family".
    EXPECT_EQ(refused([] { M::CompxRequestSpan(0x05); }), "query");
}

TEST(MouseBatteryProtocol, WhitelistAcceptsOnlyTheFamilysOwnFrames) {
    auto battery = Request(F::CompxOut);
    EXPECT_TRUE(M::Allows(F::CompxOut, battery));
    EXPECT_TRUE(M::Allows(F::CompxFeature, battery));
    auto offByOne = battery;
    // Changing only the check byte is enough to lose the match.
    ++offByOne[16];
    EXPECT_FALSE(M::Allows(F::CompxOut, offByOne));
    // A correct 16-byte prefix is still refused, so the length must equal the request's 17 bytes.
    EXPECT_FALSE(M::Allows(F::CompxOut, std::span(battery).first(16)));
    EXPECT_TRUE(M::Allows(F::BitMouse, Request(F::BitMouse, true)));
    // XviOld accepts neither another family's request nor XviNew's, even though both Xvi requests
    // are 65 bytes.
    EXPECT_FALSE(M::Allows(F::XviOld, Request(F::BitMouse)));
    EXPECT_FALSE(M::Allows(F::XviOld, Request(F::XviNew)));
    EXPECT_TRUE(M::Allows(F::XviNew, Request(F::XviNew)));
    EXPECT_FALSE(M::Allows(F::Unknown, battery));
    // One byte short of 64 is refused even with a correct body.
    EXPECT_FALSE(M::Allows(F::BitMouse, Padded("08 7D 72 02 00 01 07 01", 63)));
}

TEST(MouseBatteryProtocol, DecodesCompxReplies) {
    using B = M::Battery;
    // Byte 5 is the data length and must be 2, byte 6 the percentage, and byte 7 the charge code:
    // 01 means Charging, 00 NotCharging, and other codes such as 07 mean Unknown.
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 02 4B 01")), (B{75, ChargingState::Charging}));
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 02 64 00")), (B{100, ChargingState::NotCharging}));
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 02 32 07")), (B{50, ChargingState::Unknown}));
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 01 4B 00")), std::nullopt);  // data length 1
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 0B 4B 00")), std::nullopt);  // data length 11
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 00 00 02 65 00")), std::nullopt);  // 101 %
    // A nonzero byte 3 is refused.
    EXPECT_EQ(M::TryCompx(CompxFrame("08 04 00 01 00 02 4B 00")), std::nullopt);
    auto badCheck = CompxFrame("08 04 00 00 00 02 4B 00");
    ++badCheck[16];
    EXPECT_EQ(M::TryCompx(badCheck), std::nullopt);

    // TryCompx wants the exact frame length. TryCompxFromCollection accepts the same frame with a
    // trailing byte and still reads 0x4B as 75, but it refuses a two-byte frame.
    auto longer = CompxFrame("08 04 00 00 00 02 4B 00");
    longer.push_back(0xEE);
    EXPECT_EQ(M::TryCompx(longer), std::nullopt);
    EXPECT_EQ(M::TryCompxFromCollection(longer), (B{75, ChargingState::NotCharging}));
    EXPECT_EQ(M::TryCompxFromCollection(Bytes("08 04")), std::nullopt);

    // The online reply needs a data length of 1, and byte 6 is the linked flag; a data length of 0
    // gives no answer.
    EXPECT_EQ(M::TryCompxOnline(CompxFrame("08 03 00 00 00 01 01")), true);
    EXPECT_EQ(M::TryCompxOnline(CompxFrame("08 03 00 00 00 01 00")), false);
    EXPECT_EQ(M::TryCompxOnline(CompxFrame("08 03 00 00 00 00 01")), std::nullopt);
    // Unlike TryCompx, the online decoder tolerates a frame resized to 32 bytes.
    auto longOnline = CompxFrame("08 03 00 00 00 01 01");
    longOnline.resize(32);
    EXPECT_EQ(M::TryCompxOnline(longOnline), true);
    // The pair comes from bytes 6 and 7 (0x63 is 99) and needs a data length of 2.
    EXPECT_EQ(M::TryCompxCidMid(CompxFrame("08 10 00 00 00 02 02 63")), (M::CidMid{2, 99}));
    EXPECT_EQ(M::TryCompxCidMid(CompxFrame("08 10 00 00 00 01 02 63")), std::nullopt);
    EXPECT_EQ(M::TryCompxCidMid(Bytes("08 10 00")), std::nullopt);
}

TEST(MouseBatteryProtocol, DecodesBitMouseRepliesInBothLayouts) {
    // The same body is built twice: once in the plain layout and once in the layout that carries a
    // checksum. Each decoder call must be told which layout to expect.
    const auto plainLevel = BitMouseFrame("72 01 00 00 07 01 4B", false);
    const auto summedLevel = BitMouseFrame("72 01 00 00 07 01 4B", true);
    EXPECT_EQ(M::TryBitMouseStrict(plainLevel, false, false), 75);
    EXPECT_EQ(M::TryBitMouseStrict(summedLevel, true, false), 75);
    EXPECT_EQ(M::TryBitMouseStrict(summedLevel, false, false), std::nullopt);
    // Body byte 4 marks the query kind, 07 for level and 0F for charge, and it must match the
    // isCharge argument.
    EXPECT_EQ(M::TryBitMouseStrict(plainLevel, false, true), std::nullopt);  // a level reply to a charge query
    // The device echoing the request back is not taken as a reply.
    EXPECT_EQ(M::TryBitMouseStrict(Request(F::BitMouse), true, false), std::nullopt);  // the echo
    // 0x73 in body byte 1 is the push marker, and 0xFF is neither a reply nor a push.
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 73 00 00 07 01 4B", false), false, false), std::nullopt);
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 FF 00 00 07 01 4B", false), false, false), std::nullopt);
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 01 65", false), false, false), std::nullopt);
    // The charge value comes back raw, and Charge maps the code 2 to Unknown.
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 0F 01 02", false), false, true), 2);
    EXPECT_EQ(M::Charge(2), ChargingState::Unknown);
    // Body byte 5 may not be 0. The value 57 (0x39) is accepted and 58 is refused in the plain
    // layout, while the checksum layout already refuses 57.
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 00 4B", false), false, false), std::nullopt);
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 39 4B", false), false, false), 75);  // n = 57
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 3A 4B", false), false, false), std::nullopt);
    EXPECT_EQ(M::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 39 4B", true), true, false), std::nullopt);
    EXPECT_EQ(M::TryBitMouseStrict(std::span(plainLevel).first(63), false, false), std::nullopt);

    using V = M::BitMouseValue;
    // Auto tries both layouts, and the bool in BitMouseValue reports whether the checksum layout
    // matched.
    EXPECT_EQ(M::TryBitMouseLayout(summedLevel, BitMouseReply::Auto, false), (V{75, true}));
    EXPECT_EQ(M::TryBitMouseLayout(plainLevel, BitMouseReply::Auto, false), (V{75, false}));
    EXPECT_EQ(M::TryBitMouseLayout(plainLevel, BitMouseReply::WithChecksum, false), std::nullopt);
    // Byte 1 happens to be the checksum and the body also fits at byte 2: the checksum layout wins.
    const auto both = Padded("08 72 72 01 BE 07 07 01 32", 64);
    EXPECT_EQ(M::TryBitMouseLayout(both, BitMouseReply::Auto, false), (V{50, true}));
    // Forcing the plain layout reads other positions of the same bytes and yields 1.
    EXPECT_EQ(M::TryBitMouseLayout(both, BitMouseReply::WithoutChecksum, false), (V{1, false}));

    // A push is recognised in both layouts.
    EXPECT_TRUE(M::IsBitMousePush(BitMouseFrame("72 73 01", false)));
    EXPECT_TRUE(M::IsBitMousePush(BitMouseFrame("72 73 01", true)));
    // Corrupting byte 1 of the checksum-layout push is enough to lose it, so that byte is checked.
    auto badPush = BitMouseFrame("72 73 01", true);
    ++badPush[1];
    EXPECT_FALSE(M::IsBitMousePush(badPush));
    EXPECT_FALSE(M::IsBitMousePush(plainLevel));
}

TEST(MouseBatteryProtocol, DecodesXviFeatureReplies) {
    using B = M::Battery;
    // The old layout ends with the charge code then the level (0x37 is 55). The new layout accepts
    // status A1 and A2 and refuses A3.
    EXPECT_EQ(M::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::XviOld), (B{55, ChargingState::Charging}));
    EXPECT_EQ(M::TryXvi(XviFrame("00 A1 00 02 02 00 83 00 64"), F::XviNew), (B{100, ChargingState::NotCharging}));
    EXPECT_EQ(M::TryXvi(XviFrame("00 A2 00 02 02 00 83 01 0A"), F::XviNew), (B{10, ChargingState::Charging}));
    EXPECT_EQ(M::TryXvi(XviFrame("00 A3 00 02 02 00 83 01 0A"), F::XviNew), std::nullopt);
    EXPECT_EQ(M::TryXvi(XviFrame("00 A1 02 8F 00 01 65"), F::XviOld), std::nullopt);
    // The family must match the layout: an old-layout reply read as XviNew, or any Xvi reply read
    // as a Compx family, yields nothing.
    EXPECT_EQ(M::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::XviNew), std::nullopt);
    EXPECT_EQ(M::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::CompxOut), std::nullopt);
    // Xvi replies must be 65 bytes; 64 is refused.
    EXPECT_EQ(M::TryXvi(Padded("00 A1 02 8F 00 01 37", 64), F::XviOld), std::nullopt);
    EXPECT_TRUE(M::IsXviAsleep(XviFrame("00 02 02 8F"), F::XviOld));
    EXPECT_TRUE(M::IsXviAsleep(XviFrame("00 A4 00 02 02 00 83"), F::XviNew));
    // A4 signals sleep only for XviNew.
    EXPECT_FALSE(M::IsXviAsleep(XviFrame("00 A4 00 02 02 00 83"), F::XviOld));

    const auto request = Request(F::XviNew);
    // XviNew treats several buffers as idle: all zeros, all 0xFF after byte 0, the echo of its own
    // request, and status 00 with a payload.
    EXPECT_TRUE(M::IsFeatureIdle(XviFrame("00"), request, F::XviNew));
    EXPECT_TRUE(M::IsFeatureIdle(Padded("00", 65), Request(F::XviOld), F::XviOld));
    auto ones = ByteVector(65, 0xFF);
    ones[0] = 0;
    EXPECT_TRUE(M::IsFeatureIdle(ones, request, F::XviNew));
    EXPECT_TRUE(M::IsFeatureIdle(request, request, F::XviNew));
    EXPECT_TRUE(M::IsFeatureIdle(XviFrame("00 00 00 02 02 00 83 01 40"), request, F::XviNew));
    // The same status-00 payload is not idle for XviOld.
    EXPECT_FALSE(M::IsFeatureIdle(XviFrame("00 00 00 02 02 00 83 01 40"), request, F::XviOld));
    EXPECT_FALSE(M::IsFeatureIdle(XviFrame("00 A1 00 02 02 00 83 00 64"), request, F::XviNew));
    // A 64-byte buffer is not idle because the length is wrong.
    EXPECT_FALSE(M::IsFeatureIdle(Padded("00", 64), request, F::XviNew));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
