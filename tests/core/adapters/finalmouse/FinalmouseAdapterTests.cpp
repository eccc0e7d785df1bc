/*
 * Exercises FinalmouseAdapter against a SimulatedUlx receiver whose answers to the link,
 * percentage, voltage and charging queries are scripted per case. A read asks the link first and
 * stops there when it is down or silent. Otherwise it asks the percentage and the charging state,
 * and asks the voltage only when the percentage is missing or out of range; each read opens one
 * copy with output report 4 and input report 5. Other tests cover catalogue versus generic
 * detection, how unreadable receivers are still listed, how the SafetyGateStore blocks a generic
 * receiver only until a well-formed reply has confirmed its path, and the link-only presence
 * probe.
 */
#include <gtest/gtest.h>

#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::ExpectedReading;
using Testing::SimulatedTransport;
using Testing::SimulatedUlx;
using Testing::UlxCollection;
using C = ChargingState;

// Detects on an inventory of just these collections and expects one target; with none it returns a
// default DeviceTarget, so the checks that follow fail instead of indexing an empty vector.
DeviceTarget OnlyTarget(const FinalmouseAdapter& adapter, std::vector<HidInterface> collections) {
    auto targets = adapter.Detect(DeviceInventory{.Hid = std::move(collections)});
    EXPECT_EQ(targets.size(), 1u);
    return targets.empty() ? DeviceTarget{} : targets[0];
}

// Every frame the adapter wrote is one of the four ULX queries.
void ExpectOnlyQueries(const Testing::SimulatedHidDevice& device) {
    // A frame counts as known once it equals the encoding of any query in kQueries; frames are
    // compared whole, so extra or missing bytes make it unknown.
    for (const auto& frame : device.Written()) {
        bool known = false;
        for (auto query : FinalmouseProtocol::kQueries) {
            const auto encoded = FinalmouseProtocol::Encode(query);
            known = known || frame == ByteVector(encoded.begin(), encoded.end());
        }
        EXPECT_TRUE(known) << Testing::Hex(frame);
    }
}

