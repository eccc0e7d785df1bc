/*
 * Checks that DiagnosticPrivacy::HidReply, given a HyperX or Corsair headset adapter, keeps the
 * leading bytes of a reply it accepts for the endpoint's vendor and product and zeroes the rest.
 * Each case pairs an endpoint, a raw reply and the expected masked reply. A rejected reply comes
 * back as Padded("", n) at the reply's own length. Masked runs every case with the same request
 * and an empty feature map, so the adapter's class, the endpoint and the reply decide the outcome.
 */
#include <gtest/gtest.h>

#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;

// Receiver id and path are fixed, so only the vendor and product ids differ between cases and
// steer the rule choice.
HidInterface Endpoint(std::uint16_t vendorId, std::uint16_t productId) {
    return HidInterface{.ReceiverId = "r", .Path = "p", .VendorId = vendorId, .ProductId = productId};
}

// One table row: Name tags a failure through SCOPED_TRACE, Reply is the raw input and Expected is
// what HidReply must return for it.
struct MaskCase {
    const char* Name;
    HidInterface Endpoint;
    ByteVector Reply;
    ByteVector Expected;
};

// Through HidReply, as the recording transport calls it: the adapter's class picks the rule.
std::vector<std::uint8_t> Masked(const Adapters::IDeviceAdapter& adapter, const MaskCase& c) {
    // A fresh, empty map per call, so nothing learned while masking one case can change the next.
    Adapters::HidppFeatureMap features;
    return DiagnosticPrivacy::HidReply(&adapter, c.Endpoint, c.Reply, Padded("00", 64), features);
}

TEST(DiagnosticPrivacyHyperX, KeepsTheBytesOfAnAcceptedReply) {
    const auto hp = Endpoint(0x03F0, 0x0696);
    const auto flight = Endpoint(0x0951, 0x16C4);
    const auto alpha = Endpoint(0x03F0, 0x098D);
    const auto cloud3 = Endpoint(0x03F0, 0x05B7);
    const auto cloud3s = Endpoint(0x03F0, 0x02CC);
    // An accepted reply keeps a fixed prefix: Cloud2HpLevel keeps eight bytes (06 FF BB 02 AA BB
    // CC 50) and zeroes the trailing 11 22. Several replies come back fully zeroed: byte 3 set to
    // 09 (Cloud2HpForeign), the echo form on the Cloud III S, a frame shaped for another product,
    // an unknown product, and the same product id under the other vendor. AlphaShortReply is
    // shorter than the prefix and is kept as is, and an empty reply stays empty.
    const MaskCase cases[] = {
        {"Cloud2HpLevel", hp, Padded("06 FF BB 02 AA BB CC 50 11 22", 20), Padded("06 FF BB 02 AA BB CC 50", 20)},
        {"Cloud2HpCharging", hp, Padded("06 FF BB 03 01 BB CC DD 11", 20), Padded("06 FF BB 03 01 BB CC DD", 20)},
        {"Cloud2HpForeign", hp, Padded("06 FF BB 09 01 BB CC DD 11", 20), Padded("", 20)},
        {"KingstonLevel", Endpoint(0x0951, 0x1718), Padded("0B 77 BB 02 00 00 00 40 99", 32),
         Padded("0B 77 BB 02 00 00 00 40", 32)},
        {"Flight", flight, Padded("21 FF 05 0F 00 99 98", 20), Padded("21 FF 05 0F 00", 20)},
        {"AlphaConnected", alpha, Padded("21 BB 03 02 77", 31), Padded("21 BB 03 02", 31)},
        {"AlphaShortReply", alpha, Bytes("21 BB 0B 37"), Bytes("21 BB 0B 37")},
        {"Cloud3Level", cloud3, Padded("66 89 01 00 50 12 34", 64), Padded("66 89 01 00 50", 64)},
        {"Cloud3SShortForm", cloud3s, Padded("0D 00 00 00 01 2A 33 44", 64), Padded("0D 00 00 00 01 2A 33", 64)},
        {"Cloud3SEcho", cloud3s, Padded("0C 02 03 01 00 06", 64), Padded("", 64)},
        {"Cloud3SCharging", cloud3s, Padded("0C 02 03 01 00 48 01 55", 64), Padded("0C 02 03 01 00 48 01", 64)},
        {"OtherKindsReplyIsForeign", cloud3, Padded("06 FF BB 02 00 00 00 50", 64), Padded("", 64)},
        {"UnknownProduct", Endpoint(0x03F0, 0x1234), Padded("06 FF BB 02 00 00 00 50", 20), Padded("", 20)},
        {"VendorMustMatch", Endpoint(0x0951, 0x0696), Padded("06 FF BB 02 00 00 00 50", 20), Padded("", 20)},
        {"Empty", hp, {}, {}},
    };
    // Default-constructed; HidReply only needs its class to choose the rule.
    const Adapters::HyperXHeadsetAdapter adapter;
    for (const auto& c : cases) {
        // All cases share one EXPECT_EQ, so the trace names the case that failed.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Masked(adapter, c), c.Expected);
    }
}

TEST(DiagnosticPrivacyCorsair, KeepsTheBytesOfAnAcceptedReply) {
    const auto voidElite = Endpoint(0x1B1C, 0x0A55);
    const auto receiver = Endpoint(0x1B1C, 0x0A3E);
    const auto cable = Endpoint(0x1B1C, 0x0A3D);
    // VoidElite keeps five bytes whether byte 4 is 01 or 00, but byte 2 set to 65 instead of 37
    // makes the reply foreign. The receiver accepts both 01 01 02 … and the shorter 01 02 … form,
    // keeping seven bytes of each. On the cable product, byte 1 must be 00, so 01 01 02 is
    // rejected there. A leading 00 shifts the same frame one byte to the right in a 65-byte
    // report.
    const MaskCase cases[] = {
        {"VoidElite", voidElite, Padded("64 00 37 B1 01 AA", 32), Padded("64 00 37 B1 01", 32)},
        {"VoidEliteOff", voidElite, Padded("64 00 37 B1 00 AA", 32), Padded("64 00 37 B1 00", 32)},
        {"VoidEliteForeign", voidElite, Padded("64 00 65 B1 01 AA", 32), Padded("", 32)},
        {"ReceiverValue", receiver, Padded("01 01 02 00 F4 01 77 88", 64), Padded("01 01 02 00 F4 01 77", 64)},
        {"ReceiverShortForm", receiver, Padded("01 02 00 E8 03 55 66 77", 64), Padded("01 02 00 E8 03 55 66", 64)},
        {"ReportIdZeroInFront", Endpoint(0x1B1C, 0x1BDC), Padded("00 01 01 02 00 F4 01 77", 65),
         Padded("00 01 01 02 00 F4 01", 65)},
        {"CableNeedsIndexZero", cable, Padded("01 01 02 00 F4 01 77", 64), Padded("", 64)},
        {"CableValue", cable, Padded("01 00 02 00 F4 01 77 88", 64), Padded("01 00 02 00 F4 01 77", 64)},
        {"ShortReply", receiver, Bytes("01 02 00 E8 03"), Bytes("01 02 00 E8 03")},
        {"UnknownProduct", Endpoint(0x1B1C, 0x1234), Padded("01 01 02 00 F4 01", 64), Padded("", 64)},
        {"Empty", receiver, {}, {}},
    };
    // Same loop as the HyperX test, run against the Corsair rule.
    const Adapters::CorsairAdapter adapter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Masked(adapter, c), c.Expected);
    }
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
