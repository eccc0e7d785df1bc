/*
 * Checks the HidReply rules for smaller makers: SplitCompx, MCHOSE mouse and keyboard, the
 * table-driven extended peripherals adapter and the Finalmouse receiver. Simulated replies carry
 * stray bytes where no decoder reads. Each test expects those bytes gone while the protocol's
 * decoder gives the masked reply the same answer as the original. Where a check byte covers the
 * frame it is recomputed over what was kept. Replies a rule rejects keep their length and come
 * back all zero.
 */
#include <gtest/gtest.h>

#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Diagnostics {
namespace {

namespace X = Adapters::ExtendedPeripheralProtocol;
using K = Adapters::ExtendedProtocolKind;
using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;

// The default request is 64 bytes starting with 00, for rules that do not look at the request.
ByteVector Masked(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint, const ByteVector& reply,
                  const ByteVector& request = Padded("00", 64)) {
    Adapters::HidppFeatureMap features;
    return DiagnosticPrivacy::HidReply(adapter, endpoint, reply, request, features);
}

// Takes the frame by value and returns the changed copy, so the caller's buffer is untouched.
ByteVector With(ByteVector frame, std::size_t index, std::uint8_t value) {
    frame[index] = value;
    return frame;
}

TEST(DiagnosticPrivacySplitCompx, KeepsThePayloadHeadWithAFreshCheck) {
    const Adapters::SplitCompxAdapter adapter;
    // No vendor or product id is set; the SplitCompx rule masks this frame without them.
    const HidInterface endpoint{.ReceiverId = "r", .Path = "p"};
    // A ten-byte payload: only bytes 6 and 7 are read.
    auto reply = Testing::SimulatedSplitCompx::Reply(0x04, 10, 75, 1);
    // Byte 9 lies in the ten-byte payload but is not read. The check byte at 16 is redone so the
    // reply is valid before masking.
    reply[9] = 0x44;
    reply[16] = Adapters::MouseBatteryProtocol::CompxCheck(reply);
    const auto masked = Masked(&adapter, endpoint, reply);
    EXPECT_EQ(masked[9], 0);
    // Equal decodes show that the masked frame got a fresh check byte at 16 after byte 9 was
    // zeroed.
    EXPECT_EQ(Adapters::SplitCompxProtocol::TryDecodeBattery(masked), Adapters::SplitCompxProtocol::TryDecodeBattery(reply));
    const auto link = Testing::SimulatedSplitCompx::Reply(0x03, 1, 1);
    // The link reply is kept whole; once its check byte is zeroed it is rejected, and all 17 bytes
    // are dropped.
    EXPECT_EQ(Masked(&adapter, endpoint, link), link);
    EXPECT_EQ(Masked(&adapter, endpoint, With(link, 16, 0)), ByteVector(17, 0));
}

TEST(DiagnosticPrivacyMchose, MouseKeepsTheDecodedBytes) {
    const Adapters::MchoseMouseAdapter adapter;
    const HidInterface endpoint{.ReceiverId = "r", .Path = "p", .VendorId = 0x3837, .ProductId = 0x100B};
    const auto request = Adapters::MchoseMouseProtocol::Request(21);
    const auto reply = Testing::MchoseMouseReply(0x11, 21, 64, 1);
    // An accepted mouse reply is filled with FF, not 0, around the kept bytes 0-3 and 10-12.
    auto expected = ByteVector(21, 0xFF);
    for (std::size_t i : {0, 1, 2, 3, 10, 11, 12}) expected[i] = reply[i];
    EXPECT_EQ(Masked(&adapter, endpoint, reply, request), expected);
    // Each short reply keeps two bytes with the rest zero, and the expected second byte differs
    // from the one in the reply.
    EXPECT_EQ(Masked(&adapter, endpoint, Padded("11 06", 21), request), Padded("11 F9", 21));
    EXPECT_EQ(Masked(&adapter, endpoint, Padded("11 F9 00 FF 07", 21), request), Padded("11 EE", 21));
    // Without one of the adapter's requests nothing is kept.
    EXPECT_EQ(Masked(&adapter, endpoint, reply, Padded("11 F9", 21)), ByteVector(21, 0));
}

TEST(DiagnosticPrivacyMchose, KeyboardKeepsThePercentageWithAChecksum) {
    const Adapters::MchoseKbAdapter adapter;
    const auto endpoint = Testing::MchoseKbCollection("r", "p");
    auto reply = Padded("13 4A 00 07 00 4B 09", 20);
    const auto masked = Masked(&adapter, endpoint, reply);
    // The rule keeps bytes 0-1 and the percentage at byte 5 (4B, decoded as 75), zeroes bytes 3
    // and 6, and writes a check byte at 19.
    EXPECT_EQ(masked, With(Padded("13 4A 00 00 00 4B", 20), 19, 0xA8));
    EXPECT_EQ(Adapters::MchoseKbProtocol::TryDecodeBattery(masked), 75);
    // At zero percent, byte 6 (09) is kept while byte 8 is dropped, and the check byte comes out
    // different.
    const auto zero = With(Padded("13 4A 00 00 00 00 09", 20), 8, 1);
    EXPECT_EQ(Masked(&adapter, endpoint, zero), With(Padded("13 4A 00 00 00 00 09", 20), 19, 0x66));
    // A bare two-byte header is rejected and comes back zeroed.
    EXPECT_EQ(Masked(&adapter, endpoint, Padded("13 4A", 20)), ByteVector(20, 0));
}

TEST(DiagnosticPrivacyExtended, MaskedRepliesDecodeAsTheOriginal) {
    const Adapters::ExtendedPeripheralsAdapter adapter;
    struct Case {
        const char* Name;
        std::uint16_t VendorId;
        std::uint16_t ProductId;
        ByteVector Reply;
    };
    auto noisy = [](ByteVector frame, std::size_t index) { return With(std::move(frame), index, 0x77); };
    const Case cases[] = {
        {"Pulsar", 0x3710, 0x5403, noisy(Testing::PulsarReply(77), 30)},
        {"Eweadn", 0x089D, 0x062F, noisy(Testing::EweadnReply(40, true, "M156"), 25)},
        {"EweadnAsleep", 0x089D, 0x062F, noisy(Padded("00 02", 33), 20)},
        {"AjazzLong", 0x248A, 0x5D2E, [] {
             auto frame = Testing::AjazzV2MaxLongReply(60, 0);
             frame[20] = 5;  // read only by the check byte
             // Byte 32 is raised by the same 5, and the ASSERT below confirms the frame still
             // decodes.
             frame[32] = static_cast<std::uint8_t>(frame[32] + 5);
             return frame;
         }()},
        {"AjazzShort", 0x249A, 0x5C2F, noisy(Padded("C0 01 2A", 32), 10)},
        {"GearHub", 0x3151, 0x402D, noisy(Padded("00 00 00 2A", 65), 40)},
        {"MchoseV3", 0x3837, 0x1014, [&] {
             auto frame = Testing::MchoseV3Reply(88, 1);
             // The same bits are flipped in bytes 10 and 21, which changes the content while
             // keeping the frame decodable.
             frame[10] ^= 0x30;
             frame[21] ^= 0x30;
             return noisy(frame, 40);
         }()},
        {"Aula", 0x0C45, 0xFEFC, noisy(With(Padded("00 55 10", 33), 26, 64), 12)},
        {"Keychron", 0x3434, 0xD028, noisy(Testing::KeychronReply(70, 65), 30)},
        {"Audeze", 0x3329, 0x4B19, noisy(Padded("07 33 44 D6 0C 00 00 50", 62), 40)},
        {"Scyrox", 0x395A, 0x000D, noisy(Testing::ScyroxReply(8, 66, 1, 0x000D), 30)},
        {"ScyroxAsleep", 0x395A, 0x000D, noisy(With(Testing::ScyroxReply(8, 66, 1, 0x000D), 62, 1), 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto endpoint = Testing::ExtendedCollection("r", "p", c.VendorId, c.ProductId);
        // The protocol and the wired flag both come from the table row for this vendor and
        // product.
        const auto* row = X::Find(c.VendorId, c.ProductId);
        const bool wired = row->Connection == DeviceConnection::UsbCable;
        const auto decode = [&](std::span<const std::uint8_t> r) {
            // The first byte is passed as its own argument, with 0 for an empty reply so it is
            // never indexed.
            return X::TryDecode(row->Protocol, r, wired, r.empty() ? 0 : r[0]);
        };
        // Guards the input: if the original reply did not decode, the equality below would be
        // vacuous.
        ASSERT_TRUE(decode(c.Reply));
        const auto masked = Masked(&adapter, endpoint, c.Reply);
        ASSERT_EQ(masked.size(), c.Reply.size());
        EXPECT_EQ(decode(masked), decode(c.Reply)) << Testing::Hex(masked);
        EXPECT_LT(std::count(masked.begin(), masked.end(), 0x77), 1) << "a byte no decoder reads was kept";
    }
    // An unlisted vendor/product pair, and a reply the listed row's protocol rejects, both give 65
    // zero bytes.
    const auto unknown = Testing::ExtendedCollection("r", "p", 0x1234, 0x5678);
    EXPECT_EQ(Masked(&adapter, unknown, Testing::PulsarReply(77)), ByteVector(65, 0));
    EXPECT_EQ(Masked(&adapter, Testing::ExtendedCollection("r", "p", 0x3710, 0x5403), Padded("00 11", 65)),
              ByteVector(65, 0));
}

TEST(DiagnosticPrivacyFinalmouse, ReceiverRuleKeepsTheUlxAnswer) {
    const Adapters::FinalmouseAdapter adapter;
    const auto endpoint = Testing::UlxCollection("r", "p");
    EXPECT_EQ(Masked(&adapter, endpoint, Padded("05 03 24 01 01 AA BB", 64)), Padded("05 03 24 01 01", 64));
    // With a null adapter the receiver endpoint still keeps the 05 04 answer, so this rule does
    // not come only from the adapter.
    EXPECT_EQ(Masked(nullptr, endpoint, Padded("05 04 05 02 D8 0E 99", 64)), Padded("05 04 05 02 D8 0E", 64));
    // Byte 2 set to 7F instead of 24 is not accepted, so nothing is kept.
    EXPECT_EQ(Masked(&adapter, endpoint, Padded("05 03 7F 01 01", 64)), ByteVector(64, 0));
    // A Compx-looking frame on the Finalmouse receiver keeps nothing.
    const auto compx = Padded("08 04 00 00 00 02 4B 01", 17);
    EXPECT_EQ(Masked(&adapter, endpoint, compx), ByteVector(17, 0));
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
