/*
 * Tests the serial headset stack. SonyProtocol encodes three numbered queries and classifies
 * received frames. SonyEventStream buffers serial bytes into whole frames, dropping and tracing
 * bytes that cannot start one. SonyInzoneAdapter opens the control port, writes the queries and
 * reads until a battery frame arrives. It also keeps a backoff for each path after repeated silent
 * reads, timed by an injected clock, and yields when the hub check reports the hub running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "core/Errors.h"
#include "core/adapters/sony/SonyEventStream.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/sony/SonyProtocol.h"
#include "tests/support/FakeNative.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedInzone.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Hex;
using Testing::SimulatedInzone;
using Testing::SimulatedTransport;
using Testing::TransferRecord;
using std::chrono::milliseconds;
namespace S = SonyProtocol;

// Ticks start at 1,000,000 ms and move only through Advance, so the backoff windows below can be
// stepped to the exact second.
class ManualClock final : public IClock {
public:
    UtcTime UtcNow() const override { return UtcTime{}; }
    std::int64_t TickMs() const override { return ms.load(); }
    void Advance(std::chrono::seconds by) { ms += std::chrono::duration_cast<milliseconds>(by).count(); }
    std::atomic<std::int64_t> ms{1'000'000};
};

// Every byte run written to the INZONE port is one of the three queries.
void ExpectOnlyWhitelistedWrites(const SimulatedTransport& transport) {
    // Any output-report or feature-report write fails the test, and every serial write must equal
    // one of Encode(0), Encode(1) or Encode(2) byte for byte.
    for (const auto& record : transport.Log()) {
        EXPECT_NE(record.What, TransferRecord::Kind::WriteOutput);
        EXPECT_NE(record.What, TransferRecord::Kind::WriteFeature);
        if (record.What != TransferRecord::Kind::SerialWrite) continue;
        bool listed = false;
        for (int query : {0, 1, 2}) {
            const auto request = S::Encode(query);
            listed = listed || record.Data == ByteVector(request.begin(), request.end());
        }
        EXPECT_TRUE(listed) << Hex(record.Data);
    }
}

TEST(SonyProtocol, EncodesTheThreeQueries) {
    // The three queries differ in two middle bytes and the final byte; ids outside 0 to 2 throw
    // ArgumentOutOfRangeError naming "query", and IsReply rejects query 3 the same way.
    EXPECT_EQ(Hex(S::Encode(0)), "01 00 FC 08 96 C3 21 01 01 01 00 7D");
    EXPECT_EQ(Hex(S::Encode(1)), "01 00 FC 08 96 C3 41 02 01 01 00 9E");
    EXPECT_EQ(Hex(S::Encode(2)), "01 00 FC 08 96 C3 41 04 01 01 00 A0");
    for (int bad : {-1, 3}) {
        try {
            S::Encode(bad);
            ADD_FAILURE() << bad;
        } catch (const ArgumentOutOfRangeError& e) {
            EXPECT_EQ(e.ParamName(), "query");
        }
    }
    EXPECT_THROW(S::IsReply(SimulatedInzone::Reply(0), 3), ArgumentOutOfRangeError);
}

TEST(SonyProtocol, TellsHeadersEventsRepliesAndBatteries) {
    // A lone 04 passes as a header prefix; a length byte of 8 fails because it leaves no payload,
    // and an empty run or the query prefix fails too.
    EXPECT_TRUE(S::HasEventHeader(Bytes("04")));
    EXPECT_TRUE(S::HasEventHeader(Bytes("04 FF 09 00 96")));
    EXPECT_FALSE(S::HasEventHeader(Bytes("04 FF 08")));  // a length of 8 leaves no payload
    EXPECT_FALSE(S::HasEventHeader(Bytes("04 FF 0B 00 96 C4")));
    EXPECT_FALSE(S::HasEventHeader(Bytes("")));
    EXPECT_FALSE(S::HasEventHeader(Bytes("01 00 FC")));

    // A battery reply is a 14-byte event that answers query 2 and no other; flag 0x01 means
    // charging and 0x00 means not charging.
    const auto battery = SimulatedInzone::BatteryReply(0x01, 77);
    EXPECT_EQ(battery.size(), 14u);
    EXPECT_TRUE(S::IsEvent(battery));
    EXPECT_TRUE(S::IsReply(battery, 2));
    EXPECT_FALSE(S::IsReply(battery, 1));
    EXPECT_TRUE(S::IsReply(SimulatedInzone::Reply(0), 0));
    EXPECT_TRUE(S::IsReply(SimulatedInzone::Reply(1), 1));
    EXPECT_EQ(S::TryBattery(battery), (S::Battery{77, ChargingState::Charging}));
    EXPECT_EQ(S::TryBattery(SimulatedInzone::BatteryReply(0x00, 100)), (S::Battery{100, ChargingState::NotCharging}));

    struct Case {
        const char* Name;
        ByteVector Frame;
    };
    // Flipping the low bit of the last byte breaks the checksum, and appending a byte makes the
    // length byte disagree with the frame size.
    auto badSum = battery;
    badSum[13] ^= 1;
    auto longer = battery;
    longer.push_back(0);
    const Case refused[] = {
        {"ChargingFlag2", SimulatedInzone::BatteryReply(0x02, 50)},
        {"Above100", SimulatedInzone::BatteryReply(0x00, 101)},
        {"BadChecksum", badSum},
        {"LengthByteDisagrees", longer},
        {"PreambleReply", SimulatedInzone::Reply(1)},
        {"LongerBatteryEvent", SimulatedInzone::Event({0x14, 0x04, 0x10, 0x01, 0x00, 0x00, 50, 0x00})},
        {"Short", ByteVector(battery.begin(), battery.begin() + 11)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(S::TryBattery(c.Frame));
    }
    // IsReply still accepts the flag-2 frame that TryBattery refused, so the adapter sees an
    // answer it cannot decode and reports InvalidResponse instead of silence.
    EXPECT_TRUE(S::IsReply(SimulatedInzone::BatteryReply(0x02, 50), 2));
}

TEST(SonyEventStream, ReassemblesFramesAndReportsWhatItDrops) {
    std::vector<std::pair<FrameDirection, std::string>> traced;
    SonyEventStream stream([&](FrameDirection d, std::span<const std::uint8_t> f) { traced.emplace_back(d, Hex(f)); });
    const auto battery = SimulatedInzone::BatteryReply(0x00, 42);
    std::vector<std::uint8_t> frame;

    // One stray byte, then the first half of a frame: the byte goes, the half waits.
    stream.Pending() = Bytes("00");
    stream.Pending().insert(stream.Pending().end(), battery.begin(), battery.begin() + 5);
    EXPECT_FALSE(stream.TryRead(frame));
    EXPECT_TRUE(frame.empty());
    EXPECT_TRUE(stream.Discarded());
    stream.Pending().insert(stream.Pending().end(), battery.begin() + 5, battery.end());
    ASSERT_TRUE(stream.TryRead(frame));
    EXPECT_EQ(frame, battery);
    EXPECT_TRUE(stream.Pending().empty());
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0], std::make_pair(FrameDirection::Incomplete, std::string("00")));
    EXPECT_EQ(traced[1], std::make_pair(FrameDirection::Received, Hex(battery)));

    // A header whose frame does not check out loses one byte at a time until the next real frame.
    traced.clear();
    // The corrupted copy fails its checksum, so the stream drops one byte at a time until the good
    // copy lines up and is returned; nothing is left after it.
    auto broken = battery;
    broken[13] ^= 0xFF;
    stream.Pending() = broken;
    stream.Pending().insert(stream.Pending().end(), battery.begin(), battery.end());
    ASSERT_TRUE(stream.TryRead(frame));
    EXPECT_EQ(frame, battery);
    EXPECT_FALSE(stream.TryRead(frame));

    // Flushing drops whole frames as Received and the incomplete rest as one run.
    traced.clear();
    // FlushTrace traces the whole Reply(0) as Received and the 4-byte tail as one Incomplete run,
    // leaving the buffer empty.
    stream.Pending() = SimulatedInzone::Reply(0);
    stream.Pending().insert(stream.Pending().end(), battery.begin(), battery.begin() + 4);
    stream.FlushTrace();
    EXPECT_TRUE(stream.Pending().empty());
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0].first, FrameDirection::Received);
    EXPECT_EQ(traced[1], std::make_pair(FrameDirection::Incomplete, Hex(std::span(battery).first(4))));
}

struct Fixture {
    std::shared_ptr<SimulatedTransport> Transport = std::make_shared<SimulatedTransport>();
    UsbSerialPort Port = SimulatedInzone::Port("RX");
    SimulatedInzone Receiver{*Transport, Port};
    std::shared_ptr<ManualClock> Clock = std::make_shared<ManualClock>();
    std::atomic<bool> HubRunning{false};
    // The adapter runs at 115200 baud, asks HubRunning whether the hub is up, reads time from the
    // manual clock, and takes 0 ms and 60 ms as its two timing arguments.
    SonyInzoneAdapter Adapter{115200, [this] { return HubRunning.load(); }, Clock, milliseconds(0), milliseconds(60)};

    // Detect runs on every call, so each Read sees the adapter's current view of the one port.
    DeviceTarget Target() {
        const auto targets = Adapter.Detect(DeviceInventory{.Serial = {Port}});
        EXPECT_EQ(targets.size(), 1u);
        return targets.at(0);
    }
    // The default trace is empty; a non-empty trace changes how silence is counted.
    BatteryReading Read(const FrameTrace& trace = {}) { return Adapter.Read(Target(), Transport, trace, {}); }
};

TEST(SonyInzoneAdapter, ReadsTheBatteryReply) {
    struct Case {
        const char* Name;
        std::function<void(SimulatedInzone&)> Setup;
        std::optional<int> Percentage;
        ChargingState Charging;
    };
    // Answers takes one list of hex replies for each of the three queries; an empty list leaves
    // that query unanswered.
    const Case cases[] = {
        {"Whole", [](auto& r) { r.AnswersBattery(SimulatedInzone::BatteryReply(0x00, 64)); }, 64, ChargingState::NotCharging},
        {"Charging", [](auto& r) { r.AnswersBattery(SimulatedInzone::BatteryReply(0x01, 20)); }, 20, ChargingState::Charging},
        {"SplitOverTwoReads", [](auto& r) { r.AnswersBattery(SimulatedInzone::BatteryReply(0x00, 64), 7); }, 64,
         ChargingState::NotCharging},
        {"StrayByteFirst", [](auto& r) { r.AnswersBattery(SimulatedInzone::BatteryReply(0x00, 64), 0, "00 "); }, 64,
         ChargingState::NotCharging},
        {"SilentPreamble",
         [](auto& r) { r.Answers({}, {}, {Hex(SimulatedInzone::BatteryReply(0x00, 9))}); }, 9, ChargingState::NotCharging},
        {"OtherEventsFirst",
         [](auto& r) {
             r.Answers({Hex(SimulatedInzone::Reply(1))}, {}, {Hex(SimulatedInzone::Reply(0)),
                                                              Hex(SimulatedInzone::BatteryReply(0x00, 33))});
         },
         33, ChargingState::NotCharging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        c.Setup(f.Receiver);
        // Counting one silence before the read shows that a good read clears the count: recording
        // another afterwards does not back off, while two in a row do.
        f.Adapter.RecordTimeout(f.Port.Path);
        const auto reading = f.Read();
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, LinkState::Online);
        EXPECT_EQ(reading.Issue, ReadIssue::None);
        EXPECT_EQ(reading.Detail, std::nullopt);
        // Every case opens at 115200 baud and writes exactly the three queries.
        EXPECT_EQ(f.Receiver.Device().BaudRates(), std::vector<int>{115200});
        EXPECT_EQ(f.Receiver.Device().Written().size(), 3u);
        ExpectOnlyWhitelistedWrites(*f.Transport);
        // A good read forgets earlier silence.
        f.Adapter.RecordTimeout(f.Port.Path);
        EXPECT_FALSE(f.Adapter.IsBackedOff(f.Port.Path));
    }
}

TEST(SonyInzoneAdapter, InvalidRepliesAreNotSilence) {
    const std::string text = "串口回复不完整或电量字段不符合协议";
    // A flag-2 battery frame, garbage bytes and a header that never completes all give
    // InvalidResponse, and each read also clears the earlier silence.
    const std::function<void(SimulatedInzone&)> setups[] = {
        [](auto& r) { r.AnswersBattery(SimulatedInzone::BatteryReply(0x02, 50)); },
        [](auto& r) { r.Answers({"00 11 22"}, {}, {}); },
        [](auto& r) { r.Answers({}, {}, {"04 FF 0B 00"}); },  // a frame that never finishes
    };
    for (const auto& setup : setups) {
        Fixture f;
        setup(f.Receiver);
        f.Adapter.RecordTimeout(f.Port.Path);
        const auto reading = f.Read();
        EXPECT_EQ(reading.Issue, ReadIssue::InvalidResponse);
        EXPECT_EQ(reading.Detail, text);
        f.Adapter.RecordTimeout(f.Port.Path);
        EXPECT_FALSE(f.Adapter.IsBackedOff(f.Port.Path));  // the entry was removed, so this is the first again
        ExpectOnlyWhitelistedWrites(*f.Transport);
    }
}

TEST(SonyInzoneAdapter, BacksOffAfterRepeatedSilence) {
    Fixture f;
    const std::string timeout = "串口电量查询超时（115200 波特），请确认耳机已开机且接收器处于 PC 档";
    // The first two silent reads each open the port and report Timeout with the baud rate in the
    // detail.
    auto reading = f.Read();
    EXPECT_EQ(reading.Issue, ReadIssue::Timeout);
    EXPECT_EQ(reading.Detail, timeout);
    EXPECT_EQ(f.Read().Detail, timeout);
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 2);

    // Two silences give a backoff window of at least 120 s; at 119 s the read is skipped with no
    // issue, an Unknown link and no new open.
    f.Clock->Advance(std::chrono::seconds(119));
    reading = f.Read();
    EXPECT_EQ(reading.Issue, ReadIssue::None);
    EXPECT_EQ(reading.Link, LinkState::Unknown);
    EXPECT_EQ(reading.Percentage, std::nullopt);
    EXPECT_EQ(reading.Detail, "耳机持续未响应，退避等待下次查询");
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 2);

    // A trace (the diagnostic report) queries anyway and does not count the silence.
    EXPECT_EQ(f.Read([](FrameDirection, std::span<const std::uint8_t>) {}).Issue, ReadIssue::Timeout);
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 3);

    // At 120 s the window has passed: the third silence opens (count 4) and starts a 300 s window.
    f.Clock->Advance(std::chrono::seconds(1));
    EXPECT_EQ(f.Read().Issue, ReadIssue::Timeout);  // the third silent read opens a 300 s window
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 4);
    // At 299 s the read is still skipped; at 300 s it queries again (count 5) and the window
    // starts over, since the count stays at 3.
    f.Clock->Advance(std::chrono::seconds(299));
    EXPECT_EQ(f.Read().Detail, "耳机持续未响应，退避等待下次查询");
    f.Clock->Advance(std::chrono::seconds(1));
    EXPECT_EQ(f.Read().Issue, ReadIssue::Timeout);
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 5);
    f.Clock->Advance(std::chrono::seconds(299));
    EXPECT_TRUE(f.Adapter.IsBackedOff(f.Port.Path));  // the count stays at 3 and the window restarted
    ExpectOnlyWhitelistedWrites(*f.Transport);
}

TEST(SonyInzoneAdapter, YieldsToTheHubWithoutOpening) {
    Fixture f;
    // The open would fail with Busy. With the hub running, the adapter returns a Busy reading
    // without opening, even though the two recorded silences and 120 s would have allowed a query.
    f.Receiver.Device().FailOpen(ReadIssue::Busy, "端口被占用");  // the hub holds the port
    f.HubRunning = true;
    f.Adapter.RecordTimeout(f.Port.Path);
    f.Adapter.RecordTimeout(f.Port.Path);
    f.Clock->Advance(std::chrono::seconds(120));
    const auto reading = f.Read();
    EXPECT_EQ(reading.Issue, ReadIssue::Busy);
    EXPECT_EQ(reading.Link, LinkState::Busy);
    EXPECT_EQ(reading.Detail, "INZONE Hub 正在运行，已退让避免占用串口");
    EXPECT_EQ(f.Receiver.Device().OpenCount(), 0);
    // The yield cleared the two silences: one more record does not back off.
    f.Adapter.RecordTimeout(f.Port.Path);
    EXPECT_FALSE(f.Adapter.IsBackedOff(f.Port.Path));
}

TEST(SonyInzoneAdapter, TransportFailuresLeaveTheBackoffAlone) {
    Fixture f;
    // With the hub not running, the open failure comes out as TransportException and the recorded
    // silence stays, so a second record backs off.
    f.Receiver.Device().FailOpen(ReadIssue::Busy, "端口被占用");
    f.Adapter.RecordTimeout(f.Port.Path);
    EXPECT_THROW(f.Read(), TransportException);
    f.Adapter.RecordTimeout(f.Port.Path);
    EXPECT_TRUE(f.Adapter.IsBackedOff(f.Port.Path));
}

TEST(SonyInzoneAdapter, RefusesBeforeOpening) {
    Fixture f;
    auto target = f.Target();
    auto port = f.Port;
    // Refusals are checked in this order: a non-control interface, a path withheld with a metadata
    // error whose text is passed on, an empty path, then a HID endpoint; none of them touches the
    // transport.
    port.HardwareIds = {"USB\\VID_054C&PID_0E53&MI_04"};
    target.Endpoint = port;
    EXPECT_EQ(f.Adapter.Read(target, f.Transport, {}, {}).Detail, "未找到 INZONE H9 的 MI_06 串口");
    port = f.Port;
    port.Path.clear();
    port.MetadataError = "设备未公布有效的 COM 号";
    target.Endpoint = port;
    EXPECT_EQ(f.Adapter.Read(target, f.Transport, {}, {}).Detail, "设备未公布有效的 COM 号");
    port.MetadataError.reset();
    target.Endpoint = port;
    EXPECT_EQ(f.Adapter.Read(target, f.Transport, {}, {}).Detail, "串口设备路径不可用");
    target.Endpoint = HidInterface{.ReceiverId = "RX", .Path = "hid"};
    const auto reading = f.Adapter.Read(target, f.Transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "INZONE H9 接口类型不匹配");
    EXPECT_TRUE(f.Transport->Log().empty());
    // No presence probe exists: CheckPresence is false, presence comes from full polls, and a 9600
    // baud rate is rejected at construction.
    EXPECT_FALSE(f.Adapter.CheckPresence(target, f.Transport, {}));
    EXPECT_EQ(f.Adapter.PresenceKind(), PresenceProbeKind::FullPollOnly);
    EXPECT_THROW(SonyInzoneAdapter(9600), ArgumentOutOfRangeError);
}

TEST(SonyInzoneAdapter, DetectsControlPortsAndPrunesTheBackoff) {
    // Ids match without regard to case and may carry extra fields such as rev, but need product
    // 0E53 and exactly MI_06; MI_04, product 0E54 and MI_066 fail.
    EXPECT_TRUE(SonyInzoneAdapter::IsControlInterface("USB\\VID_054C&PID_0E53&MI_06"));
    EXPECT_TRUE(SonyInzoneAdapter::IsControlInterface("usb\\vid_054c&pid_0e53&rev_0100&mi_06"));
    EXPECT_FALSE(SonyInzoneAdapter::IsControlInterface("USB\\VID_054C&PID_0E53&MI_04"));
    EXPECT_FALSE(SonyInzoneAdapter::IsControlInterface("USB\\VID_054C&PID_0E54&MI_06"));
    EXPECT_FALSE(SonyInzoneAdapter::IsControlInterface("USB\\VID_054C&PID_0E53&MI_066"));

    Fixture f;
    auto first = SimulatedInzone::Port("RX", "\\\\?\\first");
    auto second = SimulatedInzone::Port("rx", "\\\\?\\second");
    auto other = SimulatedInzone::Port("RY", "\\\\?\\other");
    other.HardwareIds = {"USB\\VID_054C&PID_0E53&MI_04"};
    // Receiver ids "RX" and "rx" collapse to one target that keeps the first port, and the MI_04
    // port is skipped.
    const auto targets = f.Adapter.Detect(DeviceInventory{.Serial = {first, second, other}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(PathOf(targets[0].Endpoint), "\\\\?\\first");
    EXPECT_EQ(targets[0].Device.Id, "inzone-h9:RX");
    EXPECT_EQ(targets[0].Device.Name, "Sony INZONE H9（一代接收器）");
    EXPECT_EQ(targets[0].Device.Kind, DeviceKind::Headset);
    EXPECT_EQ(targets[0].Device.SourceLabel, "Sony INZONE 接收器");

    // Two recorded silences are enough to put a path into backoff.
    const auto backedOff = [&](const std::string& path) {
        f.Adapter.RecordTimeout(path);
        f.Adapter.RecordTimeout(path);
    };
    // The backoff is recorded under the upper-case path, yet it survives the prune against the
    // lower-case port path, so backoff paths are matched regardless of case.
    backedOff("\\\\?\\FIRST");
    backedOff("\\\\?\\gone");
    // A scan with warnings keeps every entry; a complete scan drops the vanished path and keeps
    // the one still present.
    f.Adapter.Detect(DeviceInventory{.Serial = {first}, .Warnings = {"扫描不完整"}});
    EXPECT_TRUE(f.Adapter.IsBackedOff("\\\\?\\gone"));  // a scan with warnings prunes nothing
    f.Adapter.Detect(DeviceInventory{.Serial = {first}});
    EXPECT_FALSE(f.Adapter.IsBackedOff("\\\\?\\gone"));
    EXPECT_TRUE(f.Adapter.IsBackedOff("\\\\?\\first"));
}

TEST(SonyInzoneAdapter, MatchesHubProcessNames) {
    const auto names = std::span(SonyInzoneAdapter::HubProcessNames);
    // Names match regardless of case, with or without .exe, but only as whole names: extra
    // suffixes, a trailing .bak or a bare .exe do not match.
    EXPECT_TRUE(SonyInzoneAdapter::MatchesProcessName("INZONE Hub.EXE", names));
    EXPECT_TRUE(SonyInzoneAdapter::MatchesProcessName("inzonehubservice.exe", names));
    EXPECT_TRUE(SonyInzoneAdapter::MatchesProcessName("INZONEHub", names));
    EXPECT_FALSE(SonyInzoneAdapter::MatchesProcessName("INZONEHubHelper.exe", names));
    EXPECT_FALSE(SonyInzoneAdapter::MatchesProcessName("INZONEHub.exe.bak", names));
    EXPECT_FALSE(SonyInzoneAdapter::MatchesProcessName(".exe", names));
}

TEST(SonyInzoneAdapter, HubCheckWalksTheProcessSnapshot) {
    auto machine = std::make_shared<Testing::FakeNative>();
    // The snapshot walk stops at the first match, the third entry, and OpenSnapshots is back at
    // zero afterwards.
    machine->SetProcesses({u"System", u"explorer.exe", u"INZONE Hub.EXE", u"late.exe"});
    EXPECT_TRUE(SonyInzoneAdapter::DefaultInzoneHubCheck(*machine));
    EXPECT_EQ(machine->OpenSnapshots(), 0);
    EXPECT_EQ(machine->ProcessSteps(), 3);  // stops at the first match

    // An updater name and an over-long name match nothing.
    machine->SetProcesses({u"INZONEHubUpdater.exe", std::u16string(300, u'x')});
    EXPECT_FALSE(SonyInzoneAdapter::DefaultInzoneHubCheck(*machine));
    EXPECT_EQ(machine->OpenSnapshots(), 0);

    // Without a snapshot the platform's process list answers; names it cannot read are not there.
    machine->FailSnapshot(5);
    // Names from the platform list match without .exe; when no list is returned at all, the hub
    // counts as not running.
    machine->SetProcessList(std::vector<std::string>{"svchost", "INZONEHubService"});
    EXPECT_TRUE(SonyInzoneAdapter::DefaultInzoneHubCheck(*machine));
    machine->FailSnapshot(5, 0);
    machine->SetProcessList(std::vector<std::string>{"svchost"});
    EXPECT_FALSE(SonyInzoneAdapter::DefaultInzoneHubCheck(*machine));
    machine->SetProcessList(std::nullopt);
    EXPECT_FALSE(SonyInzoneAdapter::DefaultInzoneHubCheck(*machine));
    EXPECT_EQ(machine->OpenSnapshots(), 0);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
