#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedMouseReceivers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::BitMouseFrame;
using Testing::ByteVector;
using Testing::Bytes;
using Testing::CompxFrame;
using Testing::Padded;
using Testing::XviFrame;
using F = MouseFamily;

ByteVector Request(F family, bool charge = false) {
    const auto span = MouseBatteryProtocol::RequestSpan(family, charge);
    return ByteVector(span.begin(), span.end());
}

TEST(MouseBatteryProtocol, BuildsTheSevenFixedRequests) {
    EXPECT_EQ(Request(F::CompxOut), Padded("08 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 49", 17));
    EXPECT_EQ(Request(F::CompxFeature), Request(F::CompxOut));
    const auto online = MouseBatteryProtocol::CompxRequestSpan(MouseBatteryProtocol::CompxOnline);
    EXPECT_EQ(ByteVector(online.begin(), online.end()), Padded("08 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 4A", 17));
    const auto model = MouseBatteryProtocol::CompxRequestSpan(MouseBatteryProtocol::CompxModel);
    EXPECT_EQ(model[16], 0x3D);
    EXPECT_EQ(Request(F::BitMouse), Padded("08 7D 72 02 00 01 07 01", 64));
    EXPECT_EQ(Request(F::BitMouse, true), Padded("08 85 72 02 00 01 0F 01", 64));
    EXPECT_EQ(Request(F::XviOld), Padded("00 00 02 8F 01", 65));
    EXPECT_EQ(Request(F::XviNew), Padded("00 00 00 02 02 00 83", 65));

    const auto refused = [](auto build) {
        try {
            build();
        } catch (const ArgumentOutOfRangeError& e) {
            return e.ParamName();
        }
        return std::string("built");
    };
    EXPECT_EQ(refused([] { MouseBatteryProtocol::RequestSpan(F::XviNew, true); }), "family");
    EXPECT_EQ(refused([] { MouseBatteryProtocol::RequestSpan(F::Unknown); }), "family");
    EXPECT_EQ(refused([] { MouseBatteryProtocol::RequestSpan(static_cast<F>(9)); }), "family");
    EXPECT_EQ(refused([] { MouseBatteryProtocol::CompxRequestSpan(0x05); }), "query");
}

TEST(MouseBatteryProtocol, WhitelistAcceptsOnlyTheFamilysOwnFrames) {
    auto battery = Request(F::CompxOut);
    EXPECT_TRUE(MouseBatteryProtocol::Allows(F::CompxOut, battery));
    EXPECT_TRUE(MouseBatteryProtocol::Allows(F::CompxFeature, battery));
    auto offByOne = battery;
    ++offByOne[16];
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::CompxOut, offByOne));
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::CompxOut, std::span(battery).first(16)));
    EXPECT_TRUE(MouseBatteryProtocol::Allows(F::BitMouse, Request(F::BitMouse, true)));
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::XviOld, Request(F::BitMouse)));
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::XviOld, Request(F::XviNew)));
    EXPECT_TRUE(MouseBatteryProtocol::Allows(F::XviNew, Request(F::XviNew)));
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::Unknown, battery));
    EXPECT_FALSE(MouseBatteryProtocol::Allows(F::BitMouse, Padded("08 7D 72 02 00 01 07 01", 63)));
}

TEST(MouseBatteryProtocol, DecodesCompxReplies) {
    using B = MouseBatteryProtocol::Battery;
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 02 4B 01")), (B{75, ChargingState::Charging}));
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 02 64 00")), (B{100, ChargingState::NotCharging}));
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 02 32 07")), (B{50, ChargingState::Unknown}));
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 01 4B 00")), std::nullopt);  // data length 1
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 0B 4B 00")), std::nullopt);  // data length 11
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 00 00 02 65 00")), std::nullopt);  // 101 %
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(CompxFrame("08 04 00 01 00 02 4B 00")), std::nullopt);
    auto badCheck = CompxFrame("08 04 00 00 00 02 4B 00");
    ++badCheck[16];
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(badCheck), std::nullopt);

    auto longer = CompxFrame("08 04 00 00 00 02 4B 00");
    longer.push_back(0xEE);
    EXPECT_EQ(MouseBatteryProtocol::TryCompx(longer), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxFromCollection(longer), (B{75, ChargingState::NotCharging}));
    EXPECT_EQ(MouseBatteryProtocol::TryCompxFromCollection(Bytes("08 04")), std::nullopt);

    EXPECT_EQ(MouseBatteryProtocol::TryCompxOnline(CompxFrame("08 03 00 00 00 01 01")), true);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxOnline(CompxFrame("08 03 00 00 00 01 00")), false);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxOnline(CompxFrame("08 03 00 00 00 00 01")), std::nullopt);
    auto longOnline = CompxFrame("08 03 00 00 00 01 01");
    longOnline.resize(32);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxOnline(longOnline), true);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxCidMid(CompxFrame("08 10 00 00 00 02 02 63")), (MouseBatteryProtocol::CidMid{2, 99}));
    EXPECT_EQ(MouseBatteryProtocol::TryCompxCidMid(CompxFrame("08 10 00 00 00 01 02 63")), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryCompxCidMid(Bytes("08 10 00")), std::nullopt);
}

