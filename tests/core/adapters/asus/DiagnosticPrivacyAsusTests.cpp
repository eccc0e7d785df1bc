/*
 * Checks that DiagnosticPrivacy::HidReply keeps the bytes an ASUS adapter actually decodes from a
 * HID reply and zeroes the rest. Each MaskCase pairs a raw reply with the masked reply it must
 * become. Mask sends that reply through HidReply for the case's endpoint. The first test drives
 * AsusHidAdapter across keyboard, mouse and headset collections. The second shows AsusOmniAdapter
 * choosing its masking rule from the collection's usage page.
 */
#include <gtest/gtest.h>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedAsus.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Testing::Bytes;
using Testing::Padded;

// Endpoint decides which masking rule applies. Expected is compared whole, so the padded length
// must match the reply's length as well as its kept bytes.
struct MaskCase {
    const char* Name;
    HidInterface Endpoint;
    std::vector<std::uint8_t> Reply;
    std::vector<std::uint8_t> Expected;
};

// A fresh, empty feature map and empty extra data are passed on each call, so cases cannot affect
// one another through them.
std::vector<std::uint8_t> Mask(const Adapters::IDeviceAdapter& adapter, const MaskCase& c) {
    Adapters::HidppFeatureMap features;
    return DiagnosticPrivacy::HidReply(&adapter, c.Endpoint, c.Reply, {}, features);
}

// These cases cover three outcomes. Standby replies keep only their leading bytes. A reply the
// adapter rejects, such as KeyboardInvalid, comes back as zeros at full length. An empty reply
// stays empty.
TEST(DiagnosticPrivacyAsus, KeepsTheDecodedBytesOfEachKind) {
    const auto keyboard = Testing::SimulatedAsusKeyboard::Collection("r", 0x1A85);
    const auto harpe = Testing::SimulatedAsusMouse::Collection("r", 0x1AD0);
    const auto gladius = Testing::SimulatedAsusMouse::Collection("r", 0x1A72);
    const auto headset = Testing::SimulatedAsusHeadset::Collection("r", 0x18D6);
    const MaskCase cases[] = {
        {"Keyboard", keyboard, Padded("00 12 01 A1 A2 A3 40 A4 A5 01 A6 50 A7", 65),
         Padded("00 12 01 00 00 00 40 00 00 01 00 50", 65)},
        {"KeyboardStandby", keyboard, Padded("00 FF AA 12 34 56", 65), Padded("00 FF AA", 65)},
        {"KeyboardInvalid", keyboard, Padded("00 12 01 00 00 00 65", 65), Padded("", 65)},
        {"NumberedMouse", harpe, Padded("03 12 07 A1 A2 37 A3 A4 A5 A6 01 A7", 64),
         Padded("03 12 07 00 00 37 00 00 00 00 01", 64)},
        {"MouseWithoutReportId", gladius, Bytes("12 07 A1 A2 50 A3 A4 A5 A6 01 A7"),
         Bytes("12 07 00 00 50 00 00 00 00 01 00")},
        {"MouseStandby", harpe, Padded("03 FF AA 77", 64), Padded("03 FF AA", 64)},
        {"Headset", headset, Bytes("FF 1B A1 A2 A3 A4 A5 A6 A7 0A A8 3C 0F A9"),
         Bytes("FF 1B A1 A2 00 00 00 00 00 0A 00 3C 0F 00")},
        {"HeadsetStandby", headset, Padded("FF FF AA 12 34", 64), Padded("FF FF AA 12", 64)},
        {"HeadsetNotUnderstood", headset, Padded("FF 1C 01 02 03", 64), Padded("FF EE", 64)},
        {"HeadsetOneByte", headset, Bytes("1C"), Bytes("00")},
        {"EmptyReply", keyboard, {}, {}},
    };
    // One adapter instance serves every case, so each expected result must hold no matter which
    // cases ran before it.
    Adapters::AsusHidAdapter adapter;
    for (const auto& c : cases) {
        // The case name is attached to any failure in this iteration.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Mask(adapter, c), c.Expected);
    }
}

// The reply bytes are the same under pages 0xFF01 and 0xFF03, yet they mask differently. Under
// 0xFF03 they become all zeros.
TEST(DiagnosticPrivacyAsus, OmniRuleFollowsTheUsagePage) {
    using Testing::SimulatedAsusOmni;
    // The PairList cases keep the first two bytes and the byte pairs that follow zeroed runs. When
    // the expected pair is missing (NoPairList), the whole reply is zeroed. KeyboardForeign shows
    // that a leading byte the keyboard rule does not expect also zeroes the whole reply.
    const MaskCase cases[] = {
        {"PairList", SimulatedAsusOmni::Collection("r", 0xFF02),
         Padded("01 A0 11 22 33 65 1B 44 55 0E 1C 66 77 00 00 88", 64), Padded("01 A0 00 00 00 65 1B 00 00 0E 1C", 64)},
        {"PairListAtTheEnd", SimulatedAsusOmni::Collection("r", 0xFF02), Bytes("01 A0 11 22 33 65 1B"),
         Bytes("01 A0 00 00 00 65 1B")},
        {"NoPairList", SimulatedAsusOmni::Collection("r", 0xFF02), Padded("01 A0 11 22 33 00 00 65 1B", 64),
         Padded("", 64)},
        {"Mouse", SimulatedAsusOmni::Collection("r", 0xFF01), Padded("03 12 07 A1 A2 37 A3 A4 A5 A6 01 A7", 64),
         Padded("03 12 07 00 00 37 00 00 00 00 01", 64)},
        {"MouseStandby", SimulatedAsusOmni::Collection("r", 0xFF01), Padded("03 FF AA 11 22", 64),
         Padded("03 FF AA", 64)},
        {"Keyboard", SimulatedAsusOmni::Collection("r", 0xFF00), Padded("02 12 01 A1 A2 A3 40 A4 A5 01 A6 50 A7", 64),
         Padded("02 12 01 00 00 00 40 00 00 01 00 50", 64)},
        {"KeyboardOnlyLateLayoutReads", SimulatedAsusOmni::Collection("r", 0xFF00),
         Padded("02 12 01 A1 A2 A3 65 A4 A5 00 A6 50", 64), Padded("02 12 01 00 00 00 65 00 00 00 00 50", 64)},
        {"KeyboardForeign", SimulatedAsusOmni::Collection("r", 0xFF00), Padded("03 12 01 00 00 00 40", 64),
         Padded("", 64)},
        {"OtherPage", SimulatedAsusOmni::Collection("r", 0xFF03), Padded("03 12 07 00 00 37", 64), Padded("", 64)},
    };
    Adapters::AsusOmniAdapter adapter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Mask(adapter, c), c.Expected);
    }
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
