/*
 * Checks RazerFeatureProtocol's model table, request encoding, reply decoding and value
 * conversion, then drives RazerFeatureAdapter through detection, reads, presence probes and the
 * registry's time budget against SimulatedRazerFeatureDevice. The protocol tests pin the table
 * rows and byte layouts directly. The adapter tests script the answers to each query through
 * LevelScript and ChargingScript, then compare the resulting reading, the number of feature writes
 * and the traced frames. Every adapter test runs Detect first and reads with the target it
 * returns, and ExpectOnlyWhitelistedWrites replays the transport log to prove that every write was
 * one of Encode's requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "tests/support/ArgumentRefusal.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedRazer.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::RefusedParam;
using Testing::SimulatedRazerFeatureDevice;
using Testing::SimulatedTransport;
using Testing::TransferRecord;
using A = SimulatedRazerFeatureDevice::Answer;
namespace P = RazerFeatureProtocol;

// Every frame written to any Razer feature collection is one of the requests Encode builds.
void ExpectOnlyWhitelistedWrites(const SimulatedTransport& transport) {
    // Output and serial writes fail outright, and reads are skipped; each feature write must
    // equal, byte for byte, a request Encode builds for some model, meaning the level query for
    // any model and the charging query only for models whose HasCharging is set.
    for (const auto& record : transport.Log()) {
        if (record.What == TransferRecord::Kind::WriteOutput || record.What == TransferRecord::Kind::SerialWrite)
            ADD_FAILURE() << "unexpected write kind";
        if (record.What != TransferRecord::Kind::WriteFeature) continue;
        bool listed = false;
        for (const auto& model : P::Models())
            for (std::uint8_t query : {P::CMD_BatteryLevel, P::CMD_ChargingState})
                if (query == P::CMD_BatteryLevel || model.HasCharging) {
                    // Passing both ranges to std::equal also requires equal lengths, so a write
                    // that is longer or shorter than the request never matches.
                    const auto request = P::Encode(model.Pid, query);
                    listed = listed || std::equal(request.begin(), request.end(), record.Data.begin(), record.Data.end());
                }
        EXPECT_TRUE(listed) << Testing::Hex(record.Data);
    }
}

TEST(RazerFeatureProtocol, TableHoldsEveryModelOnce) {
    const auto models = P::Models();
    // The table has 87 rows; the first row is compared field by field and the last only by product
    // id, so adding or reordering rows breaks this test.
    ASSERT_EQ(models.size(), 87u);
    EXPECT_EQ(models.front(), (RazerFeatureModel{0x001F, "Naga Epic", DeviceKind::Mouse, 0, 0xFF, true,
                                                 DeviceConnection::UsbCable, 60}));
    EXPECT_EQ(models.back().Pid, 0x02D7);
    EXPECT_EQ(P::Find(0x0062)->SettleMs, 400);
    EXPECT_EQ(P::Find(0x025A)->TransactionId, 0x3F);  // the same keyboard on cable and receiver differs
    EXPECT_EQ(P::Find(0x025C)->TransactionId, 0x9F);
    EXPECT_EQ(P::Find(0x00E3)->InterfaceNumber, 3);
    EXPECT_EQ(P::Find(0x0271)->Kind, DeviceKind::Keyboard);
    // An unknown product id and an absent one both yield nullptr.
    EXPECT_EQ(P::Find(0x1234), nullptr);
    EXPECT_EQ(P::Find(std::nullopt), nullptr);
    // Find must return the address of the row itself, and each product id has to land on its own
    // row, which also proves no product id appears twice.
    for (const auto& model : models) EXPECT_EQ(P::Find(model.Pid), &model);
    // ToString prints numbers in decimal, so Pid 0x0083 shows as 131 and TransactionId 0xFF as
    // 255.
    EXPECT_EQ(ToString(*P::Find(0x0083)),
              "RazerFeatureModel { Pid = 131, Name = Basilisk X HyperSpeed, Kind = Mouse, InterfaceNumber = 0, "
              "TransactionId = 255, HasCharging = False, Connection = Receiver, SettleMs = 60 }");
}

TEST(RazerFeatureProtocol, EncodesOnlyTheTwoQueries) {
    // For product 0x00B7 the request opens with a zero byte, puts the transaction id 0x1F at index
    // 2 and holds 02 07 80 in bytes 6 to 8; byte 89 is their XOR, 0x02 ^ 0x07 = 0x05 and 0x05 ^
    // 0x80 = 0x85, and byte 90 stays zero.
    const auto request = P::Encode(0x00B7, P::CMD_BatteryLevel);
    EXPECT_EQ(ByteVector(request.begin(), request.begin() + 11), Testing::Bytes("00 00 1F 00 00 00 02 07 80 00 00"));
    EXPECT_EQ(request[89], 0x02 ^ 0x07 ^ 0x80);
    EXPECT_EQ(request[90], 0x00);
    // The transaction byte comes from the model row, so 0x025C puts 0x9F at index 2.
    EXPECT_EQ(P::Encode(0x025C, P::CMD_ChargingState)[2], 0x9F);
    // RefusedParam returns the name of the refused argument: the charging query on a model without
    // charging and any third command both fail on query, an unknown product fails on pid, and
    // Checksum refuses an 88-byte frame.
    EXPECT_EQ(RefusedParam([] { P::Encode(0x0062, P::CMD_ChargingState); }), "query");
    EXPECT_EQ(RefusedParam([] { P::Encode(0x00B7, 0x82); }), "query");
    EXPECT_EQ(RefusedParam([] { P::Encode(0x1234, P::CMD_BatteryLevel); }), "pid");
    EXPECT_EQ(RefusedParam([] { P::Checksum(ByteVector(88)); }), "frame");
}

TEST(RazerFeatureProtocol, DecodesAndRecognisesForeignReplies) {
    const auto& model = *P::Find(0x00B7);  // transaction id 0x1F
    using R = SimulatedRazerFeatureDevice;
    struct Case {
        const char* Name;
        ByteVector Reply;
        std::optional<P::Reply> Decoded;
        bool Foreign;
    };
    // Sets one byte and, when asked, recomputes the checksum at byte 89, so a case can separate a
    // bad field from a bad checksum.
    const auto with = [](ByteVector r, std::size_t at, std::uint8_t value, bool fixChecksum) {
        r[at] = value;
        if (fixChecksum) r[89] = P::Checksum(r);
        return r;
    };
    // A well-formed 07:80 reply for transaction 0x1F with status 02 and value FF.
    const auto good = R::Report(0x02, 0x1F, 0x80, 0xFF);
    // Status 01 decodes with value 0 even though byte 10 holds 0x33 under a valid checksum, status
    // 04 decodes, and statuses 06 and 00 do not. Corrupt frames (checksum, byte 90, report id,
    // header byte 4, all zeros, short, empty) neither decode nor count as foreign; only a
    // well-formed reply for another transaction, command or class is foreign.
    const Case cases[] = {
        {"Success", good, P::Reply{0x02, 0xFF}, false},
        {"BusyHasNoValue", with(R::Report(0x01, 0x1F, 0x80, 0x33), 10, 0x33, true), P::Reply{0x01, 0x00}, false},
        {"NoResponse", R::Report(0x04, 0x1F, 0x80, 0), P::Reply{0x04, 0}, false},
        {"StatusSix", R::Report(0x06, 0x1F, 0x80, 0), std::nullopt, false},
        {"StatusZero", R::Report(0x00, 0x1F, 0x80, 0), std::nullopt, false},
        {"BadChecksum", with(good, 89, good[89] ^ 1, false), std::nullopt, false},
        {"TrailingByte", with(good, 90, 1, false), std::nullopt, false},
        {"ReportIdSet", with(good, 0, 1, false), std::nullopt, false},
        {"HeaderByteSet", with(good, 4, 1, true), std::nullopt, false},
        {"OtherTransaction", R::Report(0x02, 0x3F, 0x80, 0x10), std::nullopt, true},
        {"OtherCommand", R::Report(0x02, 0x1F, 0x84, 0x01), std::nullopt, true},
        {"OtherClass", with(good, 7, 0x00, true), std::nullopt, true},
        {"AllZero", ByteVector(91, 0), std::nullopt, false},
        {"Short", ByteVector(good.begin(), good.end() - 1), std::nullopt, false},
        {"Empty", ByteVector{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(P::TryDecode(c.Reply, model, P::CMD_BatteryLevel), c.Decoded);
        EXPECT_EQ(P::IsForeignReply(c.Reply, model, P::CMD_BatteryLevel), c.Foreign);
    }
    // A foreign reply needs some of bytes 6..8: an empty report of another transaction is noise.
    auto empty = R::Report(0x02, 0x3F, 0x00, 0);
    empty[6] = 0;
    empty[7] = 0;
    empty[89] = P::Checksum(empty);
    // Byte 8 is already zero from the command argument; after zeroing bytes 6 and 7 and fixing the
    // checksum the frame is well formed but empty in 6 to 8, so it must not count as foreign.
    EXPECT_FALSE(P::IsForeignReply(empty, model, P::CMD_BatteryLevel));
}

TEST(RazerFeatureProtocol, ConvertsValues) {
    // Percentage maps a byte onto 0 to 100: 0xFF gives 100, 0x80 (128) gives 50, and 0x01 still
    // gives 0.
    EXPECT_EQ(P::Percentage(0xFF), 100);
    EXPECT_EQ(P::Percentage(0x80), 50);
    EXPECT_EQ(P::Percentage(0x01), 0);
    EXPECT_EQ(P::Percentage(0x00), 0);
    // Only 00 and 01 map to a state; any other byte gives Unknown.
    EXPECT_EQ(P::Charging(0x00), ChargingState::NotCharging);
    EXPECT_EQ(P::Charging(0x01), ChargingState::Charging);
    EXPECT_EQ(P::Charging(0x02), ChargingState::Unknown);
}

TEST(RazerFeatureAdapter, MatchesByProductInterfaceAndShape) {
    auto e3 = SimulatedRazerFeatureDevice::Collection("r", 0x00E3);
    EXPECT_NE(RazerFeatureAdapter::Match(e3), nullptr);
    e3.InterfaceNumber.reset();
    EXPECT_EQ(RazerFeatureAdapter::Match(e3), nullptr);  // the row wants interface 3
    auto b7 = SimulatedRazerFeatureDevice::Collection("r", 0x00B7);
    b7.InterfaceNumber.reset();
    EXPECT_NE(RazerFeatureAdapter::Match(b7), nullptr);  // interface 0 admits an unknown one
    b7.InterfaceNumber = 1;
    EXPECT_EQ(RazerFeatureAdapter::Match(b7), nullptr);

    // Changes one field of a matching collection and asks IsFeatureCollection: usage page 1 with
    // usage 6 or 2 still passes, while usage 1 on that page, page 0x0C, a missing page, a 90-byte
    // feature report, another vendor id or a metadata issue all fail.
    const auto shape = [](std::function<void(HidInterface&)> change) {
        auto c = SimulatedRazerFeatureDevice::Collection("r", 0x00B7);
        change(c);
        return RazerFeatureAdapter::IsFeatureCollection(c);
    };
    EXPECT_TRUE(shape([](auto&) {}));
    EXPECT_TRUE(shape([](auto& c) { c.UsagePage = 0x0001; c.Usage = 0x0006; }));
    EXPECT_TRUE(shape([](auto& c) { c.UsagePage = 0x0001; c.Usage = 0x0002; }));
    EXPECT_FALSE(shape([](auto& c) { c.UsagePage = 0x0001; c.Usage = 0x0001; }));
    EXPECT_FALSE(shape([](auto& c) { c.UsagePage = 0x000C; }));
    EXPECT_FALSE(shape([](auto& c) { c.UsagePage.reset(); }));
    EXPECT_FALSE(shape([](auto& c) { c.FeatureLength = 90; }));
    EXPECT_FALSE(shape([](auto& c) { c.VendorId = 0x046D; }));
    EXPECT_FALSE(shape([](auto& c) { c.MetadataIssue = ReadIssue::AccessDenied; }));
}

TEST(RazerFeatureAdapter, DetectsOneCollectionPerReceiver) {
    RazerFeatureAdapter adapter;
    const auto vendor = SimulatedRazerFeatureDevice::Collection("R1", 0x00B7);
    auto mouseUsage = vendor;
    mouseUsage.Path = "R1#mouse";
    mouseUsage.UsagePage = 0x0001;
    mouseUsage.Usage = 0x0002;
    // Both collections sit on receiver R1 and detection yields a single target, the default-shaped
    // one, even though the mouse-usage collection comes first; the device id and Slot "0" come
    // from that target.
    auto targets = adapter.Detect(DeviceInventory{.Hid = {mouseUsage, vendor}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(std::get<HidInterface>(targets[0].Endpoint).Path, vendor.Path);
    EXPECT_EQ(targets[0].Device.Id, "razer-90b:R1");
    EXPECT_EQ(targets[0].Device.Name, "Razer DeathAdder V3 Pro");
    EXPECT_EQ(targets[0].Device.SourceLabel, "雷蛇无线接收器");
    EXPECT_EQ(targets[0].Device.Connection, DeviceConnection::Receiver);
    EXPECT_EQ(targets[0].Slot, "0");

    auto second = vendor;
    second.Path = "R1#second";
    second.ReceiverId = "r1";  // receiver ids compare ignoring case
    // Two default-shaped collections whose receiver ids differ only in case refuse detection
    // altogether, while the mouse-usage collection on its own is still accepted.
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {vendor, second}}).empty());
    EXPECT_EQ(adapter.Detect(DeviceInventory{.Hid = {mouseUsage}}).size(), 1u);

    // 0x025A is a cable row, so the source label, the kind and the connection all follow from the
    // table.
    const auto cable = adapter.Detect(DeviceInventory{.Hid = {SimulatedRazerFeatureDevice::Collection("K", 0x025A)}});
    ASSERT_EQ(cable.size(), 1u);
    EXPECT_EQ(cable[0].Device.SourceLabel, "雷蛇 USB 直连");
    EXPECT_EQ(cable[0].Device.Kind, DeviceKind::Keyboard);
    EXPECT_EQ(cable[0].Device.Connection, DeviceConnection::UsbCable);
}

// Level and Charging script the answers to successive attempts of each query, ChargingValue is the
// value the charging reply carries, and Writes is the expected count of feature writes, each of
// which also yields two traced frames.
struct ReadCase {
    const char* Name;
    std::uint16_t ProductId;
    std::deque<A> Level;
    std::deque<A> Charging;
    std::uint8_t ChargingValue;
    std::optional<int> Percentage;
    ChargingState Charge;
    LinkState Link;
    ReadIssue Issue;
    std::optional<std::string> Detail;
    int Writes;
};

TEST(RazerFeatureAdapter, ReadsEveryOutcome) {
    const std::string busy = "雷蛇 07:80 协议忙（状态 01），已重试 3 次仍未就绪";
    const std::string foreign = "雷蛇 90B 通道正被其他程序（如 Synapse 或灯效软件）高频占用，回复属于其他命令";
    // The cases pin the retry rule: a query makes up to four attempts, moving on after busy or
    // foreign answers. ThreeBusyThenSuccess sends four level requests plus one charging request,
    // five in all, while FourBusy and FourForeign stop at four with no charging query, and in
    // LastAttemptDecides the final answer picks the issue. Zeros, bad checksums and statuses 03,
    // 04 and 05 are not retried, and a failed charging query keeps the level with charging left
    // Unknown and a detail.
    const ReadCase cases[] = {
        {"Charging", 0x00B7, {}, {}, 0x01, 50, ChargingState::Charging, LinkState::Online, ReadIssue::None, std::nullopt, 2},
        {"NotCharging", 0x00B7, {}, {}, 0x00, 50, ChargingState::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt, 2},
        {"NoChargingQuery", 0x0083, {}, {}, 0x01, 50, ChargingState::Unknown, LinkState::Online, ReadIssue::None, std::nullopt, 1},
        {"ThreeBusyThenSuccess", 0x00B7, {A::Busy, A::Busy, A::Busy}, {}, 0x00, 50, ChargingState::NotCharging,
         LinkState::Online, ReadIssue::None, std::nullopt, 5},
        {"FourBusy", 0x00B7, {A::Busy, A::Busy, A::Busy, A::Busy}, {}, 0, std::nullopt, ChargingState::Unknown,
         LinkState::Unknown, ReadIssue::Timeout, busy, 4},
        {"FourForeign", 0x00B7, {A::Foreign, A::Foreign, A::Foreign, A::Foreign}, {}, 0, std::nullopt,
         ChargingState::Unknown, LinkState::Busy, ReadIssue::Busy, foreign, 4},
        {"ForeignThenSuccess", 0x00B7, {A::Foreign, A::Foreign}, {}, 0x01, 50, ChargingState::Charging,
         LinkState::Online, ReadIssue::None, std::nullopt, 4},
        {"LastAttemptDecides", 0x00B7, {A::Foreign, A::Foreign, A::Busy, A::Busy}, {}, 0, std::nullopt,
         ChargingState::Unknown, LinkState::Unknown, ReadIssue::Timeout, busy, 4},
        {"AllZeros", 0x00B7, {A::Zeros}, {}, 0, std::nullopt, ChargingState::Unknown, LinkState::Unknown,
         ReadIssue::InvalidResponse, "雷蛇 07:80 回复的事务、长度或校验不符", 1},
        {"BadChecksum", 0x00B7, {A::BadChecksum}, {}, 0, std::nullopt, ChargingState::Unknown, LinkState::Unknown,
         ReadIssue::InvalidResponse, "雷蛇 07:80 回复的事务、长度或校验不符", 1},
        {"DeviceOff", 0x00B7, {A::NoResponse}, {}, 0, std::nullopt, ChargingState::Unknown, LinkState::Offline,
         ReadIssue::None, "接收器报告无线设备未响应（07:80 状态 04）", 1},
        {"Failure03", 0x00B7, {A::Failure}, {}, 0, std::nullopt, ChargingState::Unknown, LinkState::Unknown,
         ReadIssue::InvalidResponse, "雷蛇 07:80 状态 03", 1},
        {"Unsupported05", 0x00B7, {A::Unsupported}, {}, 0, std::nullopt, ChargingState::Unknown, LinkState::Unknown,
         ReadIssue::InvalidResponse, "雷蛇 07:80 状态 05", 1},
        {"ChargingValueUnknown", 0x00B7, {}, {}, 0x03, 50, ChargingState::Unknown, LinkState::Online, ReadIssue::None,
         "雷蛇 07:84 未确认充电状态（状态 02，值 03）", 2},
        {"ChargingForeign", 0x00B7, {}, {A::Foreign, A::Foreign, A::Foreign, A::Foreign}, 0, 50,
         ChargingState::Unknown, LinkState::Online, ReadIssue::None, "雷蛇 07:84 通道被其他程序占用，未确认充电状态", 5},
        {"ChargingZeros", 0x00B7, {}, {A::Zeros}, 0, 50, ChargingState::Unknown, LinkState::Online, ReadIssue::None,
         "雷蛇 07:84 未确认充电状态（状态 00，值 00）", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedRazerFeatureDevice device(*transport, "R", c.ProductId);
        device.LevelScript = c.Level;
        device.ChargingScript = c.Charging;
        device.ChargingValue = c.ChargingValue;
        // Both durations are zero; the budget test below uses the defaults, which make every
        // attempt take measurable time.
        RazerFeatureAdapter adapter(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {device.Device().Collection()}});
        ASSERT_EQ(targets.size(), 1u);
        std::vector<FrameDirection> traced;
        const auto reading = adapter.Read(targets[0], transport,
                                          [&](FrameDirection d, std::span<const std::uint8_t>) { traced.push_back(d); }, {});
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Charging, c.Charge);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Detail, c.Detail);
        EXPECT_EQ(static_cast<int>(device.Device().FeaturesWritten().size()), c.Writes);
        EXPECT_EQ(traced.size(), 2u * static_cast<std::size_t>(c.Writes));
        const auto opens = device.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_TRUE(opens[0].FeatureOnly);
        // The open is feature-only with report id 0, the same zero that each request begins with.
        EXPECT_EQ(opens[0].RequiredFeatureReportId, 0x00);
        ExpectOnlyWhitelistedWrites(*transport);
    }
}

TEST(RazerFeatureAdapter, BusyDeviceStaysWithinTheRegistryBudget) {
    // The slowest rows wait 400 ms per attempt: four attempts and three retry waits stay far
    // inside the 7 s budget, and the read ends with the busy failure, not the budget's.
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedRazerFeatureDevice device(*transport, "R", 0x0062);
    device.LevelScript = {A::Busy, A::Busy, A::Busy, A::Busy};
    auto adapter = std::make_shared<RazerFeatureAdapter>();
    AdapterRegistry registry({adapter});
    const auto detected = registry.Detect(DeviceInventory{.Hid = {device.Device().Collection()}});
    ASSERT_EQ(detected.size(), 1u);
    const auto started = std::chrono::steady_clock::now();
    const auto reading = registry.Read(detected[0], transport, {}, {});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reading.Detail, "雷蛇 07:80 协议忙（状态 01），已重试 3 次仍未就绪");
    EXPECT_EQ(device.Device().FeaturesWritten().size(), 4u);
    // 4 * 400 + 3 * 80 = 1840 ms: four attempts at this row's 400 ms settle time plus three pauses
    // between them, so the default adapter really does wait on each attempt.
    EXPECT_GE(elapsed, std::chrono::milliseconds(4 * 400 + 3 * 80));
    // Finishing under kSingleReadBudget shows the busy detail came from the adapter itself, not
    // from the registry cutting the read short.
    EXPECT_LT(elapsed, AdapterRegistry::kSingleReadBudget);
}

TEST(RazerFeatureAdapter, ChargingQueryFailureKeepsTheLevel) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedRazerFeatureDevice device(*transport, "R", 0x00B7);
    device.Device().VanishAfter(3);  // the level query's write and read (two checks) succeed
    RazerFeatureAdapter adapter(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const auto target = adapter.Detect(DeviceInventory{.Hid = {device.Device().Collection()}})[0];
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Percentage, 50);
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Charging, ChargingState::Unknown);
    // The device vanishes during the charging query, yet the reading keeps the level and the
    // online link; only charging stays Unknown, and the detail carries the disconnect text.
    EXPECT_EQ(reading.Detail, "设备已断开");
}

TEST(RazerFeatureAdapter, RefusesBeforeOpening) {
    auto transport = std::make_shared<SimulatedTransport>();
    RazerFeatureAdapter adapter(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const auto target = adapter.Detect(DeviceInventory{.Hid = {SimulatedRazerFeatureDevice::Collection("R", 0x00B7)}})[0];
    // The stored endpoint is changed after detection: a 90-byte feature length no longer matches
    // the collection's shape, and a serial port is the wrong kind of endpoint. The empty transport
    // log shows both refusals happen before anything is opened.
    auto changed = target;
    auto endpoint = std::get<HidInterface>(target.Endpoint);
    endpoint.FeatureLength = 90;
    changed.Endpoint = endpoint;
    EXPECT_EQ(adapter.Read(changed, transport, {}, {}).Detail, "雷蛇 90B 接收器控制集合不匹配");
    changed.Endpoint = UsbSerialPort{.ReceiverId = "R", .Path = "COM3"};
    EXPECT_EQ(adapter.Read(changed, transport, {}, {}).Issue, ReadIssue::IoError);
    // For the wrong kind of endpoint CheckPresence returns no update at all.
    EXPECT_FALSE(adapter.CheckPresence(changed, transport, {}));
    EXPECT_TRUE(transport->Log().empty());
}

TEST(RazerFeatureAdapter, ProbesWithTheLevelQueryOnly) {
    struct Case {
        const char* Name;
        std::uint16_t ProductId;
        std::deque<A> Level;
        LinkState Link;
        ReadIssue Issue;
        bool HasBattery;
    };
    // A probe sends only the level query; a model with a charging query gets no Battery, while
    // 0x0083, which has no charging query, gets its level, and failures map to the same link and
    // issue as in a full read.
    const Case cases[] = {
        {"WithChargingQuery", 0x00B7, {}, LinkState::Online, ReadIssue::None, false},
        {"WithoutChargingQuery", 0x0083, {}, LinkState::Online, ReadIssue::None, true},
        {"Foreign", 0x00B7, {A::Foreign, A::Foreign, A::Foreign, A::Foreign}, LinkState::Busy, ReadIssue::Busy, false},
        {"Busy", 0x00B7, {A::Busy, A::Busy, A::Busy, A::Busy}, LinkState::Unknown, ReadIssue::Timeout, false},
        {"Off", 0x00B7, {A::NoResponse}, LinkState::Offline, ReadIssue::None, false},
        {"Zeros", 0x00B7, {A::Zeros}, LinkState::Unknown, ReadIssue::InvalidResponse, false},
        {"Failure", 0x00B7, {A::Failure}, LinkState::Unknown, ReadIssue::InvalidResponse, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedRazerFeatureDevice device(*transport, "R", c.ProductId);
        device.LevelScript = c.Level;
        RazerFeatureAdapter adapter(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        const auto target = adapter.Detect(DeviceInventory{.Hid = {device.Device().Collection()}})[0];
        const auto update = adapter.CheckPresence(target, transport, {});
        ASSERT_TRUE(update);
        EXPECT_EQ(update->Link, c.Link);
        EXPECT_EQ(update->Issue, c.Issue);
        EXPECT_EQ(update->Battery.has_value(), c.HasBattery);
        if (c.HasBattery) {
            EXPECT_EQ(update->Battery->Percentage, 50);
        }
        EXPECT_EQ(update->ReceiverId, "R");
        EXPECT_EQ(update->DeviceId, "razer-90b:R");
        EXPECT_EQ(update->Connection, DeviceConnection::Receiver);
        // The update carries no slot, although detection set Slot to "0".
        EXPECT_EQ(update->Slot, std::nullopt);
        // Byte 8 of every write is the level command, so no charging request was sent during the
        // probe.
        for (const auto& written : device.Device().FeaturesWritten()) EXPECT_EQ(written[8], P::CMD_BatteryLevel);
        ExpectOnlyWhitelistedWrites(*transport);
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