TEST(MouseBatteryProtocol, DecodesBitMouseRepliesInBothLayouts) {
    const auto plainLevel = BitMouseFrame("72 01 00 00 07 01 4B", false);
    const auto summedLevel = BitMouseFrame("72 01 00 00 07 01 4B", true);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(plainLevel, false, false), 75);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(summedLevel, true, false), 75);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(summedLevel, false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(plainLevel, false, true), std::nullopt);  // a level reply to a charge query
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(Request(F::BitMouse), true, false), std::nullopt);  // the echo
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 73 00 00 07 01 4B", false), false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 FF 00 00 07 01 4B", false), false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 01 65", false), false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 0F 01 02", false), false, true), 2);
    EXPECT_EQ(MouseBatteryProtocol::Charge(2), ChargingState::Unknown);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 00 4B", false), false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 39 4B", false), false, false), 75);  // n = 57
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 3A 4B", false), false, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(BitMouseFrame("72 01 00 00 07 39 4B", true), true, false), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseStrict(std::span(plainLevel).first(63), false, false), std::nullopt);

    using V = MouseBatteryProtocol::BitMouseValue;
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseLayout(summedLevel, BitMouseReply::Auto, false), (V{75, true}));
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseLayout(plainLevel, BitMouseReply::Auto, false), (V{75, false}));
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseLayout(plainLevel, BitMouseReply::WithChecksum, false), std::nullopt);
    // Byte 1 happens to be the checksum and the body also fits at byte 2: the checksum layout wins.
    const auto both = Padded("08 72 72 01 BE 07 07 01 32", 64);
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseLayout(both, BitMouseReply::Auto, false), (V{50, true}));
    EXPECT_EQ(MouseBatteryProtocol::TryBitMouseLayout(both, BitMouseReply::WithoutChecksum, false), (V{1, false}));

    EXPECT_TRUE(MouseBatteryProtocol::IsBitMousePush(BitMouseFrame("72 73 01", false)));
    EXPECT_TRUE(MouseBatteryProtocol::IsBitMousePush(BitMouseFrame("72 73 01", true)));
    auto badPush = BitMouseFrame("72 73 01", true);
    ++badPush[1];
    EXPECT_FALSE(MouseBatteryProtocol::IsBitMousePush(badPush));
    EXPECT_FALSE(MouseBatteryProtocol::IsBitMousePush(plainLevel));
}

TEST(MouseBatteryProtocol, DecodesXviFeatureReplies) {
    using B = MouseBatteryProtocol::Battery;
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::XviOld), (B{55, ChargingState::Charging}));
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A1 00 02 02 00 83 00 64"), F::XviNew), (B{100, ChargingState::NotCharging}));
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A2 00 02 02 00 83 01 0A"), F::XviNew), (B{10, ChargingState::Charging}));
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A3 00 02 02 00 83 01 0A"), F::XviNew), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A1 02 8F 00 01 65"), F::XviOld), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::XviNew), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(XviFrame("00 A1 02 8F 00 01 37"), F::CompxOut), std::nullopt);
    EXPECT_EQ(MouseBatteryProtocol::TryXvi(Padded("00 A1 02 8F 00 01 37", 64), F::XviOld), std::nullopt);
    EXPECT_TRUE(MouseBatteryProtocol::IsXviAsleep(XviFrame("00 02 02 8F"), F::XviOld));
    EXPECT_TRUE(MouseBatteryProtocol::IsXviAsleep(XviFrame("00 A4 00 02 02 00 83"), F::XviNew));
    EXPECT_FALSE(MouseBatteryProtocol::IsXviAsleep(XviFrame("00 A4 00 02 02 00 83"), F::XviOld));

    const auto request = Request(F::XviNew);
    EXPECT_TRUE(MouseBatteryProtocol::IsFeatureIdle(XviFrame("00"), request, F::XviNew));
    EXPECT_TRUE(MouseBatteryProtocol::IsFeatureIdle(Padded("00", 65), Request(F::XviOld), F::XviOld));
    auto ones = ByteVector(65, 0xFF);
    ones[0] = 0;
    EXPECT_TRUE(MouseBatteryProtocol::IsFeatureIdle(ones, request, F::XviNew));
    EXPECT_TRUE(MouseBatteryProtocol::IsFeatureIdle(request, request, F::XviNew));
    EXPECT_TRUE(MouseBatteryProtocol::IsFeatureIdle(XviFrame("00 00 00 02 02 00 83 01 40"), request, F::XviNew));
    EXPECT_FALSE(MouseBatteryProtocol::IsFeatureIdle(XviFrame("00 00 00 02 02 00 83 01 40"), request, F::XviOld));
    EXPECT_FALSE(MouseBatteryProtocol::IsFeatureIdle(XviFrame("00 A1 00 02 02 00 83 00 64"), request, F::XviNew));
    EXPECT_FALSE(MouseBatteryProtocol::IsFeatureIdle(Padded("00", 64), request, F::XviNew));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
