/*
 * Checks the Razer and Sony rules of DiagnosticPrivacy against simulated device frames. A kept
 * Razer reply must still pass the protocol's own decoder: unread bytes are zeroed and checksums
 * are recomputed over the kept bytes. A bad checksum, a truncated request, an unknown product or
 * another adapter's rule gives an all-zero frame. For Sony, SerialReplies takes a byte stream
 * mixing frames and stray bytes. Frames stay at their offsets, stray bytes are zeroed and other
 * events lose their payload.
 */
#include <gtest/gtest.h>

#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/sony/SonyProtocol.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedInzone.h"
#include "tests/support/SimulatedRazer.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Adapters::HidppFeatureMap;
using Testing::ByteVector;
using Testing::Hex;
using Testing::SimulatedBlackShark;
using Testing::SimulatedInzone;
using Testing::SimulatedRazerFeatureDevice;
namespace P = Adapters::RazerFeatureProtocol;
namespace H = Adapters::RazerHeadsetProtocol;

// A fresh feature map per call, so no check inherits HID++ features learned by another.
ByteVector Masked(const Adapters::IDeviceAdapter& adapter, const HidInterface& endpoint, const ByteVector& reply,
                  std::span<const std::uint8_t> request) {
    HidppFeatureMap features;
    return DiagnosticPrivacy::HidReply(&adapter, endpoint, reply, request, features);
}

TEST(DiagnosticPrivacyRazer, FeatureReportsKeepHeaderValueAndChecksum) {
    const Adapters::RazerFeatureAdapter adapter;
    const auto endpoint = SimulatedRazerFeatureDevice::Collection("R", 0x00B7);
    const auto request = P::Encode(0x00B7, P::CMD_BatteryLevel);
    auto success = SimulatedRazerFeatureDevice::Report(0x02, 0x1F, 0x80, 0xC8);
    success[40] = 0x5A;  // bytes no decoder reads
    // The checksum is recomputed after byte 40 is set, so the frame is valid and only that unread
    // byte, not the whole frame, should be dropped.
    success[89] = P::Checksum(success);
    const auto kept = Masked(adapter, endpoint, success, request);
    // The length stays 91 and bytes 0-10 are kept verbatim. Byte 89 is recomputed over the masked
    // frame, which is why TryDecode still accepts it.
    ASSERT_EQ(kept.size(), 91u);
    EXPECT_EQ(ByteVector(kept.begin(), kept.begin() + 11), ByteVector(success.begin(), success.begin() + 11));
    EXPECT_EQ(kept[40], 0);
    EXPECT_EQ(kept[89], P::Checksum(kept));
    EXPECT_TRUE(P::TryDecode(kept, *P::Find(0x00B7), P::CMD_BatteryLevel));

    // A status-01 report with a value byte set and a correct checksum.
    auto busy = SimulatedRazerFeatureDevice::Report(0x01, 0x1F, 0x80, 0);
    busy[10] = 0x77;
    busy[89] = P::Checksum(busy);
    EXPECT_EQ(Masked(adapter, endpoint, busy, request)[10], 0);  // a busy report carries no value

    // Only the second argument differs from the success report (3F instead of 1F). Bytes 0-8
    // survive, but value byte 10 is zeroed and the checksum redone.
    const auto foreign = SimulatedRazerFeatureDevice::Report(0x02, 0x3F, 0x80, 0x44);
    const auto keptForeign = Masked(adapter, endpoint, foreign, request);
    EXPECT_EQ(ByteVector(keptForeign.begin(), keptForeign.begin() + 9), ByteVector(foreign.begin(), foreign.begin() + 9));
    EXPECT_EQ(keptForeign[10], 0);
    EXPECT_EQ(keptForeign[89], P::Checksum(keptForeign));

    // Each of these expects all 91 bytes zero: a flipped checksum bit, a request cut to 90 bytes,
    // an unlisted product id and the Logitech headset adapter's rule.
    const ByteVector zeros(91, 0);
    auto bad = success;
    bad[89] ^= 1;
    EXPECT_EQ(Masked(adapter, endpoint, bad, request), zeros);
    EXPECT_EQ(Masked(adapter, endpoint, success, std::span(request).first(90)), zeros);
    auto unknown = endpoint;
    unknown.ProductId = 0x1234;
    EXPECT_EQ(Masked(adapter, unknown, success, request), zeros);
    // Another adapter's rule never keeps Razer bytes.
    EXPECT_EQ(Masked(Adapters::LogitechHeadsetAdapter(), endpoint, success, request), zeros);
}

