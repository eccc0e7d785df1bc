/*
 * Checks the HID++ rule, HidppReply, through one ordered sequence of requests and replies on a
 * single endpoint. One HidppFeatureMap is shared across the sequence, and feature lookup replies
 * record which index holds which feature. Reads at a recorded index keep only the fields the
 * decoders use, while identifying and unread bytes are zeroed. Steps must run in order, because a
 * read is only explained after its lookup has been seen. The last test shows HidReply applies this
 * rule for the HID++ adapter and not for the others shown.
 */
#include <gtest/gtest.h>

#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Adapters::HidppFeature;
using Adapters::HidppFeatureMap;
using Testing::Bytes;
using Testing::Padded;
namespace P = Adapters::LogitechHidppProtocol;

// One endpoint read as the diagnostic report records it: lookups teach the map what later replies carry.
TEST(DiagnosticPrivacyHidpp, KeepsOnlyWhatTheDecodersRead) {
    // Shared by every step, so a lookup earlier in the table changes how later reads are masked.
    HidppFeatureMap features;
    struct Step {
        const char* Name;
        P::Frame Request;
        std::string Reply;
        std::string Expected;
    };
    // UnitIdentifierIsZeroed zeroes bytes 5-8 and 17-19 and keeps 9-16. Unknown index 9 keeps only
    // the 4-byte header. Slot 3 does not see slot 2's mapping of index 6. A slot-3 reply to a
    // slot-2 ping and a 41 connection event during a lookup are zeroed completely.
    const Step steps[] = {
        {"PingKeepsVersionAndEcho", P::Ping(2, 0x5A), "11 02 00 1A 04 05 5A 77 88", "11 02 00 1A 04 05 5A"},
        {"LookupOfDeviceInfo", P::GetFeature(2, HidppFeature::DeviceInfo), "11 02 00 0E 03 01 02 99",
         "11 02 00 0E 03 01 02"},
        {"UnitIdentifierIsZeroed", P::ReadFeature(2, HidppFeature::DeviceInfo, 3, 0, 0),
         "11 02 03 0A 01 AA BB CC DD 11 22 33 44 55 66 77 88 99 EE FF",
         "11 02 03 0A 01 00 00 00 00 11 22 33 44 55 66 77 88 00 00 00"},
        {"LookupOfName", P::GetFeature(2, HidppFeature::DeviceName), "11 02 00 0B 04", "11 02 00 0B 04"},
        {"NameLengthKept", P::ReadFeature(2, HidppFeature::DeviceName, 4, 0, 0), "11 02 04 0A 0C 41 42",
         "11 02 04 0A 0C"},
        {"NameCharactersDropped", P::ReadFeature(2, HidppFeature::DeviceName, 4, 1, 0), "11 02 04 1A 4D 58 20 4D",
         "11 02 04 1A"},
        {"LookupOfUnified", P::GetFeature(2, HidppFeature::Unified), "11 02 00 0A 06", "11 02 00 0A 06"},
        {"UnifiedStatus", P::ReadFeature(2, HidppFeature::Unified, 6, 1, 0), "11 02 06 1A 4B 08 00 01 FF",
         "11 02 06 1A 4B 08 00 01"},
        {"UnknownIndexKeepsHeader", P::ReadFeature(2, HidppFeature::Battery, 9, 0, 0), "11 02 09 0A 4B 08 00",
         "11 02 09 0A"},
        {"OtherSlotDoesNotShareTheMap", P::ReadFeature(3, HidppFeature::Unified, 6, 1, 0), "11 03 06 1A 4B",
         "11 03 06 1A"},
        {"FeatureErrorKeepsCode", P::ReadFeature(2, HidppFeature::Unified, 6, 1, 0), "11 02 FF 06 1A 05 99",
         "11 02 FF 06 1A 05"},
        {"LegacyErrorOnShortCollection", P::Ping(1, 7), "10 01 8F 00 1A 08 44", "10 01 8F 00 1A 08 00"},
        {"RegisterPercent", P::EncodeRegister(1, 0x81, 0x0D), "10 01 81 0D 64 33 80", "10 01 81 0D 64 00 80"},
        {"RegisterLevel", P::EncodeRegister(1, 0x81, 0x07), "10 01 81 07 05 23 99", "10 01 81 07 05 23 00"},
        {"PairingRegisterKeepsHeader", P::EncodeRegister(0xFF, 0x81, 0xB5), "10 FF 81 B5 12 34 56", "10 FF 81 B5 00 00 00"},
        {"ForeignFrame", P::Ping(2, 0x5A), "11 03 00 1A 04 05 5A", "00 00 00 00 00 00 00"},
        {"ConnectionEventDuringLookup", P::GetFeature(2, HidppFeature::Battery), "10 02 41 04 00 00 00",
         "00 00 00 00 00 00 00"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        auto reply = Bytes(s.Reply);
        auto expected = Bytes(s.Expected);
        // Long frames (11) are padded to 20 bytes in both reply and expectation, so the zero tail
        // is checked too; short frames (10) stay at seven bytes.
        if (reply[0] == 0x11) {
            reply.resize(20);
            expected.resize(20);
        }
        EXPECT_EQ(DiagnosticPrivacy::HidppReply(reply, s.Request, features), expected);
    }
    // Only the DeviceInfo, DeviceName and Unified lookups on slot 2 were recorded; the key 0x0402
    // holds index 4 with slot 2.
    EXPECT_EQ(features.size(), 3u);
    EXPECT_EQ(features.at(0x0402), HidppFeature::DeviceName);
}

TEST(DiagnosticPrivacyHidpp, PingRepliesTeachNothingAndShortInputIsHarmless) {
    HidppFeatureMap features;
    // A ping reply's byte 4 is the protocol version, not a feature index.
    DiagnosticPrivacy::HidppReply(Padded("11 02 00 1A 04 05 5A", 20), P::Ping(2, 0x5A), features);
    EXPECT_TRUE(features.empty());
    // A reply shorter than the header gives that many zero bytes.
    EXPECT_EQ(DiagnosticPrivacy::HidppReply(Bytes("11 02 00"), P::Ping(2, 0x5A), features), Bytes("00 00 00"));
    EXPECT_EQ(DiagnosticPrivacy::HidppReply(Padded("11 02 00 1A 04 05 5A", 20), Bytes("11 02 00 1A 00 00"), features),
              std::vector<std::uint8_t>(20, 0));  // a request of fewer than 7 bytes keeps nothing
    // An empty reply gives an empty result.
    EXPECT_TRUE(DiagnosticPrivacy::HidppReply({}, P::Ping(2, 1), features).empty());
}

TEST(DiagnosticPrivacyHidpp, TheRuleIsChosenByTheAdapter) {
    HidppFeatureMap features;
    const auto reply = Padded("11 02 00 1A 04 05 5A", 20);
    const auto ping = P::Ping(2, 0x5A);
    Adapters::LogitechHidppAdapter hidpp;
    // The HID++ adapter's rule keeps this ping reply whole.
    EXPECT_EQ(DiagnosticPrivacy::HidReply(&hidpp, HidInterface{}, reply, ping, features), reply);
    // Adapters without a rule of their own here keep nothing.
    Adapters::LogitechHeadsetAdapter headset;
    EXPECT_EQ(DiagnosticPrivacy::HidReply(&headset, HidInterface{}, reply, ping, features),
              std::vector<std::uint8_t>(20, 0));
    // A null adapter, on an endpoint with no ids, keeps nothing of this HID++ frame.
    EXPECT_EQ(DiagnosticPrivacy::HidReply(nullptr, HidInterface{}, reply, ping, features),
              std::vector<std::uint8_t>(20, 0));
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
