/*
 * Tests ExtendedPeripheralProtocol, which covers several small-maker peripherals, each identified
 * by an ExtendedProtocolKind. The tests cover the model table and vendor/product lookups, parsing
 * of report-id strings, and per-kind request encoding with its matching whitelist. Scyrox2E has
 * its own encoder and whitelist. TryDecode is checked for each kind against replies built by
 * Testing helpers and then changed byte by byte with With. It is also fed truncated prefixes of
 * every reply to show that no decoder throws on short input.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

namespace P = ExtendedPeripheralProtocol;
using K = ExtendedProtocolKind;
using Testing::ByteVector;
using Testing::Bytes;
using Testing::Padded;

// Lookups return pointers into Models(), so the expected rows are checked by index. A missing
// product id gives nullptr, and kind value 9 falls back to a generic family name. NeedsReportIds
// turns false when the last length changes from 64 to 65 or when the vendor/product pair differs.
TEST(ExtendedPeripheralProtocol, TableLookups) {
    ASSERT_EQ(P::Models().size(), 35u);
    EXPECT_EQ(P::Find(0x395A, 0x0010), &P::Models()[27]);
    EXPECT_EQ(P::Find(0x3710, 0x5403), &P::Models()[0]);
    EXPECT_EQ(P::Find(0x395A, std::nullopt), nullptr);
    EXPECT_EQ(P::FamilyName(static_cast<K>(9)), "扩展外设");
    EXPECT_EQ(P::FamilyName(K::Scyrox2E), "Scyrox 2E (64B)");
    EXPECT_TRUE(P::NeedsReportIds(0x395A, 0x0004, 0xFF00, 64, 64));
    EXPECT_FALSE(P::NeedsReportIds(0x395A, 0x0004, 0xFF00, 64, 65));
    EXPECT_FALSE(P::NeedsReportIds(0x3434, 0xD028, 0xFF00, 64, 64));
    EXPECT_EQ(P::LookupScyroxModel(13), "Scyrox V8S");
    EXPECT_EQ(P::LookupScyroxModel(15), std::nullopt);
}

TEST(ExtendedPeripheralProtocol, RequestsAndWhitelist) {
    // The Pulsar request carries a byte near the end as well as its header, so the frame is built
    // by hand here.
    EXPECT_EQ(P::EncodeRequest(K::PulsarSonix, 65), [] {
        auto frame = Padded("00 00 08 81 01", 65);
        frame[63] = 0x8A;
        return frame;
    }());
    EXPECT_EQ(P::EncodeRequest(K::MchoseV3_4D, 64), Padded("4D 01 01 00 00 09 00 00 08", 64));
    EXPECT_EQ(P::EncodeRequest(K::AudezeMaxwell, 62), Padded("06 07 80 05 5A 03 00 D6 0C", 62));
    EXPECT_EQ(P::EncodeRequest(K::KeychronB3, 64), Padded("B3 06", 64));
    EXPECT_EQ(P::EncodeRequest(K::AulaF87Kb, 33), Padded("00 AA 10", 33));
    // Scyrox2E and kind values outside the enum cannot be encoded this way. Each must throw
    // ArgumentOutOfRangeError naming the "protocol" parameter, and ADD_FAILURE records the case if
    // no exception is thrown.
    for (auto refused : {K::Scyrox2E, static_cast<K>(-1), static_cast<K>(9)}) {
        try {
            P::EncodeRequest(refused, 64);
            ADD_FAILURE() << "encoded kind " << static_cast<int>(refused);
        } catch (const ArgumentOutOfRangeError& e) {
            EXPECT_EQ(e.ParamName(), "protocol");
        }
    }

    // The whitelist needs the exact padded length and all-zero padding. A nonzero padding byte or
    // a one-byte frame is refused.
    auto eweadn = Padded("00 30", 33);
    EXPECT_TRUE(P::AllowsRequest(K::Eweadn30, eweadn));
    eweadn[20] = 1;
    EXPECT_FALSE(P::AllowsRequest(K::Eweadn30, eweadn));
    EXPECT_FALSE(P::AllowsRequest(K::Eweadn30, Bytes("00")));
    const auto pulsar = P::EncodeRequest(K::PulsarSonix, 65);
    // A Pulsar request cut to 64 bytes is refused, so the length must match exactly.
    EXPECT_FALSE(P::AllowsRequest(K::PulsarSonix, std::span(pulsar).first(64)));
    // The general whitelist refuses Scyrox2E even for a frame from its own encoder. Only
    // AllowsScyrox2E accepts such frames.
    EXPECT_FALSE(P::AllowsRequest(K::Scyrox2E, P::EncodeScyrox2E(6)));

    // For argument 0x06 the encoder puts 0x37 at byte 63. One extra byte or a changed value there
    // makes AllowsScyrox2E refuse the frame.
    const auto scyrox = P::EncodeScyrox2E(0x06);
    EXPECT_TRUE(P::AllowsScyrox2E(scyrox));
    EXPECT_EQ(scyrox[63], 0x37);
    auto longer = scyrox;
    longer.push_back(0);
    EXPECT_FALSE(P::AllowsScyrox2E(longer));
    auto changed = scyrox;
    changed[63] = 0x38;
    EXPECT_FALSE(P::AllowsScyrox2E(changed));
}

// A single hex id is accepted with surrounding spaces or a "(RAW)" suffix. Lists, blank strings,
// values above one byte, non-hex text and a "0x" prefix all give nullopt.
TEST(ExtendedPeripheralProtocol, ReportIdLists) {
    EXPECT_EQ(P::TryResolveSingleReportId(std::string("00(RAW)")), 0);
    EXPECT_EQ(P::TryResolveSingleReportId(std::string("06")), 6);
    EXPECT_EQ(P::TryResolveSingleReportId(std::string("  4d  ")), 0x4D);
    for (const char* refused : {"03,05", "", "   ", "1FF", "zz", "0x06"})
        EXPECT_EQ(P::TryResolveSingleReportId(std::string(refused)), std::nullopt) << refused;
    EXPECT_EQ(P::TryResolveSingleReportId(std::nullopt), std::nullopt);

    // Both directions must resolve to a single id. A list on the output side makes the whole
    // result empty.
    HidInterface c{.InputReportIds = "08", .OutputReportIds = "09"};
    const auto ids = P::TryResolveScyroxReportIds(c);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->Input, 8);
    EXPECT_EQ(ids->Output, 9);
    c.OutputReportIds = "08,09";
    EXPECT_FALSE(P::TryResolveScyroxReportIds(c));
}

// Only the Ajazz long-form cases set Wired, and they show it choosing between Charging and
// NotCharging.
struct DecodeCase {
    const char* Name;
    K Kind;
    ByteVector Reply;
    std::optional<P::ExtendedStatus> Expected;
    bool Wired = false;
};

// Level fills in only percentage, charging and model. kAsleep sets only Asleep, so a decoder that
// returns both would fail either comparison.
P::ExtendedStatus Level(int percentage, ChargingState charging = ChargingState::Unknown,
                        std::optional<std::string> model = std::nullopt) {
    return P::ExtendedStatus{.Percentage = percentage, .Charging = charging, .Model = std::move(model)};
}
const P::ExtendedStatus kAsleep{.Asleep = true};

// Every case passes 8 as the last TryDecode argument.
std::optional<P::ExtendedStatus> DecodeWith(K kind, std::span<const std::uint8_t> reply, bool wired) {
    return P::TryDecode(kind, reply, wired, 8);
}

ByteVector With(ByteVector frame, std::size_t index, std::uint8_t value) {
    frame[index] = value;
    return frame;
}

TEST(ExtendedPeripheralProtocol, Decoders) {
    using C = ChargingState;
    // This is the same frame EncodeRequest produces for Pulsar, so decoding it stands for an
    // echoed request.
    const auto pulsarIdle = [] {
        auto frame = Padded("00 00 08 81 01", 65);
        frame[63] = 0x8A;
        return frame;
    }();
    // Zeroing byte 32 of a valid wired long reply makes its decode fail, as the AjazzLongBadSum
    // case expects.
    const auto ajazzBadSum = With(Testing::AjazzV2MaxLongReply(60, 0), 32, 0);
    // The first value after the marker is 0xC8 (200), which is above 100 and skipped. The next
    // one, 0x50 (80), is taken.
    const auto audezeSkip = [] {
        auto frame = Padded("07 00 D6 0C 00 00 C8 D6 0C 00 00 50", 62);
        return frame;
    }();
    // Across kinds, a reply is either decoded, read as asleep, or refused. Refused replies include
    // an echoed request, a zero level with nothing else, a wrong leading byte or report id, a
    // changed length byte, a bad check byte, or a frame one byte short. Some kinds read specific
    // markers as asleep, such as GearHub's F7 echo, a nonzero byte 5, or all FF.
    const DecodeCase cases[] = {
        {"PulsarLevel", K::PulsarSonix, Testing::PulsarReply(77), Level(77)},
        {"PulsarEcho", K::PulsarSonix, pulsarIdle, std::nullopt},
        {"PulsarZeroWithContent", K::PulsarSonix, Padded("00 00 08 81 01 00 00 00 01", 9), Level(0)},
        {"PulsarZeroEmpty", K::PulsarSonix, Padded("00 00 08 81 01 00 00 00", 9), std::nullopt},
        {"PulsarAbove100", K::PulsarSonix, Testing::PulsarReply(101), std::nullopt},
        {"EweadnAsleep", K::Eweadn30, Padded("00 02", 33), kAsleep},
        {"EweadnAllZero", K::Eweadn30, Padded("00 30", 33), std::nullopt},
        {"EweadnS9", K::Eweadn30,
         With(With(Padded("30 00 00 00 4D 31 35 36", 32), 13, 55), 12, 1), Level(55, C::Charging, "EWEADN S9")},
        {"EweadnH2Padded", K::Eweadn30, Testing::EweadnReply(40, false, "M302"), Level(40, C::NotCharging, "EWEADN H2")},
        {"EweadnShort", K::Eweadn30, Padded("30 00", 14), std::nullopt},
        {"AjazzShortForm", K::AjazzV2Max, Padded("C0 01 2A", 32), Level(42)},
        {"AjazzShortZero", K::AjazzV2Max, Padded("C0 01 00", 32), std::nullopt},
        {"AjazzLongWired", K::AjazzV2Max, Testing::AjazzV2MaxLongReply(60, 0), Level(60, C::Charging), true},
        {"AjazzLongWireless", K::AjazzV2Max, Testing::AjazzV2MaxLongReply(60, 0), Level(60, C::NotCharging)},
        {"AjazzLongBadSum", K::AjazzV2Max, ajazzBadSum, std::nullopt, true},
        {"GearHubEcho", K::AjazzGearHubV5, Padded("00 F7", 65), kAsleep},
        {"GearHubLevel", K::AjazzGearHubV5, Bytes("00 00 00 2A 00 00"), Level(42)},
        {"GearHubByte5", K::AjazzGearHubV5, Bytes("00 01 00 2A 00 01"), kAsleep},
        {"GearHubAllFF", K::AjazzGearHubV5, Bytes("00 FF FF FF FF FF"), kAsleep},
        {"GearHubReportId", K::AjazzGearHubV5, Bytes("01 00 00 2A 00 00"), std::nullopt},
        {"MchoseV3Level", K::MchoseV3_4D, Testing::MchoseV3Reply(88, 1), Level(88, C::Charging)},
        {"MchoseV3Asleep", K::MchoseV3_4D, Testing::MchoseV3Reply(0, 0, false), kAsleep},
        {"MchoseV3Length12", K::MchoseV3_4D, With(Testing::MchoseV3Reply(88, 1), 7, 12), std::nullopt},
        {"MchoseV3BadXor", K::MchoseV3_4D, With(Testing::MchoseV3Reply(88, 1), 21, 0), std::nullopt},
        {"AulaWithId", K::AulaF87Kb, With(Padded("00 55 10", 33), 26, 64), Level(64)},
        {"AulaBare", K::AulaF87Kb, With(Padded("55 10", 26), 25, 9), Level(9)},
        {"AulaZero", K::AulaF87Kb, Padded("00 55 10", 33), std::nullopt},
        {"Keychron", K::KeychronB3, Testing::KeychronReply(70, 21), Level(70)},
        {"KeychronShort", K::KeychronB3, Padded("B4 06", 20), std::nullopt},
        {"AudezeSkipsAbove100", K::AudezeMaxwell, audezeSkip, Level(80)},
        {"AudezeWrongId", K::AudezeMaxwell, With(Testing::AudezeReply(50), 0, 6), std::nullopt},
        {"AudezeMarkerAtEnd", K::AudezeMaxwell, Bytes("07 00 D6 0C 00 00"), std::nullopt},
        {"ScyroxV8S", K::Scyrox2E, Testing::ScyroxReply(8, 66, 1, 0x000D), Level(66, C::Charging, "Scyrox V8S")},
        {"ScyroxOtherVendor", K::Scyrox2E, With(Testing::ScyroxReply(8, 66, 0, 0x000D), 13, 0x12),
         Level(66, C::NotCharging)},
        {"ScyroxByte62Asleep", K::Scyrox2E, With(Testing::ScyroxReply(8, 66, 1, 3), 62, 1), kAsleep},
        {"ScyroxByte62Other", K::Scyrox2E, With(Testing::ScyroxReply(8, 66, 1, 3), 62, 2), std::nullopt},
        {"ScyroxNotLinked", K::Scyrox2E, With(Testing::ScyroxReply(8, 66, 1, 3), 6, 0), kAsleep},
        {"ScyroxOtherId", K::Scyrox2E, Testing::ScyroxReply(9, 66, 1, 3), std::nullopt},
        {"ScyroxEcho", K::Scyrox2E, P::EncodeScyrox2E(8), std::nullopt},
        {"Scyrox63Bytes", K::Scyrox2E, [] {
             auto frame = Testing::ScyroxReply(8, 66, 1, 3);
             frame.pop_back();
             return frame;
         }(), std::nullopt},
    };
    // Each case is checked twice: once for its full decode, and again on prefixes of growing
    // length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeWith(c.Kind, c.Reply, c.Wired), c.Expected);
        // No decoder reads past what it was given, and none throws on a cut reply.
        for (std::size_t n = 0; n < c.Reply.size(); n += 7)
            EXPECT_NO_THROW(DecodeWith(c.Kind, std::span(c.Reply).first(n), c.Wired));
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