// Writes counts the queries: 1 when the link is down or silent, 3 for link, percentage and
// charging, and 4 when the voltage is asked too.
TEST(FinalmouseAdapter, Reads) {
    struct Case {
        const char* Name;
        SimulatedUlx::State State;
        ExpectedReading Expected;
        std::size_t Writes;
    };
    // VoltageAfterOutOfRangePercentage answers a percentage of 0x65 (101), so the voltage is asked
    // and 3800 becomes an estimated 36. A 0xFFFF voltage gives InvalidResponse while the charging
    // answer still counts. A silent or unknown charging answer keeps the percentage, with charging
    // Unknown and no issue. "Nothing" still expects Online, so the default state answers the link
    // query.
    const Case cases[] = {
        {"Percentage", {.Percentage = 80, .Charging = 1}, {80, false, C::Charging, LinkState::Online}, 3},
        {"NotLinked", {.Link = 0, .Percentage = 80}, {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None,
                                                     "无线链路未连接，接收器无法区分休眠和关机"}, 1},
        {"LinkSilent", {.Link = std::nullopt}, {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
                                                "链路状态查询超时，设备可能正在休眠"}, 1},
        {"VoltageAfterOutOfRangePercentage", {.Percentage = 0x65, .Voltage = 3800, .Charging = 0},
         {36, true, C::NotCharging, LinkState::Online}, 4},
        {"VoltageWhenPercentageSilent", {.Voltage = 3800, .Charging = 0}, {36, true, C::NotCharging, LinkState::Online}, 4},
        {"BadVoltage", {.Voltage = 0xFFFF, .Charging = 0},
         {{}, false, C::NotCharging, LinkState::Online, ReadIssue::InvalidResponse, "百分比或电压超出有效范围"}, 4},
        {"Nothing", {}, {{}, false, C::Unknown, LinkState::Online, ReadIssue::Timeout, "百分比和电压均未收到有效回复"}, 4},
        {"ChargingSilent", {.Percentage = 50}, {50, false, C::Unknown, LinkState::Online, ReadIssue::None,
                                                "充电状态查询超时"}, 3},
        {"ChargingUnknownByte", {.Percentage = 50, .Charging = 7},
         {50, false, C::Unknown, LinkState::Online, ReadIssue::None, "充电状态字节未知"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        auto& device = transport->AddHid(UlxCollection("r1", "p1"));
        SimulatedUlx::Answer(device, c.State);
        FinalmouseAdapter adapter;
        // The target comes from a fresh collection with the same receiver and path, so detection
        // depends only on those values.
        const auto target = OnlyTarget(adapter, {UlxCollection("r1", "p1")});
        Testing::ExpectReading(adapter.Read(target, transport, {}, {}), c.Expected);
        EXPECT_EQ(device.Written().size(), c.Writes);
        ExpectOnlyQueries(device);
        // One open per read, requiring output report 4 and input report 5.
        ASSERT_EQ(device.Opens().size(), 1u);
        EXPECT_EQ(device.Opens()[0].RequiredOutputReportId, 4);
        EXPECT_EQ(device.Opens()[0].RequiredInputReportId, 5);
    }
}

TEST(FinalmouseAdapter, DetectsCatalogAndGenericReceivers) {
    FinalmouseAdapter adapter;
    // The catalogue receiver's id is built from its receiver id.
    const auto catalog = OnlyTarget(adapter, {UlxCollection("r1", "p1")});
    EXPECT_EQ(catalog.Device.Id, "ulx:r1");
    EXPECT_EQ(catalog.Device.Name, "Finalmouse UltralightX");
    EXPECT_EQ(catalog.Device.Source, AdaptationSource::Catalog);
    EXPECT_EQ(catalog.Device.SourceLabel, "Finalmouse 接收器");
    // With 0x0200 as the third argument, the receiver is detected as Generic under the generic
    // name.
    const auto generic = OnlyTarget(adapter, {UlxCollection("r2", "p2", 0x0200)});
    EXPECT_EQ(generic.Device.Name, "Finalmouse ULX");
    EXPECT_EQ(generic.Device.Source, AdaptationSource::Generic);

    // With FirmwareVersion 0x0303 and report ids 03 and 05 declared, QueryEndpoint requires output
    // report 5 instead of 4.
    auto layout = UlxCollection("r3", "p3");
    layout.FirmwareVersion = 0x0303;
    layout.InputReportIds = "03,05";
    layout.OutputReportIds = "03,05";
    EXPECT_EQ(FinalmouseAdapter::QueryEndpoint(layout).RequiredOutputReportId, 5);
}

TEST(FinalmouseAdapter, ListsUnreadableCatalogReceivers) {
    auto gate = std::make_shared<SafetyGateStore>();
    FinalmouseAdapter adapter(gate);
    auto transport = std::make_shared<SimulatedTransport>();
    // Two vendor collections: listed for the catalog receiver, reads fail with the reason.
    const auto twice = OnlyTarget(adapter, {UlxCollection("r1", "p1"), UlxCollection("r1", "p2")});
    auto reading = adapter.Read(twice, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "有多个匹配的 ULX 厂商集合");
    // The same ambiguity on a generic receiver is not detected at all.
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {UlxCollection("r2", "p3", 0x0200),
                                                       UlxCollection("r2", "p4", 0x0200)}})
                    .empty());
    const auto rejections = gate->RecentRejections();
    // Two rejections are recorded by this point; only the first one's gate and reason are pinned.
    ASSERT_EQ(rejections.size(), 2u);
    EXPECT_EQ(rejections[0].Gate, 1);
    EXPECT_EQ(rejections[0].Reason, "同一接收器存在多个匹配的 ULX 厂商集合");

    // No vendor collection: listed on the collection that carries an error.
    auto keyboard = UlxCollection("r3", "p5");
    keyboard.UsagePage = 0x0001;
    auto broken = UlxCollection("r3", "p6");
    broken.UsagePage = 0x000C;
    broken.MetadataIssue = ReadIssue::AccessDenied;
    broken.MetadataError = "拒绝访问";
    // With no vendor collection, the target is listed on the collection carrying a metadata error,
    // and the read reports that error's issue and text.
    const auto listed = OnlyTarget(adapter, {keyboard, broken});
    reading = adapter.Read(listed, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::AccessDenied);
    EXPECT_EQ(reading.Detail, "拒绝访问");
    // With no such collection, the read fails with the not-found detail; no read in this test
    // opened a path.
    reading = adapter.Read(OnlyTarget(adapter, {keyboard}), transport, {}, {});
    EXPECT_EQ(reading.Detail, "未找到 FF00:0001、输入和输出均为 64 字节的 HID 集合");
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST(FinalmouseAdapter, BlocksOnlyUnconfirmedGenericReceivers) {
    auto gate = std::make_shared<SafetyGateStore>();
    FinalmouseAdapter adapter(gate);
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(UlxCollection("r1", "p1", 0x0200));
    const auto target = OnlyTarget(adapter, {UlxCollection("r1", "p1", 0x0200)});

    // First a well-formed reply: the path is confirmed and never blocked afterwards.
    device.Times(1).OnOutput("04 02 A4", {"05 03 24 01 01"});
    device.OnOutput("04 02 A4", {"05 09 99"});
    adapter.Read(target, transport, {}, {});
    // The first read confirmed the path, so this malformed reply is reported as InvalidResponse
    // but blocks nothing.
    auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::InvalidResponse);
    EXPECT_EQ(reading.Detail, "链路状态回复格式不符合 ULX 协议");
    EXPECT_EQ(gate->BlockedCount(), 0);

    // ResetCache drops the confirmation, so the next malformed reply blocks the path: detection
    // then skips it, Read returns the gate detail, and CheckPresence returns no update.
    adapter.ResetCache();
    adapter.Read(target, transport, {}, {});
    EXPECT_EQ(gate->BlockedCount(), 1);
    EXPECT_EQ(gate->RecentRejections().back().Reason, "ULX 链路状态查询回复格式不符合协议");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {UlxCollection("r1", "p1", 0x0200)}}).empty());
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "安全门已拦截：ULX 链路状态查询回复格式不符合协议");
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);

    // The catalogued receiver is never blocked.
    auto& catalog = transport->AddHid(UlxCollection("r2", "p2"));
    catalog.OnOutput("04 02 A4", {"05 09 99"});
    adapter.Read(OnlyTarget(adapter, {UlxCollection("r2", "p2")}), transport, {}, {});
    EXPECT_EQ(gate->BlockedCount(), 1);
}

