/*
 * Tests LogitechHeadsetProtocol framing and LogitechHeadsetAdapter end to end against a
 * SimulatedLogitechHeadset that answers through a SimulatedTransport. Protocol tests compare
 * Encode output with 64-byte frames and check which parameter name a refusal reports. Adapter
 * tests run Detect on a DeviceInventory and then Read or CheckPresence through the transport.
 * Fields changed on the simulated headset decide which replies arrive, so each case builds a fresh
 * transport and headset.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetProtocol.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedLogitechHeadset.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::Padded;
using Testing::SimulatedLogitechHeadset;
using Testing::SimulatedTransport;
namespace H = LogitechHeadsetProtocol;

TEST(LogitechHeadsetProtocol, EncodesOnlyTheListedRequests) {
    // The frame prefix depends on the product id: 51 for 0x0AF7, 50 23 for 0x0B18 and 0x0B21, and
    // 02 for 0x0B1C. The third argument lands in byte 4 and the fourth in byte 9 of the 0x0B18
    // frames.
    EXPECT_EQ(H::Encode(0x0AF7, 0, 0, 0), Padded("51 05 00 00 01 00 03", 64));
    EXPECT_EQ(H::Encode(0x0B18, 1, 2, 0), Padded("50 23 0A 00 02 11 00 05 00 00 01 01 04", 64));
    EXPECT_EQ(H::Encode(0x0B18, 2, 2, 0x0B), Padded("50 23 08 00 02 11 00 03 00 0B 01", 64));
    EXPECT_EQ(H::Encode(0x0AF7, 3, 0, 0), Padded("51 08 00 03 1A 00 03 00 04 0A", 64));
    EXPECT_EQ(H::Encode(0x0B1C, 2, 0, 0), Padded("02 0C 03 00 06 0C", 64));
    EXPECT_EQ(H::Encode(0x0B21, 2, 0, 0), Padded("50 23 0B 00 03 1A 00 03 00 07 0A", 64));
    // Unlike the HID++ test helper, this returns only ParamName, so messages are not pinned here.
    const auto refused = [](auto build) {
        try {
            build();
        } catch (const ArgumentOutOfRangeError& e) {
            return e.ParamName();
        }
        return std::string("built");
    };
    // 0x0B1C accepts only a zero third argument. Query refusals cover a second argument of 3, a
    // third argument that does not fit the second (0 with 1, 1 with 0), a fourth argument of 240,
    // and query 0 on 0x0B1C. Prefix refuses 0x0B21 even though Encode builds 0x0B21 frames.
    EXPECT_EQ(refused([] { H::Encode(0x0B1C, 2, 1, 0); }), "bridge");
    EXPECT_EQ(refused([] { H::Encode(0x0B18, 3, 0, 0); }), "query");
    EXPECT_EQ(refused([] { H::Encode(0x0B18, 1, 0, 0); }), "query");
    EXPECT_EQ(refused([] { H::Encode(0x0B18, 2, 2, 240); }), "query");
    EXPECT_EQ(refused([] { H::Encode(0x0B18, 0, 1, 0); }), "query");
    EXPECT_EQ(refused([] { H::Encode(0x0B1C, 0, 0, 0); }), "query");
    EXPECT_EQ(refused([] { H::Prefix(0x0B21); }), "pid");
}

TEST(LogitechHeadsetProtocol, DecodesCenturionAndFixedReplies) {
    // The second byte gives the length counted from byte 2, and the payload after the five header
    // bytes is returned. A payload of 240, a non-zero third byte, a length running past byte 63 or
    // a 63-byte frame each give nullopt.
    EXPECT_EQ(H::TryCenturion(Padded("51 04 00 00 01 02", 64), 0x0AF7, 0, 0, 0), Bytes("02"));
    EXPECT_EQ(H::TryCenturion(Padded("51 04 00 00 01 F0", 64), 0x0AF7, 0, 0, 0), std::nullopt);  // bridge 240
    EXPECT_EQ(H::TryCenturion(Padded("51 04 01 00 01 02", 64), 0x0AF7, 0, 0, 0), std::nullopt);  // byte after L
    EXPECT_EQ(H::TryCenturion(Padded("51 3F 00 00 01 02", 64), 0x0AF7, 0, 0, 0), std::nullopt);  // runs past 63
    EXPECT_EQ(H::TryCenturion(Padded("51 04 00 00 01 02", 63), 0x0AF7, 0, 0, 0), std::nullopt);
    const auto battery = Padded("50 23 0B 00 02 10 00 06 00 0B 01 4B 00 03", 64);
    // A 0x0B18 reply must echo the same third and fourth arguments as the request; otherwise it is
    // treated as belonging to another query.
    EXPECT_EQ(H::TryCenturion(battery, 0x0B18, 2, 2, 0x0B), Bytes("4B 00 03"));
    EXPECT_EQ(H::TryCenturion(battery, 0x0B18, 2, 3, 0x0B), std::nullopt);  // another bridge
    EXPECT_EQ(H::TryCenturion(battery, 0x0B18, 2, 2, 0x0C), std::nullopt);  // another feature

    using F = H::FixedBattery;
    // Level is read as a byte (0x37 = 55, 0x40 = 64). The 0x0B1C frame is rejected when its third
    // byte is 05 instead of 09, and the 0x0AF7 frame is rejected at 0x65 = 101.
    EXPECT_EQ(H::TryFixedBattery(Padded("02 0C 09 00 06 0C 37 00 01", 64), 0x0B1C), (F{55, ChargingState::Charging}));
    EXPECT_EQ(H::TryFixedBattery(Padded("02 0C 05 00 06 0C 37 00 01", 64), 0x0B1C), std::nullopt);
    EXPECT_EQ(H::TryFixedBattery(Padded("50 23 0B 00 03 10 00 06 00 07 0A 00 40 02", 64), 0x0B21),
              (F{64, ChargingState::Charging}));
    EXPECT_EQ(H::TryFixedBattery(Padded("51 0B 00 03 10 00 06 00 04 0A 65 00 00", 64), 0x0AF7), std::nullopt);
    EXPECT_EQ(H::LegacyCharging(1), ChargingState::Unknown);
}

// Setup mutates the simulated headset before the read; the remaining fields are the expected
// reading.
struct HeadsetCase {
    const char* Name;
    std::uint16_t ProductId;
    std::function<void(SimulatedLogitechHeadset&)> Setup;
    std::optional<int> Percentage;
    ChargingState Charging;
    LinkState Link;
    ReadIssue Issue;
    std::string Summary;
};

// Summaries print the reply level byte in hex while Percentage holds it in decimal, so "50" pairs
// with 80 and "37" with 55. Every failure case yields Asleep, Timeout and no percentage, with a
// summary naming the step that failed. In GProX2WithoutFeature, 0x0AF7 falls back to the dedicated
// query when FeatureIndex is 0, while G522 does not.
TEST(LogitechHeadsetAdapter, ReadsEachFamily) {
    const HeadsetCase cases[] = {
        {"G522Centurion", 0x0B18, [](auto& h) { h.Status = 0x03; }, 80, ChargingState::Full, LinkState::Online,
         ReadIssue::None, "耳机接收器；Centurion 0104，状态 03；回复电量 50，充电 Full"},
        {"GProX2Centurion", 0x0AF7, [](auto& h) { h.Status = 0x01; }, 80, ChargingState::Charging, LinkState::Online,
         ReadIssue::None, "耳机接收器；Centurion 0104，状态 01；回复电量 50，充电 Charging"},
        {"GProX2WithoutFeature", 0x0AF7, [](auto& h) { h.FeatureIndex = 0; h.Status = 2; }, 80, ChargingState::Charging,
         LinkState::Online, ReadIssue::None, "耳机接收器；专用电量查询；回复电量 50，充电 Charging"},
        {"G522WithoutFeature", 0x0B18, [](auto& h) { h.FeatureIndex = 0; }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "耳机接收器；Centurion 耳机未提供可用的 0104"},
        {"NoBridge", 0x0B18, [](auto& h) { h.BridgeIndex.reset(); }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "耳机接收器；Centurion 接收器未返回有效桥索引"},
        {"NoFeatureReply", 0x0B18, [](auto& h) { h.FeatureIndex.reset(); }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "耳机接收器；Centurion 耳机未返回电量 feature 索引"},
        {"LevelAbove100", 0x0B18, [](auto& h) { h.Level = 0x65; }, std::nullopt, ChargingState::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, "耳机接收器；Centurion 0104 未返回有效电量"},
        {"AstroA50", 0x0B1C, [](auto& h) { h.Level = 0x37; h.Status = 1; h.Garbage = "02 0B 01"; }, 55,
         ChargingState::Charging, LinkState::Online, ReadIssue::None, "耳机接收器；专用电量查询；回复电量 37，充电 Charging"},
        {"G325", 0x0B21, [](auto&) {}, 80, ChargingState::NotCharging, LinkState::Online, ReadIssue::None,
         "耳机接收器；专用电量查询；回复电量 50，充电 NotCharging"},
        {"G325Silent", 0x0B21, [](auto& h) { h.Level.reset(); }, std::nullopt, ChargingState::Unknown, LinkState::Asleep,
         ReadIssue::Timeout, "耳机接收器；未收到匹配的耳机电量回复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedLogitechHeadset headset(*transport, "hs", c.ProductId);
        c.Setup(headset);
        LogitechHeadsetAdapter adapter;
        // Detect must turn the single matching collection into exactly one target.
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {SimulatedLogitechHeadset::Collection("hs", c.ProductId)}});
        ASSERT_EQ(targets.size(), 1u);
        const auto reading = adapter.Read(targets[0], transport, {}, {});
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.ProtocolSummary, c.Summary);
        // Detail is filled exactly when an issue is reported.
        EXPECT_EQ(reading.Detail.has_value(), c.Issue != ReadIssue::None);
        // Each read opens the device exactly once, with the same output and input report id.
        const auto opened = headset.Device().Opens();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].RequiredOutputReportId, opened[0].RequiredInputReportId);
    }
}

TEST(LogitechHeadsetAdapter, DetectsOnlyTheExactCollection) {
    LogitechHeadsetAdapter adapter;
    const auto g522 = SimulatedLogitechHeadset::Collection("hs", 0x0B18);
    auto targets = adapter.Detect(DeviceInventory{.Hid = {g522}});
    ASSERT_EQ(targets.size(), 1u);
    // The id is "logitech-headset:" followed by the collection path, and the source label differs
    // by product id.
    EXPECT_EQ(targets[0].Device.Id, "logitech-headset:hs");
    EXPECT_EQ(targets[0].Device.Name, "Logitech G522 LIGHTSPEED");
    EXPECT_EQ(targets[0].Device.SourceLabel, "罗技无线接收器");
    EXPECT_EQ(targets[0].Device.Kind, DeviceKind::Headset);
    EXPECT_EQ(adapter.Detect(DeviceInventory{.Hid = {SimulatedLogitechHeadset::Collection("a", 0x0B1C)}})[0].Device.SourceLabel,
              "ASTRO 底座");

    // Matches requires each product's own usage page, so 0x0B1C on 0xFFA0 and 0x0B21 on 0xFF32 are
    // both rejected.
    auto astroOnWrongPage = SimulatedLogitechHeadset::Collection("a", 0x0B1C);
    astroOnWrongPage.UsagePage = 0xFFA0;
    EXPECT_FALSE(LogitechHeadsetAdapter::Matches(astroOnWrongPage));
    auto g325OnAstroPage = SimulatedLogitechHeadset::Collection("a", 0x0B21);
    g325OnAstroPage.UsagePage = 0xFF32;
    EXPECT_FALSE(LogitechHeadsetAdapter::Matches(g325OnAstroPage));
    auto second = g522;
    second.Path = "hs#other";
    // Two matching collections with different paths produce no target at all instead of choosing
    // one.
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {g522, second}}).empty());

    auto transport = std::make_shared<SimulatedTransport>();
    auto changed = targets[0];
    auto endpoint = g522;
    endpoint.InterfaceNumber = 2;
    // A target whose endpoint no longer matches the control collection fails with IoError before
    // any path is opened.
    changed.Endpoint = endpoint;
    const auto reading = adapter.Read(changed, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "罗技耳机控制集合不匹配");
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST(LogitechHeadsetAdapter, PresenceFollowsTheRead) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedLogitechHeadset headset(*transport, "hs", 0x0B21);
    LogitechHeadsetAdapter adapter;
    const auto target = adapter.Detect(DeviceInventory{.Hid = {SimulatedLogitechHeadset::Collection("hs", 0x0B21)}})[0];
    // CheckPresence follows a fresh read: when the headset answers, the update is Online with
    // battery 80 and no slot. Once Level is cleared, the update turns Asleep with Timeout and
    // carries no battery.
    auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    EXPECT_EQ(update->Battery->Percentage, 80);
    EXPECT_EQ(update->Slot, std::nullopt);
    headset.Level.reset();
    update = adapter.CheckPresence(target, transport, {});
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::Timeout);
    EXPECT_FALSE(update->Battery);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