TEST(DiagnosticPrivacyRazer, HeadsetRepliesKeepWhatTheDecodersRead) {
    const Adapters::RazerHeadsetAdapter adapter;
    // MediaTek, V2 HyperSpeed: checksum from byte 1 recomputed over the kept bytes.
    const auto v2 = SimulatedBlackShark::Collection("R", H::PID_V2HyperSpeed);
    const auto request = H::EncodeMediaTek(H::PID_V2HyperSpeed, H::CMD_Battery, 3);
    // Every byte starts as a distinct nonzero filler, so any filler that survives masking shows up
    // in the comparison.
    ByteVector reply(64, 0);
    for (std::size_t i = 0; i < 64; ++i) reply[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Bytes 2, 9 and 10 copy the request so the reply answers it; the other pairs set the fields
    // the decoder checks.
    const std::pair<std::size_t, std::uint8_t> fields[] = {{0, 2}, {1, 2}, {2, request[2]}, {3, 0}, {4, 0}, {5, 0},
                                                           {6, 5}, {7, 0}, {8, 0x80}, {9, request[9]},
                                                           {10, request[10]}, {11, 1}, {12, 1}, {13, 0x37}, {63, 0}};
    for (auto [at, value] : fields) reply[at] = value;
    // Computed over bytes from index 1 after all fields are set; the result goes into byte 62.
    reply[62] = H::Checksum(reply, 1);
    const auto kept = Masked(adapter, v2, reply, request);
    ByteVector expected(64, 0);
    // Only these positions and the recomputed checksum are kept; the filler at every other
    // position becomes zero.
    for (std::size_t i : {0, 1, 2, 6, 8, 9, 10, 11, 12, 13}) expected[i] = reply[i];
    expected[62] = H::Checksum(expected, 1);
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(H::TryMediaTek(kept, request, H::PID_V2HyperSpeed));
    // With the checksum broken the reply is not accepted, so nothing is kept.
    reply[62] ^= 1;
    EXPECT_EQ(Masked(adapter, v2, reply, request), ByteVector(64, 0));

    // 2020: a status reply keeps its fields; the no-new-reply prefix keeps only the prefix.
    const auto old = SimulatedBlackShark::Collection("S", H::PID_V2Pro2020);
    auto status = SimulatedBlackShark::Status2020(1, 0x0F80, 80);
    status[20] = 0x99;
    const auto keptStatus = Masked(adapter, old, status, H::EncodeBlackShark2020());
    // The status fields survive, with 0F 80 at bytes 12-13 and 50 (80) at byte 14, while byte 20,
    // set above, is zeroed.
    EXPECT_EQ(Hex(std::span(keptStatus).first(16)), "FF 0F 05 FE 12 04 1F 08 05 00 00 01 0F 80 50 00");
    EXPECT_EQ(keptStatus[20], 0);
    // The no-new-reply frame keeps its first nine bytes; byte 12, set to 11 here, comes back 0.
    auto none = SimulatedBlackShark::NoNewReply2020();
    none[12] = 0x11;
    const auto keptNone = Masked(adapter, old, none, H::EncodeBlackShark2020());
    EXPECT_EQ(keptNone[12], 0);
    EXPECT_EQ(Hex(std::span(keptNone).first(9)), "FF 01 00 FE 12 04 1F 08 05");
    // With the second argument 0, byte 14 still keeps the level 80.
    const auto noVoltage = SimulatedBlackShark::Status2020(1, 0, 80);
    EXPECT_EQ(Masked(adapter, old, noVoltage, H::EncodeBlackShark2020())[14], 80);
    // Without a product id no layout can be chosen, so all 64 bytes are zero.
    auto noProduct = old;
    noProduct.ProductId.reset();
    EXPECT_EQ(Masked(adapter, noProduct, status, H::EncodeBlackShark2020()), ByteVector(64, 0));
}

TEST(DiagnosticPrivacySony, SerialStreamKeepsFramesAndZeroesGarbage) {
    // The stream is three stray bytes, a battery frame, one stray byte and the same frame again.
    // The expected result zeroes each stray byte in place, so offsets match the original stream.
    const auto battery = SimulatedInzone::BatteryReply(0x01, 55);
    ByteVector stream = Testing::Bytes("00 13 37");
    stream.insert(stream.end(), battery.begin(), battery.end());
    stream.push_back(0xEE);
    stream.insert(stream.end(), battery.begin(), battery.end());
    const auto masked = DiagnosticPrivacy::SerialReplies(stream);
    ByteVector expected(3, 0);
    expected.insert(expected.end(), battery.begin(), battery.end());
    expected.push_back(0);
    expected.insert(expected.end(), battery.begin(), battery.end());
    EXPECT_EQ(masked, expected);

    // A preamble answer keeps its first 11 bytes; a refused battery answer loses its fields.
    auto preamble = SimulatedInzone::Event({0x12, 0x01, 0x10, 0x01, 0x00, 0xAB, 0xCD});
    const auto keptPreamble = DiagnosticPrivacy::SerialReplies(preamble);
    EXPECT_EQ(keptPreamble[11], 0);
    EXPECT_EQ(Hex(std::span(keptPreamble).first(11)), Hex(std::span(preamble).first(11)));
    EXPECT_TRUE(Adapters::SonyProtocol::IsReply(keptPreamble, 0));
    const auto refused = DiagnosticPrivacy::SerialReplies(SimulatedInzone::BatteryReply(0x02, 55));
    // Status 02 battery reply: byte 11 reads FF, the field at byte 12 reads 0, and IsEvent still
    // accepts the result.
    EXPECT_EQ(refused[11], 0xFF);
    EXPECT_EQ(refused[12], 0);
    EXPECT_TRUE(Adapters::SonyProtocol::IsEvent(refused));
    // Any other event keeps only its header.
    const auto event = SimulatedInzone::Event({0x30, 0x31, 0x32, 0x33, 0x34, 0x35});
    const auto keptEvent = DiagnosticPrivacy::SerialReplies(event);
    // Thirteen bytes come back, and the six payload bytes are zeros between the header and the
    // final byte.
    EXPECT_EQ(Hex(keptEvent), "04 FF 0A 00 96 C3 00 00 00 00 00 00 59");
    // A battery frame cut to 13 bytes is not a whole frame, so all 13 bytes are zeroed; an empty
    // stream gives an empty result.
    EXPECT_EQ(DiagnosticPrivacy::SerialReplies(std::span(battery).first(13)), ByteVector(13, 0));
    EXPECT_TRUE(DiagnosticPrivacy::SerialReplies({}).empty());
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
