/*
 * Unit tests for the static parts of CorsairProtocol. They cover the model table, the three
 * request framings and their length limits, and the AllowsRequest whitelist. They also cover
 * decoding Void Elite status replies and Bragi value replies into a percentage and a charging
 * state.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/corsair/CorsairProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;
namespace P = CorsairProtocol;
using K = CorsairProtocolKind;
using C = ChargingState;

// Takes the frame by value and overwrites one byte. The caller must pass an index inside the
// frame.
ByteVector WithByte(ByteVector frame, std::size_t at, std::uint8_t value) {
    frame[at] = value;
    return frame;
}

// Beyond a few spot lookups, the pairwise loop proves that no two models share a product id. A
// missing id and an unknown id both give nullptr.
TEST(CorsairProtocol, FindsModelsByProductId) {
    ASSERT_EQ(P::Models().size(), 13u);
    EXPECT_EQ(*P::Find(0x0A55), (CorsairModel{0x0A55, "Corsair Void Elite Wireless", DeviceKind::Headset, K::VoidElite,
                                              DeviceConnection::Receiver}));
    EXPECT_EQ(P::Find(0x0A69)->Connection, DeviceConnection::UsbCable);
    EXPECT_EQ(P::Find(0x2B07)->Kind, DeviceKind::Keyboard);
    EXPECT_EQ(P::Find(0x1BDC)->Kind, DeviceKind::Mouse);
    EXPECT_EQ(P::Find(0x0A40)->Protocol, K::BragiBareSession);
    EXPECT_EQ(P::Find(0x0A97)->Name, "Corsair HS80 Max Wireless");
    EXPECT_EQ(P::Find(std::nullopt), nullptr);
    EXPECT_EQ(P::Find(0x1234), nullptr);
    for (std::size_t i = 0; i < P::Models().size(); ++i)
        for (std::size_t j = i + 1; j < P::Models().size(); ++j) EXPECT_NE(P::Models()[i].Pid, P::Models()[j].Pid);

    EXPECT_EQ(P::FamilyName(K::VoidElite), "Corsair Void C9");
    EXPECT_EQ(P::FamilyName(K::Hs80Usb), "Corsair HS80 USB");
    EXPECT_EQ(P::FamilyName(K::VoidV2), "Corsair Void v2");
    // The three Bragi kinds share one family name, while the other kinds each get their own.
    for (auto kind : {K::BragiFramed, K::BragiBare, K::BragiBareSession}) EXPECT_EQ(P::FamilyName(kind), "Corsair Bragi");
}

// Each encoder pads to the requested length. The bare framing at 65 bytes puts a 00 in front of
// the 64-byte form. A length too short for the framing throws ArgumentOutOfRangeError instead of
// cutting the frame short.
TEST(CorsairProtocol, EncodesTheThreeFramings) {
    EXPECT_EQ(P::EncodeVoidElite(32), Padded("C9 64", 32));
    EXPECT_EQ(P::EncodeBragiFramed(65, 0x09, 0x0F), Padded("00 09 02 0F", 65));
    EXPECT_EQ(P::EncodeBragiBare(64, 0x08, 0x10), Padded("02 08 02 10", 64));
    EXPECT_EQ(P::EncodeBragiBare(65, 0x09, 0x0F), Padded("00 02 09 02 0F", 65));
    EXPECT_THROW(P::EncodeVoidElite(1), ArgumentOutOfRangeError);
    EXPECT_THROW(P::EncodeBragiFramed(3, 0x09, 0x0F), ArgumentOutOfRangeError);
    EXPECT_THROW(P::EncodeBragiBare(3, 0x09, 0x0F), ArgumentOutOfRangeError);
}

// A frame passes only if its length matches its framing exactly, its kind and property bytes are
// on the list, and all its padding is zero. The WithByte cases put one nonzero byte into the
// padding to show that it is refused.
TEST(CorsairProtocol, WhitelistAllowsOnlyGetProperty) {
    const std::pair<ByteVector, bool> cases[] = {
        {Bytes("C9 64"), true},
        {Padded("C9 64", 64), true},
        {WithByte(Padded("C9 64", 64), 2, 0x01), false},
        {Bytes("C9"), false},
        {Bytes("02 09 02"), false},
        {Padded("00 09 02 0F", 65), true},
        {Padded("00 08 02 13", 65), true},
        {Padded("00 09 02 0F", 64), false},   // framed needs 65 bytes
        {Padded("00 09 01 0F", 65), false},   // a set-property
        {Padded("00 0A 02 0F", 65), false},   // another target
        {Padded("00 09 02 11", 65), false},   // an unlisted property
        {WithByte(Padded("00 09 02 0F", 65), 64, 0x01), false},
        {Padded("02 09 02 10", 64), true},
        {Padded("02 08 02 12", 64), true},
        {Padded("02 09 02 10", 65), false},   // bare 02 needs 64 bytes
        {Padded("02 09 02 10", 63), false},
        {Padded("02 09 05 10", 64), false},
        {Padded("00 02 09 02 0F", 65), true},
        {Padded("00 02 08 02 10", 65), true},
        {Padded("00 02 09 02 0F", 64), false},
        {Padded("00 02 09 03 0F", 65), false},
        {WithByte(Padded("00 02 09 02 0F", 65), 5, 0x01), false},
        {{}, false},
    };
    for (const auto& [request, allowed] : cases) EXPECT_EQ(P::AllowsRequest(request), allowed) << Testing::Hex(request);
}

// Byte 2 is the percentage and byte 4 the status. 0x37 gives 55, status 05 or 04 means charging,
// and status 01 means not charging. Status 00 means off, with percentage 0 even when byte 2 is FF.
// A percentage byte of 0x65 (101), a different byte 3, a different first byte, or a missing status
// byte each give nullopt.
TEST(CorsairProtocol, DecodesVoidEliteStatus) {
    using S = P::VoidEliteStatus;
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 37 B1 01")), (S{.Off = false, .Percentage = 55, .Charging = C::NotCharging}));
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 37 B1 05")), (S{.Off = false, .Percentage = 55, .Charging = C::Charging}));
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 64 B1 04")), (S{.Off = false, .Percentage = 100, .Charging = C::Charging}));
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 37 B1 00")), (S{.Off = true, .Percentage = 0, .Charging = C::Unknown}));
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 FF B1 00")), (S{.Off = true, .Percentage = 0, .Charging = C::Unknown}));
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 65 B1 01")), std::nullopt);
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 37 B2 01")), std::nullopt);
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("65 00 37 B1 01")), std::nullopt);
    EXPECT_EQ(P::TryDecodeVoidElite(Bytes("64 00 37 B1")), std::nullopt);
}

// Index is the device index the reply must carry. Value is the 16-bit value the reply should
// decode to, or nullopt if it must be refused.
struct ValueCase {
    const char* Name;
    ByteVector Reply;
    std::uint8_t Index;
    std::optional<int> Value;
};

// The value is the little-endian 16-bit word after "02 00": "E8 03" is 0x03E8, or 1000, and "F4
// 01" is 500. The short form without an index byte is accepted only for index 1. A leading 00 is
// stripped from 65-byte replies but not from 64-byte ones.
TEST(CorsairProtocol, DecodesBragiValues) {
    const ValueCase cases[] = {
        {"ReceiverShortForm", Bytes("01 02 00 E8 03"), 1, 1000},
        {"ReceiverWithIndex", Bytes("01 01 02 00 F4 01"), 1, 500},
        {"ReceiverShortFormPrefixed", Padded("00 01 02 00 E8 03", 65), 1, 1000},
        {"ReceiverWithIndexPrefixed", Padded("00 01 01 02 00 F4 01", 65), 1, 500},
        {"CableWithIndex", Bytes("01 00 02 00 F4 01"), 0, 500},
        {"CableRefusesShortForm", Bytes("01 02 00 E8 03"), 0, std::nullopt},
        {"IndexMismatch", Bytes("01 01 02 00 F4 01"), 0, std::nullopt},
        {"FourBytes", Bytes("01 02 00 E8"), 1, std::nullopt},
        {"FiveBytesNeedsShortForm", Bytes("01 01 02 00 F4"), 1, std::nullopt},
        {"OtherReport", Bytes("02 01 02 00 F4 01"), 1, std::nullopt},
        {"SixtyFourBytesKeepByte0", Padded("00 01 01 02 00 F4 01", 64), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecodeBragiValue(c.Reply, c.Index), c.Value);
    }

    // The battery value is in tenths and is truncated to a percentage: 995 gives 99 and 1000 gives
    // 100. 1001 is refused. Zero is refused when the flag is true and read as 0 percent when it is
    // false, as the Hs80Usb reading shows.
    EXPECT_EQ(P::TryDecodeBragiBattery(Bytes("01 01 02 00 E3 03"), 1, true), 99);  // 995
    EXPECT_EQ(P::TryDecodeBragiBattery(Bytes("01 01 02 00 E8 03"), 1, true), 100);
    EXPECT_EQ(P::TryDecodeBragiBattery(Bytes("01 01 02 00 E9 03"), 1, true), std::nullopt);  // 1001
    EXPECT_EQ(P::TryDecodeBragiBattery(Bytes("01 01 02 00 00 00"), 1, true), std::nullopt);
    EXPECT_EQ(P::TryDecodeBragiBattery(Bytes("01 00 02 00 00 00"), 0, false), 0);
    // Only values 1 and 2 map to a charging state. Bytes "01 01" form 257, which is refused like
    // 3.
    EXPECT_EQ(P::TryDecodeBragiCharge(Bytes("01 01 02 00 01 00"), 1), C::Charging);
    EXPECT_EQ(P::TryDecodeBragiCharge(Bytes("01 01 02 00 02 00"), 1), C::NotCharging);
    EXPECT_EQ(P::TryDecodeBragiCharge(Bytes("01 01 02 00 03 00"), 1), std::nullopt);
    EXPECT_EQ(P::TryDecodeBragiCharge(Bytes("01 01 02 00 01 01"), 1), std::nullopt);  // 257
}

}  // namespace
}  // namespace Tovra::Core::Adapters
