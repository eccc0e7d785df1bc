/*
 * Tests the Razer BlackShark headset support at two levels. The first level is the protocol
 * functions that build requests and check replies. The second is the adapter that finds receivers
 * and reads battery, charging and link state through a simulated transport. Reply builds a
 * MediaTek-style reply around an encoded request, so one field at a time can be broken while the
 * checksum stays right. Adapter tests put a SimulatedBlackShark on a shared SimulatedTransport,
 * call Detect to get a target, then call Read or CheckPresence. They check the result and the
 * transport log of opens and writes. ExpectOnlyWhitelistedWrites then checks that every frame
 * written matches one the encoders can build.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Errors.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"
#include "tests/support/ArgumentRefusal.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedRazer.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::RefusedParam;
using Testing::Padded;
using Testing::SimulatedBlackShark;
using Testing::SimulatedTransport;
using Testing::TransferRecord;
namespace H = RazerHeadsetProtocol;

// Every frame written to a BlackShark receiver is a request the encoders build.
void ExpectOnlyWhitelistedWrites(const SimulatedTransport& transport) {
    // The 2020 request has no variable fields, so a feature write passes only if it is
    // byte-for-byte the single fixed frame.
    const auto is2020 = [](const ByteVector& data) {
        const auto request = H::EncodeBlackShark2020();
        return ByteVector(request.begin(), request.end()) == data;
    };
    // Tries every product, each of the three commands and every sequence 0 to 0x1F, comparing each
    // encoded request with the written frame. The encoder throws for pairs it refuses (for example
    // a V3 link query), and those are skipped. So only frames the encoder can actually produce
    // count as allowed.
    const auto isMediaTek = [](const ByteVector& data) {
        for (std::uint16_t pid : {H::PID_V2HyperSpeed, H::PID_V3Pro, H::PID_V3})
            for (std::uint8_t command : {H::CMD_Link, H::CMD_Battery, H::CMD_Charging})
                for (std::uint8_t sequence = 0; sequence <= 0x1F; ++sequence) {
                    try {
                        const auto request = H::EncodeMediaTek(pid, command, sequence);
                        if (ByteVector(request.begin(), request.end()) == data) return true;
                    } catch (const ArgumentOutOfRangeError&) {
                    }
                }
        return false;
    };
    // Records that are neither feature nor output writes, such as reads and opens, only have to
    // avoid being a serial write.
    for (const auto& record : transport.Log()) {
        if (record.What == TransferRecord::Kind::WriteFeature) {
            EXPECT_TRUE(is2020(record.Data)) << Testing::Hex(record.Data);
        }
        if (record.What == TransferRecord::Kind::WriteOutput) {
            EXPECT_TRUE(isMediaTek(record.Data)) << Testing::Hex(record.Data);
        }
        EXPECT_NE(record.What, TransferRecord::Kind::SerialWrite);
    }
}

// Builds a well-formed 64-byte reply. Bytes 2, 9 and 10 are copied from the request, so sequence
// and command echo it. Byte 8 is 0x80 only for the V2 HyperSpeed product, and the value goes in
// byte 13. The optional change runs before the checksum, so a mutated frame still has a checksum
// that matches its new content. That lets each case test one field check apart from the checksum
// check.
ByteVector Reply(std::uint16_t pid, std::span<const std::uint8_t> request, std::uint8_t value, int start,
                 const std::function<void(ByteVector&)>& change = {}) {
    ByteVector r(64, 0);
    r[0] = 0x02;
    r[1] = 0x02;
    r[2] = request[2];
    // Byte 6 stays four more than the length in byte 12. The LengthTen case keeps that pairing as
    // 10 and 14, and LengthTenWrongSize breaks it.
    r[6] = 5;
    r[8] = pid == H::PID_V2HyperSpeed ? 0x80 : 0x00;
    r[9] = request[9];
    r[10] = request[10];
    r[11] = 0x01;
    r[12] = 1;
    r[13] = value;
    if (change) change(r);
    // The checksum goes in byte 62 and byte 63 stays zero; the TrailingByte case shows a nonzero
    // byte 63 is rejected.
    r[62] = H::Checksum(r, start);
    return r;
}

// Refused encodings name the parameter "query". The refused cases are a V3 link query, a V3 Pro
// request with sequence 1, sequence 0x20 (past five bits), an unknown command 0x22 and the 2020
// product. A checksum over a 61-byte buffer is refused as "frame".
TEST(RazerHeadsetProtocol, EncodesOnlyTheListedRequests) {
    const auto link = H::EncodeMediaTek(H::PID_V2HyperSpeed, H::CMD_Link, 0x05);
    // Byte 2 carries the sequence over 0x60: sequence 5 gives 0x65 here, and sequence 0 gives 0x60
    // in the battery request below. Byte 10 carries 0x20 for link and 0x21 for battery.
    EXPECT_EQ(ByteVector(link.begin(), link.begin() + 11), Testing::Bytes("02 00 65 00 00 00 04 00 00 00 20"));
    // The checksum is an XOR that includes byte 0 and is unaffected by zero bytes, so only the
    // four nonzero header bytes matter: 0x02^0x65 = 0x67, ^0x04 = 0x63, ^0x20 = 0x43.
    EXPECT_EQ(link[62], 0x02 ^ 0x65 ^ 0x04 ^ 0x20);
    const auto battery = H::EncodeMediaTek(H::PID_V3, H::CMD_Battery, 0);
    EXPECT_EQ(ByteVector(battery.begin(), battery.begin() + 11), Testing::Bytes("02 00 60 00 00 00 04 00 00 80 21"));
    EXPECT_EQ(RefusedParam([] { H::EncodeMediaTek(H::PID_V3, H::CMD_Link, 0); }), "query");
    EXPECT_EQ(RefusedParam([] { H::EncodeMediaTek(H::PID_V3Pro, H::CMD_Battery, 1); }), "query");
    EXPECT_EQ(RefusedParam([] { H::EncodeMediaTek(H::PID_V2HyperSpeed, H::CMD_Battery, 0x20); }), "query");
    EXPECT_EQ(RefusedParam([] { H::EncodeMediaTek(H::PID_V2HyperSpeed, 0x22, 0); }), "query");
    EXPECT_EQ(RefusedParam([] { H::EncodeMediaTek(H::PID_V2Pro2020, H::CMD_Battery, 0); }), "query");
    EXPECT_EQ(RefusedParam([] { H::Checksum(ByteVector(61), 0); }), "frame");
    const auto fixed = H::EncodeBlackShark2020();
    // The 2020 request is nine fixed bytes padded with zeros to 64.
    EXPECT_EQ(ByteVector(fixed.begin(), fixed.end()), Padded("FF 0A 00 FD 04 12 F1 02 05", 64));
}

// A reply is accepted only when its checksum starts where its product expects. V2 HyperSpeed needs
// byte 1, V3 needs byte 0, and V3 Pro takes either. Byte 0 is 0x02, so the two starts give
// different sums and only one can match. The second member of MediaTekReply records which start
// matched.
TEST(RazerHeadsetProtocol, AcceptsMediaTekRepliesByProductChecksum) {
    struct Case {
        const char* Name;
        std::uint16_t Pid;
        int Start;
        std::function<void(ByteVector&)> Change;
        std::optional<H::MediaTekReply> Expected;
    };
    const Case cases[] = {
        {"V2FromByte1", H::PID_V2HyperSpeed, 1, {}, H::MediaTekReply{0x40, 1}},
        {"V2FromByte0", H::PID_V2HyperSpeed, 0, {}, std::nullopt},
        {"V3ProFromByte0", H::PID_V3Pro, 0, {}, H::MediaTekReply{0x40, 0}},
        {"V3ProFromByte1", H::PID_V3Pro, 1, {}, H::MediaTekReply{0x40, 1}},
        {"V3FromByte0", H::PID_V3, 0, {}, H::MediaTekReply{0x40, 0}},
        {"V3FromByte1", H::PID_V3, 1, {}, std::nullopt},
        {"LengthTen", H::PID_V3, 0, [](ByteVector& r) { r[12] = 10; r[6] = 14; }, H::MediaTekReply{0x40, 0}},
        {"LengthTenWrongSize", H::PID_V3, 0, [](ByteVector& r) { r[12] = 10; }, std::nullopt},
        {"LengthFifty", H::PID_V3, 0, [](ByteVector& r) { r[12] = 50; r[6] = 54; }, std::nullopt},
        {"LengthZero", H::PID_V3, 0, [](ByteVector& r) { r[12] = 0; r[6] = 4; }, std::nullopt},
        {"V2WithoutDirection", H::PID_V2HyperSpeed, 1, [](ByteVector& r) { r[8] = 0; }, std::nullopt},
        {"OtherSequence", H::PID_V3, 0, [](ByteVector& r) { r[2] = 0x61; }, std::nullopt},
        {"OtherCommand", H::PID_V3, 0, [](ByteVector& r) { r[10] = 0x2A; }, std::nullopt},
        {"NotOk", H::PID_V3, 0, [](ByteVector& r) { r[11] = 0x02; }, std::nullopt},
        {"TrailingByte", H::PID_V3, 0, [](ByteVector& r) { r[63] = 0x01; }, std::nullopt},
        {"Echo", H::PID_V3, 0, [](ByteVector& r) { r[1] = 0x00; }, std::nullopt},
    };
    // Each case asks for battery with sequence 0, and the reply carries 0x40.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto request = H::EncodeMediaTek(c.Pid, H::CMD_Battery, 0);
        EXPECT_EQ(H::TryMediaTek(Reply(c.Pid, request, 0x40, c.Start, c.Change), request, c.Pid), c.Expected);
    }
    const auto request = H::EncodeMediaTek(H::PID_V3, H::CMD_Battery, 0);
    const auto good = Reply(H::PID_V3, request, 0x40, 0);
    // The 2020 product is never parsed as MediaTek, and cutting either the reply or the request to
    // 63 bytes rejects it.
    EXPECT_FALSE(H::TryMediaTek(good, request, H::PID_V2Pro2020));
    EXPECT_FALSE(H::TryMediaTek(std::span(good).first(63), request, H::PID_V3));
    EXPECT_FALSE(H::TryMediaTek(good, std::span(request).first(63), H::PID_V3));
    // Only 0x02 is taken as charging; 0x03 is not guessed at and stays Unknown.
    EXPECT_EQ(H::MediaTekCharging(0x02), ChargingState::Charging);
    EXPECT_EQ(H::MediaTekCharging(0x03), ChargingState::Unknown);
}

// The status helper takes a state code, a voltage and a level; codes 1, 6, 9 and 4 map to not
// charging, full, charging and unknown. While charging, the level is withheld. Zero voltage reads
// as off. A level above 100 rejects the whole reply even at zero voltage, so the range check wins
// over the voltage check.
TEST(RazerHeadsetProtocol, Decodes2020Replies) {
    using R = H::BlackShark2020Reply;
    struct Case {
        const char* Name;
        ByteVector Reply;
        std::optional<R> Expected;
    };
    const Case cases[] = {
        {"NoNewReply", SimulatedBlackShark::NoNewReply2020(), R{.Off = true}},
        {"Discharging", SimulatedBlackShark::Status2020(1, 0x0F80, 80), R{false, 80, ChargingState::NotCharging, 0x0F80}},
        {"Full", SimulatedBlackShark::Status2020(6, 0x1000, 100), R{false, 100, ChargingState::Full, 0x1000}},
        {"ChargingWithholdsLevel", SimulatedBlackShark::Status2020(9, 0x1000, 50), R{false, std::nullopt, ChargingState::Charging, 0x1000}},
        {"UnknownState", SimulatedBlackShark::Status2020(4, 0x1000, 50), R{false, 50, ChargingState::Unknown, 0x1000}},
        {"NoVoltage", SimulatedBlackShark::Status2020(1, 0, 80), R{.Off = true}},
        {"LevelAbove100", SimulatedBlackShark::Status2020(1, 0x1000, 101), std::nullopt},
        {"NoVoltageLevelAbove100", SimulatedBlackShark::Status2020(1, 0, 101), std::nullopt},
        {"OtherPrefix", Padded("FF 0F 05 FE 12 04 1F 08 06", 64), std::nullopt},
        {"Zeros", ByteVector(64, 0), std::nullopt},
        {"Short", Padded("FF 01 00 FE 12 04 1F 08 05", 63), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(H::TryDecodeBlackShark2020(c.Reply), c.Expected);
    }
}

// Each product shape has its own rule. V2 and V3 collections fail once moved to another interface,
// and V3 Pro fails without an input length. The 2020 receiver accepts any interface but not a
// 65-byte feature report. Any metadata issue blocks a match.
TEST(RazerHeadsetAdapter, MatchesEachCollectionShape) {
    const auto v2 = SimulatedBlackShark::Collection("r", H::PID_V2HyperSpeed);
    EXPECT_TRUE(RazerHeadsetAdapter::IsV2HyperSpeed(v2));
    auto moved = v2;
    moved.InterfaceNumber = 5;
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(moved));
    auto v3 = SimulatedBlackShark::Collection("r", H::PID_V3);
    EXPECT_TRUE(RazerHeadsetAdapter::IsBlackSharkV3(v3));
    v3.InterfaceNumber = 3;
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(v3));
    auto pro = SimulatedBlackShark::Collection("r", H::PID_V3Pro);
    EXPECT_TRUE(RazerHeadsetAdapter::IsBlackSharkV3(pro));
    pro.InputLength.reset();
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(pro));
    auto old = SimulatedBlackShark::Collection("r", H::PID_V2Pro2020);
    EXPECT_TRUE(RazerHeadsetAdapter::IsBlackShark2020(old));
    old.InterfaceNumber.reset();  // any interface
    EXPECT_TRUE(RazerHeadsetAdapter::IsBlackShark2020(old));
    old.FeatureLength = 65;
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(old));
    auto other = v2;
    other.MetadataIssue = ReadIssue::AccessDenied;
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(other));
}

// The target id is "razer-headset:" plus the receiver id. Two collections on the same receiver
// with different paths give no target at all rather than picking one.
TEST(RazerHeadsetAdapter, DetectsUniqueUnblockedReceivers) {
    auto gate = std::make_shared<SafetyGateStore>();
    RazerHeadsetAdapter adapter(std::chrono::milliseconds(0), gate);
    const auto v3 = SimulatedBlackShark::Collection("R", H::PID_V3Pro);
    auto targets = adapter.Detect(DeviceInventory{.Hid = {v3}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Id, "razer-headset:R");
    EXPECT_EQ(targets[0].Device.Name, "Razer BlackShark V3 Pro");
    EXPECT_EQ(targets[0].Device.Kind, DeviceKind::Headset);
    EXPECT_EQ(targets[0].Device.SourceLabel, "雷蛇无线接收器");
    auto twin = v3;
    twin.Path = "R#twin";
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {v3, twin}}).empty());
    EXPECT_EQ(adapter.Detect(DeviceInventory{.Hid = {SimulatedBlackShark::Collection("S", H::PID_V2Pro2020)}})[0].Device.Name,
              "Razer BlackShark V2 Pro (2020)");
}

// Queries is the number of output reports the receiver should see during one Read.
struct MediaTekCase {
    const char* Name;
    std::uint16_t Pid;
    std::function<void(SimulatedBlackShark&)> Setup;
    std::optional<int> Percentage;
    ChargingState Charging;
    LinkState Link;
    ReadIssue Issue;
    std::optional<std::string> Detail;
    std::size_t Queries;
};

// The number of queries shows the order of the read. V3 Pro sends battery and charging (2
// queries), V2 HyperSpeed also asks for link first (3), and V3 skips link. A link-down reply stops
// the read after one query. A missing link reply does not stop it. A missing battery reply ends as
// Asleep with Timeout. Battery 0xFF means the link is not ready (Offline). Battery is a plain
// percentage: 0x64 is 100 and 0x65 (101) is InvalidResponse. An unconfirmed charging state still
// reports the percentage.
TEST(RazerHeadsetAdapter, ReadsMediaTekReceivers) {
    const MediaTekCase cases[] = {
        {"V3Pro", H::PID_V3Pro, [](auto&) {}, 64, ChargingState::NotCharging, LinkState::Online, ReadIssue::None,
         std::nullopt, 2},
        {"V3ProChecksumFromByte1", H::PID_V3Pro, [](auto& h) { h.ChecksumStart = 1; }, 64, ChargingState::NotCharging,
         LinkState::Online, ReadIssue::None, std::nullopt, 2},
        {"V2Charging", H::PID_V2HyperSpeed, [](auto& h) { h.Charging = 0x02; h.Garbage = "02 02 7F"; }, 64,
         ChargingState::Charging, LinkState::Online, ReadIssue::None, std::nullopt, 3},
        {"V2LinkDown", H::PID_V2HyperSpeed, [](auto& h) { h.Link = 0x00; }, std::nullopt, ChargingState::Unknown,
         LinkState::Offline, ReadIssue::None, "BlackShark 接收器报告无线链路断开", 1},
        {"V2NoLinkReplyStillAsks", H::PID_V2HyperSpeed, [](auto& h) { h.Link.reset(); }, 64,
         ChargingState::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt, 3},
        {"V2Silent", H::PID_V2HyperSpeed, [](auto& h) { h.Link.reset(); h.Battery.reset(); }, std::nullopt,
         ChargingState::Unknown, LinkState::Asleep, ReadIssue::Timeout, "未收到匹配的 BlackShark 21 电量回复", 2},
        {"V3Silent", H::PID_V3, [](auto& h) { h.Battery.reset(); }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "未收到匹配的 BlackShark V3 电量回复", 1},
        {"V3WrongChecksumStart", H::PID_V3, [](auto& h) { h.ChecksumStart = 1; }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "未收到匹配的 BlackShark V3 电量回复", 1},
        {"LinkNotReady", H::PID_V3, [](auto& h) { h.Battery = 0xFF; }, std::nullopt, ChargingState::Unknown,
         LinkState::Offline, ReadIssue::None, "BlackShark 无线链路尚未就绪", 1},
        {"Above100", H::PID_V3, [](auto& h) { h.Battery = 0x65; }, std::nullopt, ChargingState::Unknown,
         LinkState::Unknown, ReadIssue::InvalidResponse, "BlackShark 百分比超出范围", 1},
        {"Full100", H::PID_V3, [](auto& h) { h.Battery = 0x64; }, 100, ChargingState::NotCharging, LinkState::Online,
         ReadIssue::None, std::nullopt, 2},
        {"ChargingUnknown", H::PID_V3, [](auto& h) { h.Charging = 0x03; }, 64, ChargingState::Unknown,
         LinkState::Online, ReadIssue::None, "BlackShark 2A 未确认充电状态", 2},
        {"ChargingSilent", H::PID_V3, [](auto& h) { h.Charging.reset(); }, 64, ChargingState::Unknown,
         LinkState::Online, ReadIssue::None, "BlackShark 2A 未确认充电状态", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedBlackShark headset(*transport, "R", c.Pid);
        c.Setup(headset);
        RazerHeadsetAdapter adapter(std::chrono::milliseconds(0));
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}});
        ASSERT_EQ(targets.size(), 1u);
        // The two empty arguments leave out the frame callback and the last parameter.
        const auto reading = adapter.Read(targets[0], transport, {}, {});
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Detail, c.Detail);
        EXPECT_FALSE(reading.IsEstimated);
        // Counts only output-report writes, so it checks exactly how many queries went out.
        EXPECT_EQ(headset.Device().Written().size(), c.Queries);
        const auto opens = headset.Device().Opens();
        // Each Read opens the device once, requiring report ID 0x02 for both output and input.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].RequiredOutputReportId, 0x02);
        EXPECT_EQ(opens[0].RequiredInputReportId, 0x02);
        ExpectOnlyWhitelistedWrites(*transport);
    }
}

// Two Reads of a V2 receiver send six queries. Each query's five-bit sequence is one more than the
// one before, wrapping from 0x1F to 0. So the counter lives in the adapter across Reads instead of
// restarting at each Read.
TEST(RazerHeadsetAdapter, V2SequenceNumbersKeepCounting) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedBlackShark headset(*transport, "R", H::PID_V2HyperSpeed);
    RazerHeadsetAdapter adapter(std::chrono::milliseconds(0));
    const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
    adapter.Read(target, transport, {}, {});
    adapter.Read(target, transport, {}, {});
    const auto written = headset.Device().Written();
    ASSERT_EQ(written.size(), 6u);
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_EQ(written[i][2] & 0x1F, (written[i - 1][2] + 1) & 0x1F);
}

// Reads counts frames the callback saw as received. Estimated is the reading's IsEstimated flag,
// which is set for 2020 levels.
struct Case2020 {
    const char* Name;
    std::vector<ByteVector> Replies;
    std::optional<int> Percentage;
    bool Estimated;
    ChargingState Charging;
    LinkState Link;
    ReadIssue Issue;
    std::optional<std::string> Detail;
    std::size_t Reads;
};

// The 2020 receiver gets one status request and up to three feature reads. A no-new-reply frame
// moves on to the next read, and the first status frame decides the result. Three no-new-replies
// mean Offline. Three unreadable frames give InvalidResponse. A single no-new-reply followed by
// unreadable frames still counts as Offline, not InvalidResponse.
TEST(RazerHeadsetAdapter, Reads2020Receiver) {
    using S = SimulatedBlackShark;
    const Case2020 cases[] = {
        {"SecondReadAnswers", {S::NoNewReply2020(), S::Status2020(1, 0x0F00, 80)}, 80, true, ChargingState::NotCharging,
         LinkState::Online, ReadIssue::None, std::nullopt, 2},
        {"Charging", {S::Status2020(9, 0x0F00, 80)}, std::nullopt, false, ChargingState::Charging, LinkState::Online,
         ReadIssue::None, "充电中固件上报百分比不稳定，暂不显示具体数值", 1},
        {"Full", {S::Status2020(6, 0x1000, 100)}, 100, true, ChargingState::Full, LinkState::Online, ReadIssue::None,
         std::nullopt, 1},
        {"UnknownState", {S::Status2020(4, 0x1000, 55)}, 55, true, ChargingState::Unknown, LinkState::Online,
         ReadIssue::None, "BlackShark V2 Pro (2020) 未确认充电状态", 1},
        {"NoVoltage", {S::Status2020(1, 0, 80)}, std::nullopt, false, ChargingState::Unknown, LinkState::Offline,
         ReadIssue::None, "BlackShark V2 Pro (2020) 接收器报告耳机未连接（电压为 0）", 1},
        {"ThreeNoNewReplies", {S::NoNewReply2020(), S::NoNewReply2020(), S::NoNewReply2020()}, std::nullopt, false,
         ChargingState::Unknown, LinkState::Offline, ReadIssue::None,
         "BlackShark V2 Pro (2020) 接收器未收到耳机新回复（关机或超出范围）", 3},
        {"Unreadable", {}, std::nullopt, false, ChargingState::Unknown, LinkState::Unknown, ReadIssue::InvalidResponse,
         "BlackShark V2 Pro (2020) Feature FF 回复格式不符", 3},
        {"NoNewReplyThenGarbage", {S::NoNewReply2020()}, std::nullopt, false, ChargingState::Unknown,
         LinkState::Offline, ReadIssue::None, "BlackShark V2 Pro (2020) 接收器未收到耳机新回复（关机或超出范围）", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedBlackShark headset(*transport, "R", H::PID_V2Pro2020);
        headset.Replies2020 = c.Replies;
        RazerHeadsetAdapter adapter(std::chrono::milliseconds(0));
        const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
        int received = 0;
        const auto reading = adapter.Read(target, transport,
                                          [&](FrameDirection d, std::span<const std::uint8_t>) {
                                              // The bool adds 0 or 1, so only received frames are
                                              // counted.
                                              received += d == FrameDirection::Received;
                                          },
                                          {});
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.IsEstimated, c.Estimated);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Detail, c.Detail);
        EXPECT_EQ(static_cast<std::size_t>(received), c.Reads);
        // The request is written once even when three reads follow it.
        EXPECT_EQ(headset.Device().FeaturesWritten().size(), 1u);  // never repeated
        const auto opens = headset.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        // The 2020 receiver is opened for feature reports only, with report ID 0xFF.
        EXPECT_TRUE(opens[0].FeatureOnly);
        EXPECT_EQ(opens[0].RequiredFeatureReportId, 0xFF);
        ExpectOnlyWhitelistedWrites(*transport);
    }
}

// One adapter is shared by the three blocks. V3 has no presence probe and returns nothing without
// touching the transport. V2 sends one link query and reports only Link, with no battery or
// connection. No reply gives Asleep with Timeout. The 2020 probe reads a full status, so it
// carries a battery; at zero voltage it is Offline with no battery.
TEST(RazerHeadsetAdapter, ProbesTheV2LinkAndThe2020Status) {
    RazerHeadsetAdapter adapter(std::chrono::milliseconds(0));
    {
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedBlackShark headset(*transport, "R", H::PID_V3);
        const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
        EXPECT_FALSE(adapter.CheckPresence(target, transport, {}));
        EXPECT_TRUE(transport->Log().empty());
    }
    {
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedBlackShark headset(*transport, "R", H::PID_V2HyperSpeed);
        const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
        auto update = adapter.CheckPresence(target, transport, {});
        ASSERT_TRUE(update);
        EXPECT_EQ(update->Link, LinkState::Online);
        EXPECT_FALSE(update->Battery);
        EXPECT_FALSE(update->Connection);
        EXPECT_EQ(headset.Device().Written().size(), 1u);
        headset.Link = 0x00;
        EXPECT_EQ(adapter.CheckPresence(target, transport, {})->Link, LinkState::Offline);
        headset.Link.reset();
        update = adapter.CheckPresence(target, transport, {});
        EXPECT_EQ(update->Link, LinkState::Asleep);
        EXPECT_EQ(update->Issue, ReadIssue::Timeout);
        ExpectOnlyWhitelistedWrites(*transport);
    }
    {
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedBlackShark headset(*transport, "R", H::PID_V2Pro2020);
        headset.Replies2020 = {SimulatedBlackShark::Status2020(1, 0x1000, 70)};
        const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
        auto update = adapter.CheckPresence(target, transport, {});
        ASSERT_TRUE(update);
        EXPECT_EQ(update->Link, LinkState::Online);
        ASSERT_TRUE(update->Battery);
        EXPECT_EQ(update->Battery->Percentage, 70);
        headset.Replies2020 = {SimulatedBlackShark::Status2020(1, 0, 70)};
        update = adapter.CheckPresence(target, transport, {});
        EXPECT_EQ(update->Link, LinkState::Offline);
        EXPECT_FALSE(update->Battery);
    }
}

// The block is added after Detect, so Read and CheckPresence must check the gate again themselves.
// The empty log shows they refuse before opening anything.
TEST(RazerHeadsetAdapter, GateBlocksBeforeOpening) {
    auto gate = std::make_shared<SafetyGateStore>();
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedBlackShark headset(*transport, "R", H::PID_V3);
    RazerHeadsetAdapter adapter(std::chrono::milliseconds(0), gate);
    const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}})[0];
    gate->Block(headset.Device().Collection(), "测试拦截");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).empty());
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "安全门已拦截：测试拦截");
    EXPECT_FALSE(adapter.CheckPresence(target, transport, {}));
    EXPECT_TRUE(transport->Log().empty());
}

// The target's endpoint is swapped for a collection that no longer matches. Read and CheckPresence
// check the endpoint again instead of trusting the earlier Detect, and they refuse before any
// transport use.
TEST(RazerHeadsetAdapter, NeverQueriedReceiversAreRefused) {
    auto transport = std::make_shared<SimulatedTransport>();
    RazerHeadsetAdapter adapter(std::chrono::milliseconds(0));
    auto pa = SimulatedBlackShark::Collection("R", H::PID_V3);
    const auto target = adapter.Detect(DeviceInventory{.Hid = {pa}})[0];
    pa.ProductId = 0x0555;  // a BlackShark V2 Pro 2023 in remote mode
    EXPECT_FALSE(RazerHeadsetAdapter::Matches(pa));
    auto changed = target;
    changed.Endpoint = pa;
    const auto reading = adapter.Read(changed, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_TRUE(reading.Detail->starts_with("已识别，暂未启用：")) << *reading.Detail;
    EXPECT_FALSE(adapter.CheckPresence(changed, transport, {}));
    EXPECT_TRUE(transport->Log().empty());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