TEST(FinalmouseAdapter, ProbesTheLinkOnly) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(UlxCollection("r1", "p1"));
    SimulatedUlx::Answer(device, {.Link = 1, .Percentage = 90});
    FinalmouseAdapter adapter;
    const auto target = OnlyTarget(adapter, {UlxCollection("r1", "p1")});
    // The probe writes only the link query and returns no battery.
    const auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    EXPECT_EQ(update->Battery, std::nullopt);
    EXPECT_EQ(update->DeviceId, "ulx:r1");
    EXPECT_EQ(device.Written().size(), 1u);
    // The path is looked up as "P1" though the collection's is "p1", so the confirmation does not
    // depend on letter case.
    EXPECT_TRUE(adapter.IsConfirmed("P1"));

    auto& silent = transport->AddHid(UlxCollection("r2", "p2"));
    // A silent link still yields an update, Asleep with Timeout.
    SimulatedUlx::Answer(silent, {.Link = std::nullopt});
    const auto asleep = adapter.CheckPresence(OnlyTarget(adapter, {UlxCollection("r2", "p2")}), transport, {});
    ASSERT_TRUE(asleep);
    EXPECT_EQ(asleep->Link, LinkState::Asleep);
    EXPECT_EQ(asleep->Issue, ReadIssue::Timeout);
}

TEST(FinalmouseAdapter, EightUnrelatedReportsEndTheQuery) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(UlxCollection("r1", "p1"));
    // Eight frames with a non-matching third byte are queued ahead of the valid reply, which comes
    // ninth.
    device.OnOutput("04 02", {"05 03 7F 01 00", "05 03 7F 01 00", "05 03 7F 01 00", "05 03 7F 01 00",
                              "05 03 7F 01 00", "05 03 7F 01 00", "05 03 7F 01 00", "05 03 7F 01 00",
                              "05 03 24 01 01"});
    std::stop_source caller;
    FinalmouseAdapter adapter;
    const auto session = transport->OpenHid(FinalmouseAdapter::QueryEndpoint(UlxCollection("r1", "p1")), {});
    // Query gives up after eight unrelated reports: there is no payload, yet Received records that
    // reports did arrive. The token comes from a stop source that is never stopped.
    const auto result = FinalmouseAdapter::Query(*session, UlxQuery::Link, {}, caller.get_token());
    EXPECT_EQ(result.Payload, std::nullopt);
    EXPECT_TRUE(result.Received);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
