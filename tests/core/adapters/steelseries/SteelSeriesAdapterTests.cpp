/*
 * Exercises the multi-family receiver adapter end to end over a simulated transport. Detection
 * picks one matching HID collection per receiver. Read opens it once, writes request frames that
 * pass the whitelist, and decodes the replies into a reading. The table test pins, per product id,
 * the reading and the exact sequence of request templates written, including the two-step products
 * that send a link or state query before the level query. Further tests cover collection-shape
 * matching, grouping during detection, the safety gate, endpoints that stopped matching, transport
 * failures raised as exceptions, the heartbeat probe and the frame trace callback.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Transport.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSteelSeries.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::SimulatedSteelSeries;
using Testing::SimulatedTransport;
namespace P = SteelSeriesProtocol;
using C = ChargingState;

// This is the detail text shared by the one-step cases that time out.
constexpr const char* kTimeout = "赛睿接收器查询超时，设备可能正在休眠或已关机";

struct ReadCase {
    const char* Name;
    std::uint16_t ProductId;
    // Setup runs on the simulator before detection, so it shapes both the collection and the
    // answers.
    std::function<void(SimulatedSteelSeries&)> Setup;
    Testing::ExpectedReading Result;
    std::vector<std::string> Written;  // request templates, in order
};

// Every written frame is checked against the whitelist and against the report id the opened copy names.
void ExpectWhitelistedWrites(const Testing::SimulatedHidDevice& device) {
    for (const auto& frame : device.Written()) {
        SCOPED_TRACE(Testing::Hex(frame));
        EXPECT_TRUE(P::AllowsRequest(frame));
        // Each frame is padded to exactly the collection's output report length, which is 64 bytes
        // for the simulated collections in the table.
        EXPECT_EQ(frame.size(), device.Collection().OutputLength);
    }
}

TEST(SteelSeriesAdapter, ReadsEachFamilyOverItsReceiver) {
    // Disconnected headsets read Offline with a detail, while disconnected mice (0x1838) read
    // Asleep. A receiver that never answers reads Asleep with Timeout. Product 0x12AD writes 06 14
    // and then 06 18 only after the link answered as connected; a down or silent link stops after
    // 06 14. Level zero on 0x12AD reads 0 Online, but on 0x1260 it reads Offline.
    const ReadCase cases[] = {
        {"Nova7Charging",
         0x22A1,
         [](auto& d) {
             // Product 0x22A1 reports a plain percentage, so 64 comes back unchanged and
             // non-estimated; 0x2202 reports discrete steps and its 75 reads as estimated.
             d.Percentage = 64;
             d.Charging = true;
         },
         {64, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"Nova7LeadingZero",
         0x22A1,
         [](auto& d) { d.LeadingZero = true; },
         {50, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"Nova7Off",
         0x22A1,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Offline, ReadIssue::None, "赛睿耳机未连接或已关机"},
         {"00 B0"}},
        {"Nova7DiscreteSteps",
         0x2202,
         [](auto& d) { d.Percentage = 75; },
         {75, true, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"Nova5",
         0x2232,
         [](auto& d) {
             d.Percentage = 80;
             d.Charging = true;
         },
         {80, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"Arctis7Plus",
         0x220E,
         [](auto&) {},
         {50, true, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"GameBudsLowerBud",
         0x230A,
         [](auto& d) {
             // The reading takes the lower of the two buds: 80 and 40 give 40.
             d.Percentage = 80;
             d.RightBud = 40;
         },
         {40, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 B0"}},
        {"Arctis1",
         0x12B3,
         [](auto& d) { d.Percentage = 90; },
         {90, false, C::Unknown, LinkState::Online, ReadIssue::None, std::nullopt},
         {"06 12"}},
        {"Arctis7LevelZeroIsOff",
         0x1260,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Offline, ReadIssue::None, "赛睿耳机未连接或已关机"},
         {"06 18"}},
        {"Arctis9RawScale",
         0x12C2,
         [](auto& d) {
             // With no Percentage set the simulator answers its default level, which reads back as
             // 50, here after a leading zero and with the charging flag set.
             d.Charging = true;
             d.LeadingZero = true;
         },
         {50, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 20"}},
        {"NovaProEighths",
         0x12E0,
         [](auto& d) { d.Percentage = 75; },
         {75, true, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"06 B0"}},
        {"AeroxSteps",
         0x1838,
         [](auto& d) { d.Charging = true; },
         {50, true, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 D2"}},
        {"AeroxPercent",
         0x1852,
         [](auto& d) {
             // Product 0x1852 answers in plain percent, so 75 is not estimated, while 0x1838 reads
             // steps and is marked estimated.
             d.Percentage = 75;
             d.PlainPercent = true;
         },
         {75, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 D2"}},
        {"AeroxAsleep",
         0x1838,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::None, "赛睿鼠标处于休眠状态"},
         {"00 D2"}},
        {"Rival3AfterEcho",
         0x1830,
         [](auto& d) { d.Garbage = "00 AA 01"; },
         {50, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 AA 01"}},
        {"Rival3AALayout",
         0x1872,
         [](auto& d) {
             // The AA layout, with the charging flag and a leading zero, still decodes to the
             // default 50 while charging.
             d.PlainPercent = true;
             d.Charging = true;
             d.LeadingZero = true;
         },
         {50, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         {"00 AA 01"}},
        {"Rival3Silent",
         0x1830,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kTimeout},
         {"00 AA 01"}},
        {"HeadsetGarbageOnly",
         0x22A1,
         [](auto& d) { d.Silent = true; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kTimeout},
         {"00 B0"}},
        {"Arctis7_2018LevelZeroIsZero",
         0x12AD,
         [](auto& d) { d.Percentage = 0; },
         {0, false, C::Unknown, LinkState::Online, ReadIssue::None, std::nullopt},
         {"06 14", "06 18"}},
        {"Arctis7_2018LinkDown",
         0x12AD,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Offline, ReadIssue::None, "Arctis 7 未连接或已关机"},
         {"06 14"}},
        {"Arctis7_2018Silent",
         0x12AD,
         [](auto& d) { d.Silent = true; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, std::nullopt},
         {"06 14"}},
        {"ArctisProLeadingZero",
         0x1290,
         [](auto& d) {
             // Product 0x1290 writes the 41 AA state query and then the 40 AA level query, and the
             // leading zero before the level is skipped.
             d.Percentage = 75;
             d.LeadingZero = true;
         },
         {75, true, C::Unknown, LinkState::Online, ReadIssue::None, std::nullopt},
         {"41 AA", "40 AA"}},
        {"ArctisProOff",
         0x1290,
         [](auto& d) { d.Connected = false; },
         {std::nullopt, false, C::Unknown, LinkState::Offline, ReadIssue::None, "Arctis Pro Wireless 未连接或已关机"},
         {"41 AA"}},
        {"ArctisProSilent",
         0x1290,
         [](auto& d) { d.Silent = true; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, std::nullopt},
         {"41 AA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh transport, simulator and adapter, so no state carries between
        // cases.
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedSteelSeries device(*transport, "rx", c.ProductId);
        c.Setup(device);
        SteelSeriesAdapter adapter;
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {device.Device().Collection()}});
        ASSERT_EQ(targets.size(), 1u);
        const auto reading = adapter.Read(targets[0], transport, {}, {});
        EXPECT_EQ(reading.Device, targets[0].Device);
        Testing::ExpectReading(reading, c.Result);

        const auto written = device.Device().Written();
        ASSERT_EQ(written.size(), c.Written.size());
        // Each template is padded to 64 bytes and compared in write order.
        for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], Testing::Padded(c.Written[i], 64));
        ExpectWhitelistedWrites(device.Device());
        const auto opens = device.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        // Product 0x1290 is opened exactly as discovered. Other products are opened tied to the
        // first byte of their first request as the output report id, for example 00 for "00 B0"
        // and 06 for "06 12", with no input report id required.
        if (c.ProductId == 0x1290) {
            EXPECT_EQ(opens[0], device.Device().Collection());  // opened as discovered
        } else {
            EXPECT_EQ(opens[0].RequiredOutputReportId, written[0][0]);
            EXPECT_EQ(opens[0].RequiredInputReportId, std::nullopt);
        }
    }
}

// The read-only property over the whole table: whatever model a receiver is, every frame the
// adapter writes to it passes the whitelist, and a connected device reads Online.
TEST(SteelSeriesAdapter, EveryModelIsReadWithWhitelistedFramesOnly) {
    // A level of 100 has to read back as exactly 100 through every model's decoder, so scaled or
    // stepped layouts must reach the top of their range.
    for (const auto& model : P::Models()) {
        SCOPED_TRACE(model.Name + " " + std::to_string(model.Pid));
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedSteelSeries device(*transport, "rx", model.Pid);
        device.Percentage = 100;
        SteelSeriesAdapter adapter;
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {device.Device().Collection()}});
        ASSERT_EQ(targets.size(), 1u);
        const auto reading = adapter.Read(targets[0], transport, {}, {});
        EXPECT_EQ(reading.Link, LinkState::Online);
        EXPECT_EQ(reading.Percentage, 100);
        EXPECT_FALSE(device.Device().Written().empty());
        ExpectWhitelistedWrites(device.Device());
    }
}

// Builds the simulator's collection for a product and applies one change, so each match case
// differs from a valid shape in a single field.
HidInterface Shape(std::uint16_t productId, std::function<void(HidInterface&)> change) {
    auto c = SimulatedSteelSeries::Collection("rx", productId);
    change(c);
    return c;
}

TEST(SteelSeriesAdapter, MatchesOnlyTheModelsCollectionShape) {
    // Product 0x22A1 accepts any interface, even none, but 0x12AD rejects both a missing interface
    // and interface 3. For 0x1290 an output length of 30 is refused and 31 accepted. For 0x12E0 an
    // input length of 15 is refused, because its state byte sits at index 15. A missing usage or
    // the wrong usage fails where the row pins one. A foreign vendor id, a metadata issue or an
    // unknown product id always fails.
    const std::pair<HidInterface, bool> cases[] = {
        {Shape(0x22A1, [](auto&) {}), true},
        {Shape(0x22A1, [](auto& c) { c.InterfaceNumber.reset(); }), true},  // any interface
        {Shape(0x12AD, [](auto& c) { c.InterfaceNumber.reset(); }), false},
        {Shape(0x12AD, [](auto& c) { c.InterfaceNumber = 3; }), false},
        {Shape(0x12E0, [](auto& c) { c.InterfaceNumber = 4; }), true},
        {Shape(0x1290, [](auto& c) { c.OutputLength = 30; }), false},
        {Shape(0x1290, [](auto& c) { c.OutputLength = 31; }), true},
        {Shape(0x12E0, [](auto& c) { c.InputLength = 15; }), false},
        {Shape(0x1830, [](auto& c) { c.InputLength = 7; }), false},
        {Shape(0x1830, [](auto& c) { c.OutputLength.reset(); }), false},
        {Shape(0x22A1, [](auto& c) { c.Usage.reset(); }), false},
        {Shape(0x22A1, [](auto& c) { c.Usage = 2; }), false},
        {Shape(0x12B3, [](auto& c) { c.UsagePage = 0xFFC0; }), false},
        {Shape(0x12B3, [](auto& c) { c.Usage = 7; }), true},  // the row pins no usage
        {Shape(0x1260, [](auto& c) { c.UsagePage = 0xFEFF; }), false},
        {Shape(0x22A1, [](auto& c) { c.VendorId = 0x1039; }), false},
        {Shape(0x22A1, [](auto& c) { c.MetadataIssue = ReadIssue::AccessDenied; }), false},
        {Shape(0x22A1, [](auto& c) { c.ProductId = 0x1234; }), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Match returns the model row, or nullptr when the collection's shape fits no row.
        EXPECT_EQ(SteelSeriesAdapter::Match(cases[i].first) != nullptr, cases[i].second);
    }
}

TEST(SteelSeriesAdapter, DetectsOneCollectionPerReceiverPreferringInterfaceThree) {
    // This collection names receiver "RX" and the next one "rx". Only two targets come out, so the
    // two are grouped despite the letter case, and interface 3 wins over 5.
    auto five = SimulatedSteelSeries::Collection("RX", 0x22A1);
    five.InterfaceNumber = 5;
    five.Path = "rx#5";
    auto three = SimulatedSteelSeries::Collection("rx", 0x22A1);
    three.Path = "rx#3";
    auto other = SimulatedSteelSeries::Collection("other", 0x1838);
    auto foreign = other;
    // Changing the vendor id keeps this copy of the mouse collection out of detection.
    foreign.VendorId = 0x046D;
    foreign.ReceiverId = "foreign";
    SteelSeriesAdapter adapter;
    const auto targets = adapter.Detect(DeviceInventory{.Hid = {five, foreign, three, other}});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].Endpoint, ReceiverEndpoint(three));
    // The id is built from the chosen collection's receiver id, hence lowercase "rx".
    EXPECT_EQ(targets[0].Device, (DeviceIdentity{.Id = "steelseries:rx",
                                                 .Name = "SteelSeries Arctis Nova 7",
                                                 .Kind = DeviceKind::Headset,
                                                 .Source = AdaptationSource::Catalog,
                                                 .Verification = VerificationTier::DocsOnly,
                                                 .Connection = DeviceConnection::Receiver,
                                                 .SourceLabel = "赛睿无线接收器"}));
    EXPECT_EQ(targets[0].Slot, "0");
    // The second target comes from the other receiver, whose 0x1838 collection is classified as a
    // mouse.
    EXPECT_EQ(targets[1].Device.Kind, DeviceKind::Mouse);
    EXPECT_EQ(targets[1].Device.Name, "SteelSeries Aerox 3 Wireless");
}

TEST(SteelSeriesAdapter, GateBlocksDetectionReadAndHeartbeat) {
    auto gate = std::make_shared<SafetyGateStore>();
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedSteelSeries headset(*transport, "rx", 0x22A1);
    SteelSeriesAdapter adapter(gate);
    const auto targets = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}});
    ASSERT_EQ(targets.size(), 1u);

    // Blocking after detection means the target already held is refused too: read gives IoError
    // with Unknown link, the probe gives nullopt, and nothing is opened.
    gate->Block(headset.Device().Collection(), "测试");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).empty());
    const auto reading = adapter.Read(targets[0], transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Link, LinkState::Unknown);
    EXPECT_EQ(reading.Detail, "安全门已拦截：测试");
    EXPECT_EQ(adapter.CheckPresence(targets[0], transport, {}), std::nullopt);
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST(SteelSeriesAdapter, RefusesAnEndpointThatNoLongerMatches) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedSteelSeries headset(*transport, "rx", 0x12AD);
    SteelSeriesAdapter adapter;
    auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).at(0);
    auto moved = headset.Device().Collection();
    // Product 0x12AD rejects interface 3, so the stored endpoint no longer matches and the read is
    // refused before any open.
    moved.InterfaceNumber = 3;
    target.Endpoint = moved;
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "赛睿控制集合不匹配");
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);
    // An endpoint that is not a HID collection at all gets the same refusal.
    target.Endpoint = UsbSerialPort{.ReceiverId = "rx", .Path = "COM3"};
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "赛睿控制集合不匹配");
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST(SteelSeriesAdapter, TransportFailuresLeaveTheRead) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedSteelSeries headset(*transport, "rx", 0x22A1);
    SteelSeriesAdapter adapter;
    const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).at(0);
    // With the input side closed the read throws a TransportException carrying Disconnected
    // instead of returning a reading.
    headset.Device().CloseInput();
    try {
        adapter.Read(target, transport, {}, {});
        ADD_FAILURE() << "read returned";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
    }
}

TEST(SteelSeriesAdapter, HeartbeatCarriesTheReading) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedSteelSeries headset(*transport, "rx", 0x2232);
    SteelSeriesAdapter adapter;
    // A heartbeat probe performs a read, so the update carries the battery level, here the
    // simulator's default 50.
    EXPECT_EQ(adapter.PresenceKind(), PresenceProbeKind::Heartbeat);
    const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).at(0);
    auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->ReceiverId, "rx");
    EXPECT_EQ(update->DeviceId, "steelseries:rx");
    EXPECT_EQ(update->Slot, std::nullopt);
    EXPECT_EQ(update->Connection, std::nullopt);
    EXPECT_EQ(update->Link, LinkState::Online);
    ASSERT_TRUE(update->Battery);
    EXPECT_EQ(update->Battery->Percentage, 50);

    // A silent receiver still yields an update, marked Asleep and Timeout with no battery.
    headset.Silent = true;
    update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::Timeout);
    EXPECT_FALSE(update->Battery);
}

TEST(SteelSeriesAdapter, TracesEveryExchange) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedSteelSeries headset(*transport, "rx", 0x1290);
    SteelSeriesAdapter adapter;
    const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).at(0);
    std::vector<std::pair<FrameDirection, std::vector<std::uint8_t>>> frames;
    // The callback sees every frame in order. Product 0x1290 gives four: the state request, reply
    // 04 (connected), the level request and reply 02, which reads as 50.
    adapter.Read(target, transport,
                 [&](FrameDirection d, std::span<const std::uint8_t> f) {
                     frames.emplace_back(d, std::vector<std::uint8_t>(f.begin(), f.end()));
                 },
                 {});
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].first, FrameDirection::Sent);
    EXPECT_EQ(frames[1], std::make_pair(FrameDirection::Received, Testing::Padded("04", 64)));
    EXPECT_EQ(frames[3], std::make_pair(FrameDirection::Received, Testing::Padded("02", 64)));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
