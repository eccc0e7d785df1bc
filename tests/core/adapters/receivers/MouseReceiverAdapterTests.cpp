/*
 * Drives MouseReceiverAdapter end to end over simulated receivers. Detection turns HID collections
 * into targets or records a gate-1 refusal, Read and CheckPresence open sessions and send queries,
 * and SafetyGateStore collects blocks and rejections. Every fixture test ends with a TearDown
 * check that each output or feature frame written was one of the whitelisted fixed requests. The
 * adapter keeps confirmation state between calls: a reply on the queried collection confirms it as
 * primary, a reply on a sibling confirms only the protocol, and a later clean scan that lacks the
 * collection forgets both. The last tests call MouseReceiverQuery directly to check refusals that
 * happen before any write.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/MouseReceiverQuery.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedMouseReceivers.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::BitMouseCollection;
using Testing::BitMouseFrame;
using Testing::ByteVector;
using Testing::CompxCollection;
using Testing::CompxFrame;
using Testing::MouseReceiverTransport;
using Testing::SimulatedBitMouseReceiver;
using Testing::SimulatedCompxReceiver;
using Testing::SimulatedHidDevice;
using Testing::SimulatedXviReceiver;
using Testing::VendorInputCollection;
using Testing::XviCollection;
namespace M = MouseBatteryProtocol;

// Builds a scan result. A non-empty warning list makes the adapter keep its confirmations across
// that scan, as the Compx read test shows.
DeviceInventory Inventory(std::vector<HidInterface> hid, std::vector<std::string> warnings = {}) {
    return DeviceInventory{.Hid = std::move(hid), .Warnings = std::move(warnings)};
}

// The gate is shared between the adapter and the test, so tests can block collections and read
// rejections. The transport owns the simulated devices, and devices keeps raw pointers to them for
// TearDown.
struct ReceiverFixture : ::testing::Test {
    std::shared_ptr<SafetyGateStore> gate = std::make_shared<SafetyGateStore>();
    MouseReceiverAdapter adapter{gate};
    std::shared_ptr<MouseReceiverTransport> transport = std::make_shared<MouseReceiverTransport>();
    std::vector<SimulatedHidDevice*> devices;

    // The returned device stays owned by the transport; recording it here puts its writes under
    // the TearDown whitelist check.
    SimulatedHidDevice& Add(const HidInterface& c) {
        devices.push_back(&transport->AddHid(c));
        return *devices.back();
    }
    std::vector<DeviceTarget> Detect(std::vector<HidInterface> hid) { return adapter.Detect(Inventory(std::move(hid))); }
    std::vector<SafetyGateRejection> Rejections() const { return gate->RecentRejections(); }

    // Whatever a test did, every frame that reached a simulated receiver is one of the family's
    // fixed requests.
    void TearDown() override {
        // Output frames are checked against the Compx and BitMouse requests, and feature frames
        // against the two Xvi requests. CompxFeature needs no separate check because its bytes
        // equal CompxOut's.
        for (const auto* device : devices) {
            for (const auto& frame : device->Written())
                EXPECT_TRUE(M::Allows(MouseFamily::CompxOut, frame) || M::Allows(MouseFamily::BitMouse, frame))
                    << Testing::Hex(frame);
            for (const auto& frame : device->FeaturesWritten())
                EXPECT_TRUE(M::Allows(MouseFamily::XviOld, frame) || M::Allows(MouseFamily::XviNew, frame))
                    << Testing::Hex(frame);
        }
    }
};

// --- detection ----------------------------------------------------------------------------------

TEST_F(ReceiverFixture, ListedCompxReceiverGetsOneCatalogTarget) {
    // The Id comes from the first builder argument, "rx", while the name and label come from the
    // matching catalog row.
    const auto targets = Detect({CompxCollection("rx", "p1", 0x373B, 0x101A)});
    ASSERT_EQ(targets.size(), 1u);
    const auto& device = targets[0].Device;
    EXPECT_EQ(device.Id, "mouse:rx");
    EXPECT_EQ(device.Name, "ATK 鼠标");
    EXPECT_EQ(device.Kind, DeviceKind::Mouse);
    EXPECT_EQ(device.Source, AdaptationSource::Catalog);
    EXPECT_EQ(device.SourceLabel, "ATK 无线接收器");
    EXPECT_TRUE(Rejections().empty());
}

// One collection set that detection must turn into no target, plus the rejection it should record.
struct RefusalCase {
    const char* Name;
    std::vector<HidInterface> Collections;
    std::optional<std::string> Reason;  // none: skipped without a record
};

TEST_F(ReceiverFixture, AmbiguousReceiversAreRefusedAndRecordedOnce) {
    // TwoCollectionsOfOneRow uses "rx" and "RX" yet counts as one receiver, so collections are
    // grouped without regard to case.
    const RefusalCase cases[] = {
        {"CompxRowButBitMouseShapeToo",
         {CompxCollection("rx", "a", 0x373B, 0x101A), BitMouseCollection("rx", "b", 0x373B, 0x101A)},
         "接收器接口特征同时匹配多个协议家族"},
        {"TwoCollectionsOfOneRow",
         {CompxCollection("rx", "a", 0x373B, 0x101A), CompxCollection("RX", "b", 0x373B, 0x101A)},
         "同一接收器命中多个候选集合或协议家族"},
        {"RsReceiverWithCompxAndXvi",
         {CompxCollection("rx", "a", 0x33E4, 0x3854), XviCollection("rx", "b", 0x33E4, 0x3854)},
         "该接收器存在多个候选协议家族冲突"},
        {"RsReceiverWithCompxOnly", {CompxCollection("rx", "a", 0x33E4, 0x3854)}, std::nullopt},
        {"UnlistedAtkFittingTwoFamilies",
         {CompxCollection("rx", "a", 0x373B, 0x7777), BitMouseCollection("rx", "b", 0x373B, 0x7777)},
         "接口特征对应到多个协议家族或集合，禁止发送命令"},
        {"UnlistedG_WolvesXvi", {XviCollection("rx", "a", 0x33E4, 0x9999)},
         "接口特征对应到多个协议家族或集合，禁止发送命令"},
        {"UnlistedAtkXviShapeOnInterfaceTwo", {XviCollection("rx", "a", 0x373B, 0x7777)}, std::nullopt},
        {"ListedFamilyNeverRoutedGenerically", {CompxCollection("rx", "a", 0x373B, 0x111A)},
         "接口特征无法唯一对应可安全查询的协议家族"},
        {"XviRowOnInterfaceOne", {XviCollection("rx", "a", 0x33E4, 0x3817, 1)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh store and adapter per case keep rejections from earlier cases out of the count.
        auto store = std::make_shared<SafetyGateStore>();
        MouseReceiverAdapter fresh(store);
        EXPECT_TRUE(fresh.Detect(Inventory(c.Collections)).empty());
        const auto rejections = store->RecentRejections();
        if (!c.Reason) {
            EXPECT_TRUE(rejections.empty());
            continue;
        }
        // Each refused receiver is recorded exactly once, at gate 1, however many of its
        // collections conflict.
        ASSERT_EQ(rejections.size(), 1u);
        EXPECT_EQ(rejections[0].Gate, 1);
        EXPECT_EQ(rejections[0].Reason, *c.Reason);
    }
}

TEST_F(ReceiverFixture, UnlistedAtkReceiverIsRoutedGenericallyAndRowsWithOpenFamilyToo) {
    // An unlisted ATK product id still gets a target, but it is marked Generic and DocsOnly rather
    // than Catalog.
    auto targets = Detect({CompxCollection("rx", "a", 0x373B, 0x7777)});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Source, AdaptationSource::Generic);
    EXPECT_EQ(targets[0].Device.Verification, VerificationTier::DocsOnly);
    // A listed row whose family is left open is routed generically too.
    targets = Detect({CompxCollection("rx", "a", 0x373B, 0x101B)});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Source, AdaptationSource::Generic);
}

TEST_F(ReceiverFixture, SiblingsOnlyForCatalogCompxRowsThatMayUseThem) {
    const auto sibling = VendorInputCollection("rx", "s", 0x373B, 0x101A);
    // The vendor input collection of the same receiver is attached as a sibling for this catalog
    // Compx row.
    auto targets = Detect({CompxCollection("rx", "a", 0x373B, 0x101A), sibling});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(*targets[0].SiblingCollections, std::vector{sibling});

    // This row gets no siblings even though one is present in the scan.
    targets = Detect({CompxCollection("vx", "a", 0x3554, 0xF58A), VendorInputCollection("vx", "s", 0x3554, 0xF58A)});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].SiblingCollections.empty());
    EXPECT_EQ(targets[0].Device.SourceLabel, "无线接收器");
}

TEST_F(ReceiverFixture, BlockedAndNeverQueriedCollectionsAreSkipped) {
    const auto c = CompxCollection("rx", "a", 0x373B, 0x101A);
    // After blocking, detection through the gated adapter skips the collection.
    gate->Block(c, "测试");
    EXPECT_TRUE(Detect({c}).empty());
    // An adapter without a gate still detects the collection, which supplies a target to read
    // through the gated adapter.
    auto target = MouseReceiverAdapter(nullptr).Detect(Inventory({c})).at(0);
    // The read reports IoError with the block reason, and CheckPresence gives no update.
    const auto blocked = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(blocked.Issue, ReadIssue::IoError);
    EXPECT_EQ(blocked.Detail, "安全门已拦截：测试");
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);

    // Swapping the endpoint to a disabled catalog row makes the read refuse, with a message that
    // the row is recognised but not enabled.
    target.Endpoint = CompxCollection("rx", "a", 0x3554, 0xF524);
    const auto disabled = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(disabled.Issue, ReadIssue::IoError);
    EXPECT_EQ(disabled.Detail, "已识别，暂未启用：电量应答存在未核实分支");
    target.Endpoint = CompxCollection("rx", "a", 0x33E4, 0x9999);
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "接收器未通过只读白名单");
    // None of the three refused reads opened a device path.
    EXPECT_TRUE(transport->Inner().OpenedPaths().empty());
}

// --- reads --------------------------------------------------------------------------------------

TEST_F(ReceiverFixture, CompxReadNamesTheAtkModelAndConfirmsThePrimaryCollection) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x101A);
    // The receiver answers level 75, charge code 1, online, and the model pair {2, 99}. The pair
    // maps to "ATK A9", which replaces the row name in the reading.
    SimulatedCompxReceiver::Answer(Add(c), 75, 1, true, std::pair<std::uint8_t, std::uint8_t>{2, 99});
    const auto target = Detect({c}).at(0);
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Percentage, 75);
    EXPECT_EQ(reading.Charging, ChargingState::Charging);
    EXPECT_FALSE(reading.IsEstimated);
    EXPECT_EQ(reading.Device.Name, "ATK A9");
    EXPECT_EQ(reading.Device.Id, "mouse:rx");
    // "P1" matches the path "p1", so confirmation lookups ignore case.
    EXPECT_TRUE(adapter.IsPrimaryConfirmed("P1"));
    EXPECT_TRUE(adapter.IsProtocolConfirmed("p1"));

    // A scan carrying a warning keeps the primary confirmation even though the collection is
    // absent.
    adapter.Detect(Inventory({}, {"扫描不完整"}));
    EXPECT_TRUE(adapter.IsPrimaryConfirmed("p1"));
    // A clean scan without the collection forgets even the protocol confirmation.
    adapter.Detect(Inventory({}));
    EXPECT_FALSE(adapter.IsProtocolConfirmed("p1"));
}

TEST_F(ReceiverFixture, UnknownModelPairKeepsTheRowName) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x101A);
    // The pair {2, 38} names no model, so the catalog row name stays; charge code 0 gives
    // NotCharging.
    SimulatedCompxReceiver::Answer(Add(c), 40, 0, true, std::pair<std::uint8_t, std::uint8_t>{2, 38});
    const auto reading = adapter.Read(Detect({c}).at(0), transport, {}, {});
    EXPECT_EQ(reading.Device.Name, "ATK 鼠标");
    EXPECT_EQ(reading.Charging, ChargingState::NotCharging);
}

TEST_F(ReceiverFixture, ReplyOnASiblingCollectionConfirmsOnlyTheProtocol) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    const auto s = VendorInputCollection("rx", "s1", 0x373B, 0x1031, 33);
    auto& asked = Add(c);
    auto& sibling = Add(s);
    // The query goes to the asked collection while the level 64 reply arrives on the sibling.
    SimulatedCompxReceiver::AnswerOn(asked, sibling, 64, 0);
    const auto target = Detect({c, s}).at(0);
    ASSERT_EQ(target.SiblingCollections.size(), 1u);
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Percentage, 64);
    EXPECT_TRUE(adapter.IsProtocolConfirmed("p1"));
    // A reply heard only on the sibling confirms the protocol but not that the asked collection is
    // primary.
    EXPECT_FALSE(adapter.IsPrimaryConfirmed("p1"));
    EXPECT_TRUE(sibling.Opens().at(0).ReadOnly);
    // Not primary-confirmed: the next read listens to the sibling again.
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Percentage, 64);
}

TEST_F(ReceiverFixture, UnopenableSiblingIsSkipped) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    const auto s = VendorInputCollection("rx", "s1", 0x373B, 0x1031);
    SimulatedCompxReceiver::Answer(Add(c), 30, 0);
    // The sibling refuses to open, and the read still succeeds from the primary's own answer.
    Add(s).FailOpen(ReadIssue::AccessDenied, "拒绝访问");
    EXPECT_EQ(adapter.Read(Detect({c, s}).at(0), transport, {}, {}).Percentage, 30);
}

TEST_F(ReceiverFixture, CollectionWithoutTheReplyReportUsesTheSiblingThatDeclaresIt) {
    auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    c.InputReportIds = "01";  // the reply id lives on the sibling only
    const auto s = VendorInputCollection("rx", "s1", 0x373B, 0x1031);
    auto& asked = Add(c);
    auto& sibling = Add(s);
    // After a write starting 08 04, the sibling emits two frames at 1 ms and 3 ms. The battery
    // reply's 0x59 gives 89.
    asked.OnOutputTimed("08 04", [&sibling](std::span<const std::uint8_t>) {
        return std::vector<SimulatedHidDevice::TimedFrame>{
            {CompxFrame("08 03 00 00 00 01 01"), 1ms, &sibling},  // not ours: ignored without counting
            {CompxFrame("08 04 00 00 00 02 59 00"), 3ms, &sibling}};
    });
    const auto target = Detect({c, s}).at(0);
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Percentage, 89);
    EXPECT_TRUE(adapter.IsProtocolConfirmed("p1"));
    EXPECT_FALSE(adapter.IsPrimaryConfirmed("p1"));
    ASSERT_EQ(asked.Opens().size(), 1u);  // the refused open never reached the device
    EXPECT_EQ(asked.Opens()[0].RequiredInputReportId, std::nullopt);
}

TEST_F(ReceiverFixture, TwoSiblingsDeclaringTheReplyAreRefused) {
    auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    c.InputReportIds = "01";
    const auto s1 = VendorInputCollection("rx", "s1", 0x373B, 0x1031);
    const auto s2 = VendorInputCollection("rx", "s2", 0x373B, 0x1031);
    Add(c);
    Add(s1);
    Add(s2);
    const auto target = Detect({c, s1, s2}).at(0);
    // With two siblings declaring the reply id, the read throws before any frame is written.
    try {
        adapter.Read(target, transport, {}, {});
        FAIL() << "read";
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "多个厂商输入集合均声明 Compx 回复编号");
    }
    for (const auto* d : devices) EXPECT_TRUE(d->Written().empty());
}

TEST_F(ReceiverFixture, SilenceIsASleepingMouse) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    Add(c);
    const auto reading = adapter.Read(Detect({c}).at(0), transport, {}, {});
    // A receiver that never answers is reported as Asleep with a Timeout issue, not as an error.
    EXPECT_EQ(reading.Link, LinkState::Asleep);
    EXPECT_EQ(reading.Issue, ReadIssue::Timeout);
    EXPECT_EQ(reading.Detail, "接收器查询超时，设备可能正在休眠");
}

TEST_F(ReceiverFixture, MalformedFirstReplyOfAGenericRouteBlocksTheCollection) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x7777);
    // The raw frame has a bad check byte, because it is not built through CompxFrame.
    Add(c).OnOutput("08 04", {"08 04 00 00 00 02 4B 00"});  // bad check byte
    const auto target = Detect({c}).at(0);
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::InvalidResponse);
    EXPECT_EQ(reading.Detail, "接收器未返回有效电量");
    // A malformed first reply on a generic route blocks the collection's signature at gate 3.
    // Later detection skips it, and reads report the block reason.
    ASSERT_TRUE(gate->IsBlocked(SafetyGateStore::Signature(c)));
    EXPECT_EQ(Rejections().back().Gate, 3);
    EXPECT_EQ(Rejections().back().Reason, "首条状态查询回复格式不符合协议家族");
    EXPECT_TRUE(Detect({c}).empty());
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "安全门已拦截：首条状态查询回复格式不符合协议家族");
}

TEST_F(ReceiverFixture, ConfirmedOrCatalogRoutesAreNeverBlocked) {
    const auto generic = CompxCollection("rx", "p1", 0x373B, 0x7777);
    auto& device = Add(generic);
    // The first reply is valid (0x32 is 50) and confirms the route. Later garbage then gives
    // InvalidResponse without blocking.
    device.Times(1).OnOutput("08 04", {Testing::Hex(CompxFrame("08 04 00 00 00 02 32 00"))});
    device.OnOutput("08 04", {"08 04 00 00 00 02 4B 00"});  // then only garbage
    const auto target = Detect({generic}).at(0);
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Percentage, 50);
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Issue, ReadIssue::InvalidResponse);

    // A catalog row answering garbage from the start is not blocked either, so the gate ends with
    // no blocks.
    const auto listed = CompxCollection("rx2", "p2", 0x373B, 0x1031);
    Add(listed).OnOutput("08 04", {"08 04 00 00 00 02 4B 00"});
    EXPECT_EQ(adapter.Read(Detect({listed}).at(0), transport, {}, {}).Issue, ReadIssue::InvalidResponse);
    EXPECT_EQ(gate->BlockedCount(), 0);
}

TEST_F(ReceiverFixture, BitMouseReadsLevelThenChargeAndSurvivesAChargeTimeout) {
    const auto c = BitMouseCollection("rx", "p1", 0x373B, 0x1216);
    // The level and charge queries are both answered, so the reading carries 80 and Charging.
    SimulatedBitMouseReceiver::Answer(Add(c), 80, 1, true, 2);
    const auto target = Detect({c}).at(0);
    auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Percentage, 80);
    EXPECT_EQ(reading.Charging, ChargingState::Charging);

    const auto other = BitMouseCollection("rx2", "p2", 0x373B, 0x1216);
    // This receiver answers only the level query, in the checksum layout (0x21 is 33). The
    // unanswered charge query leaves Charging Unknown while the link stays Online.
    Add(other).OnOutput("08 7D", {Testing::Hex(BitMouseFrame("72 01 00 00 07 01 21", true))});
    reading = adapter.Read(Detect({other}).at(0), transport, {}, {});
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Percentage, 33);
    EXPECT_EQ(reading.Charging, ChargingState::Unknown);
}

TEST_F(ReceiverFixture, BitMousePushFramesAloneEndInTimeout) {
    const auto c = BitMouseCollection("rx", "p1", 0x373B, 0x1155);
    // Eight unsolicited pushes with no reply still end in Timeout.
    std::vector<std::string> pushes(8, Testing::Hex(BitMouseFrame("72 73 01", false)));
    Add(c).OnOutput("08 7D", pushes);
    const auto reading = adapter.Read(Detect({c}).at(0), transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::Timeout);
}

TEST_F(ReceiverFixture, XviReadsBatteryAsleepAndIdleBuffers) {
    const auto c = XviCollection("rx", "p1", 0x33E4, 0x3817);
    auto& device = Add(c);
    SimulatedXviReceiver::Answer(device, true, 55, 1);
    const auto target = Detect({c}).at(0);
    EXPECT_EQ(target.Device.SourceLabel, "游狼无线接收器");
    auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Percentage, 55);
    EXPECT_EQ(reading.Charging, ChargingState::Charging);
    // Xvi is queried through a session opened for features only.
    EXPECT_TRUE(device.Opens().at(0).FeatureOnly);

    const auto sleeping = XviCollection("rs", "p3", 0x33E4, 0x3817);
    // An answer with no level is reported as Asleep with no issue, unlike Compx silence, which
    // carries Timeout.
    SimulatedXviReceiver::Answer(Add(sleeping), true, std::nullopt);
    reading = adapter.Read(Detect({sleeping}).at(0), transport, {}, {});
    EXPECT_EQ(reading.Link, LinkState::Asleep);
    EXPECT_EQ(reading.Issue, ReadIssue::None);
    EXPECT_EQ(reading.Detail, std::nullopt);

    const auto idle = XviCollection("ri", "p4", 0x33E4, 0x3817);
    // Zeros count as idle buffers, so the read ends in Timeout rather than InvalidResponse.
    Add(idle);  // answers only zeros
    reading = adapter.Read(Detect({idle}).at(0), transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::Timeout);

    // Product id 0x3917 selects the old Xvi layout.
    const auto old = XviCollection("ro", "p2", 0x33E4, 0x3917);
    SimulatedXviReceiver::Answer(Add(old), false, 20, 0);
    EXPECT_EQ(adapter.Read(Detect({old}).at(0), transport, {}, {}).Percentage, 20);
}

TEST_F(ReceiverFixture, CallerCancellationIsNotAReading) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x1031);
    Add(c);
    std::stop_source stop;
    // The stop is requested before the read begins, and the read throws instead of returning a
    // reading.
    stop.request_stop();
    EXPECT_THROW(adapter.Read(Detect({c}).at(0), transport, {}, stop.get_token()), OperationCanceledError);
}

// --- heartbeats ---------------------------------------------------------------------------------

TEST_F(ReceiverFixture, CompxHeartbeatAsksOnlyWhetherTheMouseIsLinked) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x101A);
    auto& device = Add(c);
    // The receiver reports the mouse as not linked, so the heartbeat gives Asleep with no battery.
    SimulatedCompxReceiver::Answer(device, 75, 0, false);
    const auto update = adapter.CheckPresence(Detect({c}).at(0), transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::None);
    EXPECT_EQ(update->Battery, std::nullopt);
    EXPECT_EQ(update->DeviceId, "mouse:rx");
    // The heartbeat writes exactly one frame, the online query (0x03 in byte 1), and its reply
    // confirms the protocol.
    ASSERT_EQ(device.Written().size(), 1u);
    EXPECT_EQ(device.Written()[0][1], 0x03);
    EXPECT_TRUE(adapter.IsProtocolConfirmed("p1"));
}

TEST_F(ReceiverFixture, HeartbeatFallsBackToTheBatteryQueryAndBlocksGenericGarbage) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x7777);
    // The generic route gets no online answer, so the heartbeat falls back to the battery query.
    // The garbage reply yields Unknown and InvalidResponse, recorded with the heartbeat-specific
    // reason.
    Add(c).OnOutput("08 04", {"08 04 00 00 00 02 4B 00"});
    const auto update = adapter.CheckPresence(Detect({c}).at(0), transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Unknown);
    EXPECT_EQ(update->Issue, ReadIssue::InvalidResponse);
    EXPECT_EQ(Rejections().back().Reason, "心跳查询回复格式不符合协议家族");

    const auto x = XviCollection("rx2", "p2", 0x33E4, 0x3817);
    SimulatedXviReceiver::Answer(Add(x), true, 70, 0);
    // An Xvi heartbeat reports Online but leaves out the battery value it read.
    const auto xvi = adapter.CheckPresence(Detect({x}).at(0), transport, {});
    ASSERT_TRUE(xvi);
    EXPECT_EQ(xvi->Link, LinkState::Online);
    EXPECT_EQ(xvi->Battery, std::nullopt);
}

TEST_F(ReceiverFixture, CompxHeartbeatWithoutOnlineAnswerFallsBackToTheBatteryQuery) {
    const auto c = CompxCollection("rx", "p1", 0x373B, 0x101A);
    auto& device = Add(c);
    // Only the battery query is answered, so a second write with 0x04 follows the unanswered
    // online query. Its valid reply confirms the primary, yet the heartbeat still reports no
    // battery.
    device.OnOutput("08 04", {Testing::Hex(CompxFrame("08 04 00 00 00 02 21 00"))});
    const auto update = adapter.CheckPresence(Detect({c}).at(0), transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    EXPECT_EQ(update->Issue, ReadIssue::None);
    EXPECT_EQ(update->Battery, std::nullopt);
    EXPECT_TRUE(adapter.IsPrimaryConfirmed("p1"));
    ASSERT_EQ(device.Written().size(), 2u);
    EXPECT_EQ(device.Written()[1][1], 0x04);
}

// The whole default registry over a desk of these receivers: only whitelisted frames reach any
// of them, and the ambiguous one is never written to at all.
TEST_F(ReceiverFixture, DefaultRegistryWritesOnlyWhitelistedFramesAndNeverToAnAmbiguousReceiver) {
    const auto compx = CompxCollection("r1", "p1", 0x373B, 0x101A);
    const auto bit = BitMouseCollection("r2", "p2", 0x373B, 0x1155);
    const auto xvi = XviCollection("r3", "p3", 0x33E4, 0x5317);
    const auto ambiguousA = CompxCollection("r4", "p4", 0x373B, 0x7777);
    const auto ambiguousB = BitMouseCollection("r4", "p5", 0x373B, 0x7777);
    SimulatedCompxReceiver::Answer(Add(compx), 10, 0, true, std::pair<std::uint8_t, std::uint8_t>{1, 3});
    SimulatedBitMouseReceiver::Answer(Add(bit), 20, 0, false);
    SimulatedXviReceiver::Answer(Add(xvi), false, 30, 1);
    auto& a = Add(ambiguousA);
    auto& b = Add(ambiguousB);
    SimulatedCompxReceiver::Answer(a, 40, 0);
    SimulatedBitMouseReceiver::Answer(b, 40, 0, false);

    // The registry shares the fixture's gate, so the adapter it builds applies the same blocks.
    const auto registry = AdapterRegistry::CreateDefault(115200, gate);
    const auto detected = registry.Detect(Inventory({compx, bit, xvi, ambiguousA, ambiguousB}));
    std::vector<int> levels;
    for (const auto& device : detected) {
        const auto reading = registry.Read(device, transport, {}, {});
        levels.push_back(reading.Percentage.value_or(-1));
        (void)registry.CheckPresence(device, transport, {});
    }
    // Readings follow detection order, and the ambiguous receiver r4 yields no target, so only
    // three levels appear.
    EXPECT_EQ(levels, (std::vector{10, 20, 30}));
    EXPECT_TRUE(a.Written().empty());
    EXPECT_TRUE(b.Written().empty());
    // The ambiguous receiver was never even opened, let alone written to.
    EXPECT_TRUE(a.Opens().empty());
    EXPECT_TRUE(b.Opens().empty());
}

TEST_F(ReceiverFixture, ResetForgetsConfirmations) {
    // ConfirmPrimary also confirms the protocol. ClearPrimary with "P" removes only the primary
    // mark, matching without regard to case.
    adapter.ConfirmPrimary("p");
    adapter.ClearPrimary("P");
    EXPECT_FALSE(adapter.IsPrimaryConfirmed("p"));
    EXPECT_TRUE(adapter.IsProtocolConfirmed("p"));
    // ResetPrimaryCache drops the protocol confirmation as well.
    adapter.ResetPrimaryCache();
    EXPECT_FALSE(adapter.IsProtocolConfirmed("p"));
}

// --- query engine pieces -------------------------------------------------------------------------

TEST(MouseReceiverQuery, RefusesRoutesThatMayNotBeQueriedBeforeWriting) {
    MouseReceiverTransport transport;
    const auto c = CompxCollection("rx", "p", 0x33E4, 0x3854);
    auto& device = transport.AddHid(c);
    const auto rows = MouseReceiverCatalog::Candidates(0x33E4, 0x3854);
    auto route = rows.at(0);
    route.Enabled = true;  // even enabled, the G-Wolves Compx shape pins no usage
    // The session is opened first, so the refusal must come from QueryBattery itself, before its
    // first write.
    std::shared_ptr<IHidSession> session = transport.OpenHid(c, {});
    try {
        MouseReceiverQuery::QueryBattery(session, c, route, false, {}, transport, {}, {});
        FAIL() << "queried";
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "报文未通过只读白名单");
    }
    EXPECT_TRUE(device.Written().empty());
}

TEST(MouseReceiverQuery, FeatureInputRouteOpensAPairedSession) {
    MouseReceiverTransport transport;
    auto c = CompxCollection("rx", "p", 0x373B, 0x111A);
    // A vendor usage page with no output report and a 17-byte feature report selects the split
    // session.
    c.UsagePage = 0xFF04;
    c.OutputLength = 0;
    c.FeatureLength = 17;
    auto& device = transport.AddHid(c);
    const auto route = MouseReceiverCatalog::Candidates(0x373B, 0x111A).at(0);
    const auto session = MouseReceiverQuery::OpenQuerySession(transport, c, route, {}, {});
    EXPECT_NE(dynamic_cast<MouseReceiverQuery::SplitFeatureInputSession*>(session.get()), nullptr);
    // The split session opens the device twice: read-only for input, then feature-only.
    ASSERT_EQ(device.Opens().size(), 2u);
    EXPECT_TRUE(device.Opens()[0].ReadOnly);
    EXPECT_TRUE(device.Opens()[1].FeatureOnly);
    // WriteOutput is unsupported on the split session, so queries must go through feature reports.
    EXPECT_THROW(session->WriteOutput(ByteVector(17), {}), MouseReceiverQuery::NotSupportedError);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
