/*
 * Checks that diagnostic masking of replies to the adapter's requests keeps only the bytes its
 * decoders read and zeroes the rest, with the decoding chosen from the endpoint's product id.
 * Every case sends the same padded request, so what survives depends only on the product's reply
 * layout and on whether the reply is recognised. Unrecognised replies and unknown products come
 * back as all zeros at the reply's own length.
 */
#include <gtest/gtest.h>

#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedSteelSeries.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Testing::Bytes;
using Testing::Padded;

// In every case Expected has the same length as Reply, because masking zeroes bytes and does not
// drop them.
struct MaskCase {
    const char* Name;
    std::uint16_t ProductId;
    std::vector<std::uint8_t> Reply;
    std::vector<std::uint8_t> Expected;
};

// Through HidReply, as the recording transport calls it for the SteelSeries adapter's exchanges.
TEST(DiagnosticPrivacySteelSeries, KeepsOnlyWhatTheDecodersRead) {
    // Worked cases: the one-step layout keeps the first eight bytes, so 55 66 become zeros.
    // Product 0x12E0 keeps bytes 0, 1, 6 and 15, which hold the level and the state, so DD at byte
    // 16 is zeroed. An unknown state byte 05 erases everything. The three-byte reply for 0x1838
    // comes back unchanged. Product 0x1290 keeps two bytes, or 00 plus the level.
    const MaskCase cases[] = {
        {"OneStepKeepsEight", 0x22A1, Padded("B0 03 40 01 11 22 33 44 55 66", 64),
         Padded("B0 03 40 01 11 22 33 44", 64)},
        {"UnrecognisedKeepsNothing", 0x22A1, Padded("B1 03 40 01 11", 64), Padded("", 64)},
        {"ShortReplyStaysShort", 0x1838, Bytes("D2 8B 11"), Bytes("D2 8B 11")},
        {"NovaProLevelAndState", 0x12E0, Padded("06 B0 11 22 33 44 07 55 66 77 88 99 AA BB CC 08 DD", 64),
         Padded("06 B0 00 00 00 00 07 00 00 00 00 00 00 00 00 08", 64)},
        {"NovaProUnknownState", 0x12E0, Padded("06 B0 11 22 33 44 07 55 66 77 88 99 AA BB CC 05", 64), Padded("", 64)},
        {"Arctis7_2018Link", 0x12AD, Padded("06 14 03 00 99 88", 64), Padded("06 14 03 00", 64)},
        {"Arctis7_2018Level", 0x12AD, Padded("06 18 00 00 77", 64), Padded("06 18 00 00", 64)},
        {"Arctis7_2018Other", 0x12AD, Padded("06 12 00 50 77", 64), Padded("", 64)},
        {"ProWirelessState", 0x1290, Padded("04 99 88", 64), Padded("04 99", 64)},
        {"ProWirelessLevelAfterZero", 0x1290, Padded("00 03 77", 64), Padded("00 03", 64)},
        {"ProWirelessForeign", 0x1290, Padded("07 03 77", 64), Padded("", 64)},
        {"UnknownProduct", 0x1234, Padded("B0 03 40 01", 64), Padded("", 64)},
        {"Empty", 0x22A1, {}, {}},
    };
    Adapters::SteelSeriesAdapter adapter;
    Adapters::HidppFeatureMap features;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The collection is built for 0x22A1 and its product id is then overwritten, so only
        // ProductId picks the layout.
        auto endpoint = Testing::SimulatedSteelSeries::Collection("rx", 0x22A1);
        endpoint.ProductId = c.ProductId;
        EXPECT_EQ(DiagnosticPrivacy::HidReply(&adapter, endpoint, c.Reply, Padded("00 B0", 64), features), c.Expected);
    }
    // Masking these replies never adds entries to the feature map.
    EXPECT_TRUE(features.empty());
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
