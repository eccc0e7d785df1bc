/*
 * Tests DiagnosticPrivacy::HidReply as it masks mouse-receiver replies for diagnostics. It keeps
 * the bytes each protocol's decoder reads and zeroes the rest; a frame that fails to validate is
 * zeroed completely. The protocols covered are Compx, BitMouse, Xvi and self-reporting status
 * mice. Mask calls it with an empty HidppFeatureMap and an empty fourth argument, and the adapter
 * pointer may be null. The expectations show when the result depends on the adapter and when on
 * the collection alone.
 */
#include <gtest/gtest.h>

#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedMouseReceivers.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Testing::BitMouseFrame;
using Testing::ByteVector;
using Testing::Bytes;
using Testing::CompxCollection;
using Testing::CompxFrame;
using Testing::Padded;
using Testing::XviFrame;
namespace M = Adapters::MouseBatteryProtocol;

// The feature map is a fresh local, so no HID++ features are known during masking.
ByteVector Mask(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint, const ByteVector& reply) {
    Adapters::HidppFeatureMap features;
    return DiagnosticPrivacy::HidReply(adapter, endpoint, reply, {}, features);
}

// Compx frames are 17 bytes, and the expected frames are rebuilt by CompxFrame with a fresh check.
// The kept span follows the count in the sixth byte: 02 keeps "4B 01" and drops "AA BB CC", and 01
// keeps one byte and drops 77.
TEST(DiagnosticPrivacyMouseReceivers, CompxKeepsTheHeadAndRecomputesTheCheck) {
    Adapters::MouseReceiverAdapter adapter;
    const auto c = CompxCollection("rx", "p", 0x373B, 0x101A);
    auto reply = CompxFrame("08 04 00 00 00 02 4B 01 AA BB CC");
    auto expected = CompxFrame("08 04 00 00 00 02 4B 01");
    EXPECT_EQ(Mask(&adapter, c, reply), expected);
    EXPECT_EQ(Mask(nullptr, c, reply), expected);  // the report's own reads have no adapter
    EXPECT_EQ(Mask(&adapter, c, CompxFrame("08 03 00 00 00 01 01 77")), CompxFrame("08 03 00 00 00 01 01"));
    EXPECT_EQ(Mask(&adapter, c, CompxFrame("08 10 00 00 00 02 02 63 55")), CompxFrame("08 10 00 00 00 02 02 63"));
    // A frame padded without a valid check byte is zeroed in full, not partly kept.
    EXPECT_EQ(Mask(&adapter, c, Padded("08 04 00 00 00 02 4B 01", 17)), ByteVector(17, 0));  // bad check byte

    // A collection without a route is read as Compx only for this adapter's own exchanges.
    const auto unrouted = CompxCollection("rx", "p", 0x33E4, 0x9999);
    EXPECT_EQ(Mask(&adapter, unrouted, reply), expected);
    EXPECT_EQ(Mask(nullptr, unrouted, reply), ByteVector(17, 0));
}

// With a null adapter, the layout comes from the collection alone. BitMouse drops its trailing
// bytes in both frame forms. The old Xvi product zeroes its fifth byte (77) and the trailing 88.
// The new product keeps an A4 frame whole. An unrecognised B1 frame becomes 65 zero bytes.
TEST(DiagnosticPrivacyMouseReceivers, BitMouseAndXviKeepWhatTheirDecodersRead) {
    const auto bit = Testing::BitMouseCollection("rx", "p", 0x373B, 0x1216);  // Auto layout
    auto reply = BitMouseFrame("72 01 00 00 07 01 4B 99 98", true);
    auto expected = BitMouseFrame("72 01 00 00 07 01 4B", true);
    EXPECT_EQ(Mask(nullptr, bit, reply), expected);
    EXPECT_EQ(Mask(nullptr, bit, BitMouseFrame("72 73 05 06", false)), BitMouseFrame("72 73", false));
    EXPECT_EQ(Mask(nullptr, bit, BitMouseFrame("72 73 05 06", true)), BitMouseFrame("72 73", true));

    const auto oldXvi = Testing::XviCollection("rx", "p", 0x33E4, 0x3917);
    EXPECT_EQ(Mask(nullptr, oldXvi, XviFrame("00 A1 02 8F 77 01 37 88")), XviFrame("00 A1 02 8F 00 01 37"));
    const auto newXvi = Testing::XviCollection("rx", "p", 0x33E4, 0x3817);
    EXPECT_EQ(Mask(nullptr, newXvi, XviFrame("00 A1 00 02 02 00 83 01 37 88")), XviFrame("00 A1 00 02 02 00 83 01 37"));
    EXPECT_EQ(Mask(nullptr, newXvi, XviFrame("00 A4 00 02 02 00 83 11")), XviFrame("00 A4 00 02 02 00 83 11"));
    EXPECT_EQ(Mask(nullptr, newXvi, XviFrame("00 B1 00 02 02 00 83 01 37")), ByteVector(65, 0));
}

// With the passive adapter, a valid status report keeps its five status bytes and loses the sixth.
// A wrong marker keeps only the report ID. With the Rapoo adapter, the same report comes back
// unchanged and a Compx frame is zeroed. So the adapter, not just the collection, chooses the
// masking rule.
TEST(DiagnosticPrivacyMouseReceivers, SelfReportingMiceKeepTheirStatusBytes) {
    const HidInterface delux{.ReceiverId = "r", .Path = "p", .VendorId = 0x1D57, .ProductId = 0xFA60,
                             .UsagePage = 0x000A, .Usage = 0x0000, .InputLength = 5, .InterfaceNumber = 2};
    Adapters::PassiveMouseAdapter passive(std::chrono::milliseconds(0));
    EXPECT_EQ(Mask(&passive, delux, Bytes("03 55 40 01 4B 11")), Bytes("03 55 40 01 4B 00"));
    EXPECT_EQ(Mask(&passive, delux, Bytes("03 55 41 01 4B")), Bytes("03 00 00 00 00"));
    Adapters::RapooVt9Adapter rapoo;
    EXPECT_EQ(Mask(&rapoo, delux, Bytes("03 55 40 01 4B")), Bytes("03 55 40 01 4B"));
    EXPECT_EQ(Mask(&rapoo, CompxCollection("rx", "p", 0x373B, 0x101A), CompxFrame("08 04 00 00 00 02 4B 01")),
              ByteVector(17, 0));
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
