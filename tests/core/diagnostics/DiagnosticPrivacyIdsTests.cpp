/*
 * Tests the identifier side of DiagnosticPrivacy and the text summary of unexplained replies.
 * Product passes listed names through, gives "-" for a missing or empty name, and gives a tag
 * hashed with the report key for any other name. UsbId reduces a USB instance id to its
 * upper-cased VID/PID prefix, and KnownVendorName maps vendor ids to display names. The Logitech
 * headset rule keeps only fixed battery fields, and SummarizeUnrecognizedHidReply describes a
 * reply by header bytes alone. One key keeps the same tag throughout a report, and a new key
 * yields different tags.
 */
#include <gtest/gtest.h>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetProtocol.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "tests/support/Bytes.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;

// A fixed key makes the expected tags reproducible; NewReportKey is used below where two reports
// must differ.
const DiagnosticPrivacy::ReportKey kKey{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(DiagnosticPrivacyProduct, MasksUnlistedProductsWithTheReportKey) {
    // Both a missing and an empty name become the placeholder, so neither is hashed.
    EXPECT_EQ(DiagnosticPrivacy::Product(std::nullopt, kKey), "-");
    EXPECT_EQ(DiagnosticPrivacy::Product("", kKey), "-");
    EXPECT_EQ(DiagnosticPrivacy::Product("MX Keys", kKey), "MX Keys");
    // HMAC-SHA-256 with the key 00..0F, checked against an independent implementation.
    EXPECT_EQ(DiagnosticPrivacy::Product("Alice 的鼠标", kKey), "[已遮蔽 618D425583F4]");
    // Hashed exactly as given: a trailing blank makes it another (unlisted) product.
    EXPECT_EQ(DiagnosticPrivacy::Product("MX Keys ", kKey), "[已遮蔽 75B3E1ABFC70]");
}

TEST(DiagnosticPrivacyProduct, OneReportKeepsOneMaskAndReportsDiffer) {
    // The two keys must differ, or the inequality below would prove nothing about tags changing
    // between reports.
    const auto first = DiagnosticPrivacy::NewReportKey();
    const auto second = DiagnosticPrivacy::NewReportKey();
    ASSERT_NE(first, second);
    // Equal tags within one key let entries of one report be matched up; differing tags across
    // keys keep separate reports from being linked.
    EXPECT_EQ(DiagnosticPrivacy::Product("Bob-PC Mouse", first), DiagnosticPrivacy::Product("Bob-PC Mouse", first));
    EXPECT_NE(DiagnosticPrivacy::Product("Bob-PC Mouse", first), DiagnosticPrivacy::Product("Bob-PC Mouse", second));
}

TEST(DiagnosticPrivacyUsbId, KeepsThePublicPrefixOnly) {
    // A suffix after a backslash or '#' is cut off, lowercase input is upper-cased, and REV and MI
    // segments are kept. An unknown &SERIAL segment ends the prefix. A PID followed by another
    // character, a non-USB bus, the HID bus and an empty id all give nullopt rather than a partial
    // id.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"(USB\VID_046D&PID_C539&MI_02\7&1A2B)", R"(USB\VID_046D&PID_C539&MI_02)"},
        {R"(usb\vid_054c&pid_0e53&rev_0100&mi_00)", R"(USB\VID_054C&PID_0E53&REV_0100&MI_00)"},
        {R"(USB\VID_054C&PID_0E53\5&SERIAL123&0&2)", R"(USB\VID_054C&PID_0E53)"},
        {R"(USB\VID_054C&PID_0E53#instance)", R"(USB\VID_054C&PID_0E53)"},
        {R"(USB\VID_054C&PID_0E53&SERIAL)", R"(USB\VID_054C&PID_0E53)"},
        {R"(USB\VID_054C&PID_0E53X)", std::nullopt},
        {R"(FTDIBUS\VID_0403+PID_6001+A12345\0000)", std::nullopt},
        {R"(HID\VID_046D&PID_C539)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DiagnosticPrivacy::UsbId(id), expected);
    }
}

TEST(DiagnosticPrivacyVendor, NamesListedVendorsOnly) {
    EXPECT_EQ(DiagnosticPrivacy::KnownVendorName(0x046D), "Logitech");
    EXPECT_EQ(DiagnosticPrivacy::KnownVendorName(0x3554), "Compx（VXE / VGN / Scyrox / Lamzu 等）");
    EXPECT_EQ(DiagnosticPrivacy::KnownVendorName(0x5253), "MCHOSE");
    // An unlisted id and no id at all both give the same unknown label.
    EXPECT_EQ(DiagnosticPrivacy::KnownVendorName(0x1234), "未知");
    EXPECT_EQ(DiagnosticPrivacy::KnownVendorName(std::nullopt), "未知");
}

// Each file's anonymous namespace holds its own copy of this helper.
HidInterface Endpoint(std::uint16_t vendorId, std::uint16_t productId) {
    return HidInterface{.ReceiverId = "r", .Path = "p", .VendorId = vendorId, .ProductId = productId};
}

// The request is passed explicitly because this rule checks that the reply answers the request
// that produced it.
std::vector<std::uint8_t> MaskedHeadset(const HidInterface& endpoint, const ByteVector& reply,
                                        const ByteVector& request) {
    Adapters::HidppFeatureMap features;
    const Adapters::LogitechHeadsetAdapter adapter;
    return DiagnosticPrivacy::HidReply(&adapter, endpoint, reply, request, features);
}

TEST(DiagnosticPrivacyLogitechHeadset, KeepsTheFixedBatteryFields) {
    namespace L = Adapters::LogitechHeadsetProtocol;
    // In each case one byte between kept fields is zeroed (99, 55, 77 become 00) and everything
    // after the last kept field is dropped.
    EXPECT_EQ(MaskedHeadset(Endpoint(0x046D, 0x0B1C), Padded("02 0C 08 00 06 00 4B 99 01 77 66", 64),
                            L::Encode(0x0B1C, 2, 0, 0)),
              Padded("02 0C 08 00 06 00 4B 00 01", 64));
    EXPECT_EQ(MaskedHeadset(Endpoint(0x046D, 0x0B21), Padded("50 23 0B 00 03 10 00 06 00 07 0A 55 40 02 EE", 64),
                            L::Encode(0x0B21, 2, 0, 0)),
              Padded("50 23 0B 00 03 10 00 06 00 07 0A 00 40 02", 64));
    EXPECT_EQ(MaskedHeadset(Endpoint(0x046D, 0x0AF7), Padded("51 0B 00 03 10 00 06 00 04 0A 3C 77 02 EE", 64),
                            L::Encode(0x0AF7, L::KindFixed0AF7, 0, 0)),
              Padded("51 0B 00 03 10 00 06 00 04 0A 3C 00 02", 64));
}

TEST(DiagnosticPrivacyLogitechHeadset, KeepsTheCenturionFrameUpToThePayloadItReads) {
    namespace L = Adapters::LogitechHeadsetProtocol;
    const auto endpoint = Endpoint(0x046D, 0x0AF7);
    // A read of feature index 5 through bridge 2: the level, a flag and one more byte; the bytes
    // after the frame's declared length are someone else's.
    const auto read = L::Encode(0x0AF7, L::KindRead, 0x02, 0x05);
    EXPECT_EQ(MaskedHeadset(endpoint, Padded("51 0B 00 02 10 00 06 00 05 01 55 01 AA DE AD", 64), read),
              Padded("51 0B 00 02 10 00 06 00 05 01 55 01 AA", 64));
    // The bridge lookup keeps the index only.
    EXPECT_EQ(MaskedHeadset(endpoint, Padded("51 04 00 00 01 07 DE AD", 64), L::Encode(0x0AF7, L::KindBridge, 0, 0)),
              Padded("51 04 00 00 01 07", 64));
    // A reply to another request, a short request and an unknown product keep nothing.
    EXPECT_EQ(MaskedHeadset(endpoint, Padded("51 0B 00 03 10 00 06 00 05 01 55 01 AA", 64), read), Padded("", 64));
    // A two-byte request is too short to tell what was asked, so even a reply the bridge lookup
    // accepts keeps nothing.
    EXPECT_EQ(MaskedHeadset(endpoint, Padded("51 04 00 00 01 07", 64), Bytes("51 05")), Padded("", 64));
    // Product 0x0A00 has no frame rule, so a reply the 0x0AF7 rule would accept is zeroed.
    EXPECT_EQ(MaskedHeadset(Endpoint(0x046D, 0x0A00), Padded("51 04 00 00 01 07", 64), read), Padded("", 64));
}

TEST(DiagnosticPrivacySummary, DescribesUnexplainedRepliesByPublicBytesOnly) {
    const Adapters::PassiveMouseAdapter passive;
    const Adapters::MouseReceiverAdapter receiver;
    const Adapters::RazerFeatureAdapter razer;
    const Adapters::RazerHeadsetAdapter razerHeadset;
    const Adapters::AsusHidAdapter asus;
    const HidInterface plain = Endpoint(0x1234, 0x5678);
    // A 91-byte frame whose checksum does not hold, so the summary lists its header fields with
    // crc=FAIL.
    auto razerReply = Padded("00 02 1F 00 00 00 02 00 83 11 22", 91);
    struct Case {
        const char* Name;
        const Adapters::IDeviceAdapter* Adapter;
        HidInterface Endpoint;
        ByteVector Reply;
        std::string Expected;
    };
    // An empty reply reads "empty", and a reply too short for the adapter's frame reads "short".
    // The Razer 90-byte, Razer headset MT and ASUS layouts add named header bytes and checksum
    // verdicts. An unlisted headset product, a receiver without a route and a null adapter fall
    // back to len and rid. The passive adapter appends a fixed marker.
    const Case cases[] = {
        {"Empty", &razer, plain, {}, "len=0 empty"},
        {"Passive", &passive, plain, Bytes("05 01 02"), "len=3 rid=05 未识别"},
        {"Short", &razer, plain, Bytes("05 01 02"), "len=3 short"},
        {"Razer90B", &razer, plain, razerReply, "Razer90B len=91 rid=00 st=02 tid=1F cls=00 cmd=83 crc=FAIL"},
        {"RazerHeadsetOtherProduct", &razerHeadset, Endpoint(0x1532, 0x0528), Padded("02 02", 64), "len=64 rid=02"},
        {"RazerMT", &razerHeadset, Endpoint(0x1532, 0x057A), Padded("02 02 07 00 00 00 05 00 80 01 02 01 01 5A", 64),
         "RazerMT len=64 rid=02 flag=02 seq=07 flen=05 dir=80 dom=01 cmd=02 st=01 vlen=01 crc0=FAIL crc1=FAIL"},
        {"AsusHeadset", &asus, Endpoint(0x0B05, 0x18D6), Padded("FF 05 01 77", 64), "AsusHs len=64 rid=FF b1=05 b2=01"},
        {"AsusOther", &asus, Endpoint(0x0B05, 0x0001), Padded("00 01 02 03 04 05 06 07 08 09 0A 0B", 65),
         "AsusKb len=65 rid=00 b1=01 b2=02 b6=06 b9=09 b11=0B"},
        {"ReceiverWithoutRoute", &receiver, plain, Padded("05 01", 20), "len=20 rid=05"},
        {"NoAdapter", nullptr, plain, Padded("07", 9), "len=9 rid=07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // An empty request, so the summary draws only on the adapter, the endpoint and the reply.
        const auto text = DiagnosticPrivacy::SummarizeUnrecognizedHidReply(c.Adapter, c.Endpoint, c.Reply, {});
        EXPECT_EQ(text, c.Expected);
    }
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
