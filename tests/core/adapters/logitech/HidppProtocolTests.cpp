/*
 * Checks the HID++ request builders, reply matchers and decoders in LogitechHidppProtocol against
 * literal byte frames built with Bytes and Padded. Requests come from GetFeature, ReadFeature,
 * EncodeRegister, Ping and BatteryQuery::Request, and anything outside the accepted set must throw
 * ArgumentOutOfRangeError, which RefusedParameter flattens into a comparable string. Replies are
 * then fed to Matches, Error, TryRegisterBattery, TryParseConnectionEvent and
 * BatteryQuery::TryBattery, and their results are compared with expected values. No test shares
 * state with another; each builds its own frames.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Errors.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {
namespace {

namespace P = LogitechHidppProtocol;
using Testing::Bytes;
using Testing::Padded;

// Returns the caught error as parameter name, a bar, then what(), or "built" when nothing throws,
// so a builder that wrongly succeeds shows up as a plain string mismatch. Exceptions of any other
// type are not caught and fail the test directly.
std::string RefusedParameter(const std::function<void()>& build) {
    try {
        build();
    } catch (const ArgumentOutOfRangeError& e) {
        return e.ParamName() + "|" + e.what();
    }
    return "built";
}

// EncodeRegister yields seven-byte frames starting 0x10, while every other builder yields 20-byte
// frames starting 0x11. The fourth byte of a GetFeature frame differs per feature (0A, 0C, 0E,
// 0F), and Matches later relies on it. In ReadFeature a parameter of 0 leaves the fifth byte zero,
// while 63 appears there as 3F.
TEST(HidppProtocol, EncodesTheWhitelistedRequests) {
    EXPECT_EQ(P::GetFeature(2, HidppFeature::Unified), Padded("11 02 00 0A 10 04 00", 20));
    EXPECT_EQ(P::GetFeature(0xFF, HidppFeature::Battery), Padded("11 FF 00 0C 10 00 00", 20));
    EXPECT_EQ(P::GetFeature(1, HidppFeature::DeviceInfo), Padded("11 01 00 0E 00 03 00", 20));
    EXPECT_EQ(P::GetFeature(1, HidppFeature::Adc), Padded("11 01 00 0F 1F 20 00", 20));
    EXPECT_EQ(P::ReadFeature(3, HidppFeature::DeviceName, 0x05, 1, 63), Padded("11 03 05 1A 3F", 20));
    EXPECT_EQ(P::ReadFeature(3, HidppFeature::Unified, 0x92, 1, 0), Padded("11 03 92 1A", 20));
    EXPECT_EQ(P::EncodeRegister(3, 0x81, 0x0D), Bytes("10 03 81 0D 00 00 00"));
    EXPECT_EQ(P::EncodeRegister(0xFF, 0x81, 0xB5), Bytes("10 FF 81 B5 00 00 00"));
    EXPECT_EQ(P::Ping(1, 0x5A), Padded("11 01 00 1A 00 00 5A", 20));
}

// Each refused builder is listed with the exact expected string, or with nullptr where only the
// parameter name is pinned.
TEST(HidppProtocol, RefusesEverythingOutsideTheWhitelist) {
    struct Case {
        const char* Name;
        std::function<void()> Build;
        const char* Expected;
    };
    // what() itself starts with the parameter name and a colon, so the expected text holds the
    // name twice.
    const std::string featureRefusal = "function|function: HID++ 查询超出只读白名单";
    const std::string registerRefusal = "register|register: HID++ 寄存器查询超出只读白名单";
    // The FeatureIndex cases sit on the edges of the range that IsFeatureIndex accepts below: 0,
    // 0x80, 0x8F, 0xF0 and 0xFF are all outside it. Slot 0 and slot 7 fall outside the device
    // addresses 1–6 and 0xFF, and register slot 9 is refused the same way.
    const Case cases[] = {
        {"NameParameter64", [] { P::ReadFeature(1, HidppFeature::DeviceName, 5, 1, 64); }, featureRefusal.c_str()},
        {"UnifiedFunction2", [] { P::ReadFeature(1, HidppFeature::Unified, 5, 2, 0); }, featureRefusal.c_str()},
        {"BatteryParameter1", [] { P::ReadFeature(1, HidppFeature::Battery, 5, 0, 1); }, featureRefusal.c_str()},
        {"DeviceInfoFunction1", [] { P::ReadFeature(1, HidppFeature::DeviceInfo, 5, 1, 0); }, featureRefusal.c_str()},
        {"FeatureIndex0", [] { P::ReadFeature(1, HidppFeature::Battery, 0x00, 0, 0); }, featureRefusal.c_str()},
        {"FeatureIndex80", [] { P::ReadFeature(1, HidppFeature::Battery, 0x80, 0, 0); }, featureRefusal.c_str()},
        {"FeatureIndex8F", [] { P::ReadFeature(1, HidppFeature::Battery, 0x8F, 0, 0); }, featureRefusal.c_str()},
        {"FeatureIndexF0", [] { P::ReadFeature(1, HidppFeature::Battery, 0xF0, 0, 0); }, featureRefusal.c_str()},
        {"FeatureIndexFF", [] { P::ReadFeature(1, HidppFeature::Battery, 0xFF, 0, 0); }, featureRefusal.c_str()},
        {"UnknownFeature", [] { P::ReadFeature(1, HidppFeature{0x1B04}, 5, 0, 0); }, featureRefusal.c_str()},
        {"LookupUnknownFeature", [] { P::GetFeature(1, HidppFeature{0x8100}); },
         "feature|feature: HID++ 查询超出只读白名单"},
        {"Slot0", [] { P::GetFeature(0, HidppFeature::Battery); }, nullptr},
        {"Slot7", [] { P::Ping(7, 1); }, nullptr},
        {"RegisterB5OnSlot3", [] { P::EncodeRegister(3, 0x81, 0xB5); }, registerRefusal.c_str()},
        {"WriteRegister", [] { P::EncodeRegister(0xFF, 0x80, 0x07); }, registerRefusal.c_str()},
        {"LongRegisterRead", [] { P::EncodeRegister(1, 0x83, 0x0D); }, registerRefusal.c_str()},
        {"OtherRegister", [] { P::EncodeRegister(1, 0x81, 0x02); }, registerRefusal.c_str()},
        {"RegisterSlot9", [] { P::EncodeRegister(9, 0x81, 0x07); }, registerRefusal.c_str()},
        {"RegisterQueryWithoutRegister", [] { BatteryQuery{.Feature = HidppFeature::Battery}.Request(1); },
         featureRefusal.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto refusal = RefusedParameter(c.Build);
        // A nullptr expectation checks only the prefix: "slot|..." cut to five characters is
        // "slot|", so the slot message text may change freely.
        if (c.Expected) {
            EXPECT_EQ(refusal, c.Expected);
        } else {
            EXPECT_EQ(refusal.substr(0, 5), "slot|");
        }
    }
}

// A 0x10 frame passes at seven bytes and when padded to 20; a 0x11 frame fails at 7 and at 19
// bytes. Any other first byte, such as 0x12, fails, and so does empty input.
TEST(HidppProtocol, ClassifiesShapesAndAddresses) {
    EXPECT_TRUE(P::HasReportShape(Padded("10", 20)));
    EXPECT_TRUE(P::HasReportShape(Padded("10", 7)));
    EXPECT_FALSE(P::HasReportShape(Padded("11", 7)));
    EXPECT_FALSE(P::HasReportShape(Padded("12", 20)));
    EXPECT_FALSE(P::HasReportShape(Padded("11", 19)));
    EXPECT_FALSE(P::HasReportShape({}));
    // Walks all 256 byte values, so the accepted ranges are proven exhaustively rather than
    // sampled at their edges.
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        EXPECT_EQ(P::IsDeviceAddress(b), (i >= 1 && i <= 6) || i == 0xFF) << i;
        EXPECT_EQ(P::IsFeatureIndex(b), (i >= 1 && i <= 0x7F) || (i >= 0x90 && i <= 0xEF)) << i;
    }
}

// For a ping, the echoed last byte must equal the one sent (5A against 5B) and the slot must match
// (01 against 02).
TEST(HidppProtocol, MatchesRepliesToTheirRequests) {
    const auto ping = P::Ping(1, 0x5A);
    EXPECT_TRUE(P::IsPing(ping));
    EXPECT_TRUE(P::Matches(Padded("11 01 00 1A 04 02 5A", 20), ping));
    EXPECT_FALSE(P::Matches(Padded("11 01 00 1A 04 02 5B", 20), ping));
    EXPECT_FALSE(P::Matches(Padded("11 02 00 1A 04 02 5A", 20), ping));
    // A short 0x10 frame with 8F in the third byte and the request's 00 1A after it counts as a
    // reply to the ping, and carries error code 1.
    const auto legacyError = Bytes("10 01 8F 00 1A 01 00");
    EXPECT_TRUE(P::Matches(legacyError, ping));
    EXPECT_EQ(P::LegacyError(legacyError), 1);
    EXPECT_EQ(P::Error(legacyError), 1);
    EXPECT_FALSE(P::IsSuccess(legacyError));

    const auto lookup = P::GetFeature(2, HidppFeature::Unified);
    EXPECT_FALSE(P::IsPing(lookup));
    // Outside pings, trailing bytes are not compared, so a lookup reply with an extra 99 still
    // matches.
    EXPECT_TRUE(P::Matches(Padded("11 02 00 0A 06 00 00 99", 20), lookup));  // no echo check outside the ping
    // The long error form has FF in the third byte and the code in the sixth. Error reads both
    // forms, but LegacyError returns nullopt for this one.
    const auto featureError = Padded("11 02 FF 00 0A 05", 20);
    EXPECT_TRUE(P::Matches(featureError, lookup));
    EXPECT_EQ(P::Error(featureError), 5);
    EXPECT_EQ(P::LegacyError(featureError), std::nullopt);
    EXPECT_FALSE(P::Matches(Padded("11 02 00 0B 06", 20), lookup));  // another lookup's software id
    // One byte short of 20 is enough to reject an otherwise matching reply.
    EXPECT_FALSE(P::Matches(Padded("11 02 00 0A 06", 19), lookup));

    // Only codes 04 and 09 in the short error form count as unreachable. Code 08 does not, nor
    // does 04 in the long form.
    EXPECT_TRUE(P::IsUnreachable(Bytes("10 01 8F 81 0D 04 00")));
    EXPECT_TRUE(P::IsUnreachable(Bytes("10 01 8F 81 0D 09 00")));
    EXPECT_FALSE(P::IsUnreachable(Bytes("10 01 8F 81 0D 08 00")));
    EXPECT_FALSE(P::IsUnreachable(Padded("11 01 FF 81 0D 04", 20)));
    EXPECT_FALSE(P::IsSuccess({}));
    EXPECT_EQ(P::Error({}), std::nullopt);
}

// Register 0x07 maps a coarse level byte to a percentage (1→5, 3→20, 5→50, 7→100, 2 rejected) and
// its next byte to a state (00 NotCharging, 01 Unknown, 22 Full, 23 Charging). Register 0x0D takes
// the percentage directly (0x2A = 42, 0x64 = 100, 0x65 = 101 rejected) and the state from the
// third data byte (40 Charging, 80 Full, C0 rejected). The reply must name the requested register,
// carry sub id 81 and be seven bytes long.
TEST(HidppProtocol, DecodesRegisterBatteries) {
    using R = P::RegisterBattery;
    struct Case {
        const char* Name;
        const char* Reply;
        std::uint8_t Register;
        std::optional<R> Expected;
    };
    const Case cases[] = {
        {"CoarseLevel2", "10 01 81 07 02 00 00", 0x07, std::nullopt},
        {"CoarseLevel5", "10 01 81 07 05 00 00", 0x07, R{50, true, ChargingState::NotCharging}},
        {"CoarseCharging", "10 01 81 07 05 23 00", 0x07, R{50, true, ChargingState::Charging}},
        {"CoarseFull", "10 01 81 07 07 22 00", 0x07, R{100, true, ChargingState::Full}},
        {"CoarseUnknown", "10 01 81 07 01 01 00", 0x07, R{5, true, ChargingState::Unknown}},
        {"CoarseLevel3", "10 01 81 07 03 00 00", 0x07, R{20, true, ChargingState::NotCharging}},
        {"PercentFull", "10 01 81 0D 64 00 80", 0x0D, R{100, false, ChargingState::Full}},
        {"PercentCharging", "10 01 81 0D 2A 00 40", 0x0D, R{42, false, ChargingState::Charging}},
        {"PercentUnknownState", "10 01 81 0D 64 00 C0", 0x0D, std::nullopt},
        {"Percent101", "10 01 81 0D 65 00 00", 0x0D, std::nullopt},
        {"OtherRegister", "10 01 81 0D 40 00 00", 0x07, std::nullopt},
        {"WrongSubId", "10 01 80 0D 40 00 00", 0x0D, std::nullopt},
        {"ShortFrame", "10 01 81 0D 40", 0x0D, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryRegisterBattery(Bytes(c.Reply), c.Register), c.Expected);
    }
}

// 0x41 frames need 04 in the fourth byte, and 40 in the fifth byte turns the flag false; 0x40
// frames yield false. Slots 7 and 0xFF, long frames and frames under seven bytes all give nullopt.
TEST(HidppProtocol, ParsesConnectionEvents) {
    using E = P::ConnectionEvent;
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 03 41 04 40 00 00")), (E{3, false}));
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 02 41 04 00 00 00")), (E{2, true}));
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 02 40 00 00 00 00")), (E{2, false}));
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 03 41 00 00 00 00")), std::nullopt);
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 07 41 04 00 00 00")), std::nullopt);
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 FF 41 04 00 00 00")), std::nullopt);
    EXPECT_EQ(P::TryParseConnectionEvent(Padded("11 02 41 04", 20)), std::nullopt);
    EXPECT_EQ(P::TryParseConnectionEvent(Bytes("10 02 41 04")), std::nullopt);
}

// Charging(4, ...) depends on its flag, while 3 maps to Full whatever the flag is, and 5 stays
// Unknown even with the flag set.
TEST(HidppProtocol, MapsKindsChargingAndVoltage) {
    EXPECT_EQ(P::NameKind(0), DeviceKind::Keyboard);
    EXPECT_EQ(P::NameKind(2), DeviceKind::Keyboard);
    EXPECT_EQ(P::NameKind(3), DeviceKind::Mouse);
    EXPECT_EQ(P::NameKind(5), DeviceKind::Mouse);
    EXPECT_EQ(P::NameKind(8), DeviceKind::Headset);
    EXPECT_EQ(P::NameKind(4), DeviceKind::Other);
    EXPECT_EQ(P::Charging(4, true), ChargingState::Charging);
    EXPECT_EQ(P::Charging(4, false), ChargingState::Unknown);
    EXPECT_EQ(P::Charging(3, false), ChargingState::Full);
    EXPECT_EQ(P::Charging(5, true), ChargingState::Unknown);

    // Estimates exist only from 3200 to 4380 mV inclusive. Everything up to 3503 gives 0, 3504
    // gives 1, 3850 gives 50, 4000 gives 71, and 4199 through 4380 give 100.
    const std::pair<int, std::optional<int>> volts[] = {
        {3199, std::nullopt}, {3200, 0}, {3500, 0}, {3503, 0}, {3504, 1}, {3850, 50},
        {4000, 71},           {4199, 100}, {4200, 100}, {4380, 100}, {4381, std::nullopt},
    };
    for (const auto& [mv, expected] : volts) EXPECT_EQ(P::EstimateVoltage(mv), expected) << mv;
}

// Battery: level byte 4, status byte 6 (0 NotCharging, 1 and 4 Charging, 5 rejected), and level 0
// is rejected unless charging. Unified with Flags 3 reads a percentage, but status 4 gives Unknown
// there rather than Charging. With Flags 0 it reads a step in byte 5 (4→50, 3 rejected). Voltage
// and ADC read big-endian millivolts from bytes 4–5: 0x0FA0 = 4000 gives 71, 0x1068 = 4200 gives
// 100 and 0x0C00 = 3072 is below range. An all-zero ADC reply reports Offline with no level.
TEST(HidppProtocol, BatteryQueriesDecodeEveryFeatureKind) {
    const BatteryQuery battery{.Feature = HidppFeature::Battery, .Index = 6};
    const BatteryQuery unifiedPercent{.Feature = HidppFeature::Unified, .Index = 6, .Flags = 0x03};
    const BatteryQuery unifiedSteps{.Feature = HidppFeature::Unified, .Index = 6, .Flags = 0x00};
    const BatteryQuery voltage{.Feature = HidppFeature::Voltage, .Index = 7};
    const BatteryQuery adc{.Feature = HidppFeature::Adc, .Index = 8};
    const BatteryQuery reg0D{.Register = 0x0D};
    using V = BatteryValue;
    struct Case {
        const char* Name;
        const BatteryQuery* Query;
        std::string Reply;
        std::optional<V> Expected;
    };
    const auto L = [](std::string_view hex) { return std::string(hex); };
    const Case cases[] = {
        {"BatteryLevel", &battery, L("11 01 06 0A 37 00 00"), V{55, false, ChargingState::NotCharging}},
        {"BatteryChargingNoLevel", &battery, L("11 01 06 0A 00 00 01"), V{std::nullopt, false, ChargingState::Charging}},
        {"BatteryLevel0Discharging", &battery, L("11 01 06 0A 00 00 00"), std::nullopt},
        {"BatterySlowCharging", &battery, L("11 01 06 0A 20 00 04"), V{32, false, ChargingState::Charging}},
        {"BatteryStatus5", &battery, L("11 01 06 0A 20 00 05"), std::nullopt},
        {"BatteryAbove100", &battery, L("11 01 06 0A 65 00 00"), std::nullopt},
        {"UnifiedPercent", &unifiedPercent, L("11 01 06 1A 4B 00 02"), V{75, false, ChargingState::Charging}},
        {"UnifiedPercent101", &unifiedPercent, L("11 01 06 1A 65 00 00"), std::nullopt},
        {"UnifiedSlowIsNotCharging", &unifiedPercent, L("11 01 06 1A 4B 00 04"), V{75, false, ChargingState::Unknown}},
        {"UnifiedSteps", &unifiedSteps, L("11 01 06 1A 00 04 02"), V{50, true, ChargingState::Unknown}},
        {"UnifiedBadStep", &unifiedSteps, L("11 01 06 1A 00 03 00"), std::nullopt},
        {"Voltage4000", &voltage, L("11 01 07 0A 0F A0 00"), V{71, true, ChargingState::NotCharging}},
        {"VoltageExternalFull", &voltage, L("11 01 07 0A 10 68 81"), V{100, true, ChargingState::Full}},
        {"VoltageTooLow", &voltage, L("11 01 07 0A 0C 00 00"), std::nullopt},
        {"AdcOff", &adc, L("11 FF 08 0A 00 00 00"), V{std::nullopt, false, ChargingState::Unknown, LinkState::Offline}},
        {"AdcCharging", &adc, L("11 FF 08 0A 0F A0 03"), V{71, true, ChargingState::Charging}},
        {"Register0D", &reg0D, L("10 01 81 0D 64 00 80"), V{100, false, ChargingState::Full}},
        {"ShortReply", &battery, L("11 01 06"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto reply = Bytes(c.Reply);
        // Long replies are padded to 20 so cases list only meaningful bytes. The three-byte
        // ShortReply stays short to exercise the length check, and 0x10 frames keep their seven
        // bytes.
        if (reply[0] == 0x11 && reply.size() >= 4) reply.resize(20);
        EXPECT_EQ(c.Query->TryBattery(reply), c.Expected);
    }
}

TEST(HidppProtocol, BatteryQueryRequestsLabelsAndTexts) {
    const BatteryQuery unified{.Feature = HidppFeature::Unified, .Index = 6, .Flags = 2};
    // Feature queries send the index with function byte 1A. Label prints the feature number as
    // four hex digits, and Summary joins bytes 4–7 (only 4–6 of a seven-byte frame) without
    // spaces.
    EXPECT_EQ(unified.Request(2), Padded("11 02 06 1A", 20));
    EXPECT_EQ(unified.Label(), "1004");
    EXPECT_EQ(unified.Summary(Padded("11 02 06 1A 4B 00 02 00 AA", 20)), "4B000200");
    EXPECT_EQ(unified.Summary(Bytes("10 02 06 1A 4B 00 02")), "4B0002");

    const BatteryQuery reg07{.Register = 0x07};
    // Register queries send a short 81 frame. Summary picks bytes 4 and 5 for register 07 but
    // bytes 4 and 6 for 0D, matching the bytes TryRegisterBattery decodes.
    EXPECT_EQ(reg07.Request(1), Bytes("10 01 81 07 00 00 00"));
    EXPECT_EQ(reg07.Label(), "寄存器 07");
    EXPECT_EQ(reg07.Summary(Bytes("10 01 81 07 05 23 00")), "05 23");
    const BatteryQuery reg0D{.Register = 0x0D};
    EXPECT_EQ(reg0D.Label(), "寄存器 0D");
    EXPECT_EQ(reg0D.Summary(Bytes("10 01 81 0D 64 00 80")), "64 80");

    const BatteryQuery voltage{.Feature = HidppFeature::Voltage, .Index = 7};
    BatteryQuery battery{.Feature = HidppFeature::Battery, .Index = 6};
    // Equality compares Fallback by value and includes VoltageProbed, yet Request ignores the
    // fallback and still asks for index 6 with 0A.
    auto withFallback = battery;
    withFallback.Fallback = voltage;
    withFallback.VoltageProbed = true;
    EXPECT_NE(withFallback, battery);
    auto same = battery;
    same.Fallback = BatteryQuery{.Feature = HidppFeature::Voltage, .Index = 7};
    same.VoltageProbed = true;
    EXPECT_EQ(withFallback, same);  // value equality through the fallback
    EXPECT_EQ(withFallback.Request(3), Padded("11 03 06 0A", 20));
    // An empty Fallback prints as nothing after "Fallback = ", and the bool prints as False.
    EXPECT_EQ(ToString(battery),
              "BatteryQuery { Feature = Battery, Index = 6, Flags = 0, Register = 0, Fallback = , VoltageProbed = False, "
              "Label = 1000 }");
}

}  // namespace
}  // namespace Tovra::Core::Adapters
