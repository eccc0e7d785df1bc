/*
 * Tests the shared adapter pattern through a small Acme receiver adapter on a simulated HID
 * transport. Detection builds the device identity and receiver endpoint from a table. Reads turn
 * each scripted device behaviour into a link state, issue, percentage and detail, and a safety
 * gate or the read-only whitelist stops a request before it reaches the transport. An AcmeBench
 * bundles the gate, transport, collection, adapter and a registry over that one adapter; a test
 * scripts the device through Device() and then calls Detected() or Read(). Further tests cover a
 * heartbeat done as a full read and the choice of one collection per receiver.
 */
#include <gtest/gtest.h>

#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::AcmeAdapter;
using Testing::Padded;
using Testing::SimulatedHidDevice;
using Testing::SimulatedTransport;

// Only the Hid list is filled, which is all that Detect needs in these tests.
DeviceInventory Inventory(std::vector<HidInterface> hid) { return DeviceInventory{.Hid = std::move(hid)}; }

// One Acme receiver on a simulated transport, read through a registry.
struct AcmeBench {
    // Shared with the adapter, so a test can block the collection after detection and see later
    // reads refused.
    std::shared_ptr<SafetyGateStore> Gate = std::make_shared<SafetyGateStore>();
    std::shared_ptr<SimulatedTransport> Transport = std::make_shared<SimulatedTransport>();
    // Device() registers whatever this holds at the time of the call, so a test that swaps the
    // collection must do it before calling Device().
    HidInterface Collection = AcmeAdapter::Collection("rx", "acme#1");
    // The adapter is built from Gate when the bench is made, so a test that replaces Gate must
    // also rebuild the adapter and the registry.
    std::shared_ptr<AcmeAdapter> Adapter = std::make_shared<AcmeAdapter>(Gate, 200);
    AdapterRegistry Registry{{Adapter}};

    // Adds the collection to the simulated transport and returns the device, so the test can
    // script its answers.
    SimulatedHidDevice& Device() { return Transport->AddHid(Collection); }
    DetectedDevice Detected() {
        // Runs detection over this one collection. Using .at(0) makes a failed detection throw
        // instead of reading past the end.
        auto detected = Registry.Detect(Inventory({Collection}));
        EXPECT_EQ(detected.size(), 1u);
        return detected.at(0);
    }
    // Detects again on every call, then reads with default trace and stop arguments.
    BatteryReading Read() { return Registry.Read(Detected(), Transport, {}, {}); }
};

TEST(AdapterPattern, DetectNamesTheDeviceFromItsTable) {
    AcmeBench bench;
    const auto target = bench.Detected().Target;
    EXPECT_EQ(target.Device, (DeviceIdentity{.Id = "acme:rx", .Name = "Acme Air", .Kind = DeviceKind::Mouse,
                                             .Source = AdaptationSource::Catalog,
                                             .Verification = VerificationTier::DocsOnly,
                                             .Connection = DeviceConnection::Receiver}));
    // The endpoint is the receiver endpoint made from the bench collection itself.
    EXPECT_EQ(target.Endpoint, ReceiverEndpoint(bench.Collection));
    EXPECT_EQ(target.Slot, "0");

    // A catalogued pair takes its row's tier.
    const auto sony = HidInterface{.ReceiverId = "s", .VendorId = 0x054C, .ProductId = 0x0E53};
    // CatalogIdentity looks up the vendor and product pair. This pair's row is marked hardware
    // verified, while the Acme table entry above is only docs-only.
    EXPECT_EQ(AdapterPattern::CatalogIdentity("inzone-h9:", sony, "Sony", DeviceKind::Headset).Verification,
              VerificationTier::HardwareVerified);
}

TEST(AdapterPattern, ReadsEachDeviceBehaviour) {
    struct Case {
        const char* Name;
        std::function<void(SimulatedHidDevice&)> Behave;
        LinkState Link;
        ReadIssue Issue;
        std::optional<int> Percentage;
        std::optional<std::string> Detail;
    };
    // Each case scripts the answer to the 51 01 request. For example, 51 01 40 00 gives 64 because
    // 0x40 is 64. The second case ignores a 20 frame and a 51 02 frame before 51 01 0A 01, which
    // gives 10. FF means asleep. 0x65 is 101, which is out of range and so an InvalidResponse.
    // With no answer at all the read times out, and the link is treated as Asleep.
    const Case cases[] = {
        {"answers", [](auto& d) { d.OnOutput("51 01", {"51 01 40 00"}); }, LinkState::Online, ReadIssue::None, 64,
         std::nullopt},
        {"answers after other traffic", [](auto& d) { d.OnOutput("51 01", {"20 01", "51 02 10", "51 01 0A 01"}); },
         LinkState::Online, ReadIssue::None, 10, std::nullopt},
        {"asleep", [](auto& d) { d.OnOutput("51 01", {"51 01 FF"}); }, LinkState::Asleep, ReadIssue::None,
         std::nullopt, "Acme 鼠标休眠中"},
        {"malformed", [](auto& d) { d.OnOutput("51 01", {"51 01 65"}); }, LinkState::Unknown,
         ReadIssue::InvalidResponse, std::nullopt, "Acme 百分比超出范围"},
        {"silent", [](auto&) {}, LinkState::Asleep, ReadIssue::Timeout, std::nullopt,
         "Acme 接收器查询超时，设备可能正在休眠或已关机"},
        {"refuses the open", [](auto& d) { d.FailOpen(ReadIssue::AccessDenied, "拒绝访问"); }, LinkState::Unknown,
         ReadIssue::AccessDenied, std::nullopt, "拒绝访问"},
        {"input closed", [](auto& d) { d.CloseInput(); }, LinkState::Offline, ReadIssue::Disconnected, std::nullopt,
         "HID 输入通道已关闭"},
        {"unplugged mid-read", [](auto& d) { d.VanishAfter(1); }, LinkState::Offline, ReadIssue::Disconnected,
         std::nullopt, "设备已断开"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh bench for each case keeps one case's scripting, transport log and gate state out
        // of the next case.
        AcmeBench bench;
        c.Behave(bench.Device());
        const auto reading = bench.Read();
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Detail, c.Detail);
    }
}

TEST(AdapterPattern, OpensACopyThatNamesItsReportIds) {
    AcmeBench bench;
    auto& device = bench.Device();
    device.OnOutput("51 01", {"51 01 40 01"});
    // A last byte of 01 marks the device as charging.
    EXPECT_EQ(bench.Read().Charging, ChargingState::Charging);
    // The device records what the adapter opened. That is a copy of the collection with both
    // required report ids set to 0x51, the first byte of the request.
    ASSERT_EQ(device.Opens().size(), 1u);
    auto expected = bench.Collection;
    expected.RequiredOutputReportId = 0x51;
    expected.RequiredInputReportId = 0x51;
    EXPECT_EQ(device.Opens()[0], expected);
    // Exactly one write is made: the 51 01 request padded to 20 bytes.
    EXPECT_EQ(device.Written(), std::vector<Testing::ByteVector>{Padded("51 01", 20)});
}

TEST(AdapterPattern, ABlockedCollectionIsNeverWrittenTo) {
    AcmeBench bench;
    bench.Device().OnOutput("51 01", {"51 01 40"});
    // The device is detected before the block, because once the collection is blocked detection
    // drops it, as the last check below shows.
    const auto detected = bench.Detected();
    bench.Gate->Block(bench.Collection, "首个应答格式错误");

    // Reading the earlier detection fails as an IoError whose detail carries the block reason. The
    // empty transport log shows nothing reached the device, and the presence check also returns
    // nothing.
    const auto reading = bench.Registry.Read(detected, bench.Transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "安全门已拦截：首个应答格式错误");
    EXPECT_EQ(bench.Registry.CheckPresence(detected, bench.Transport, {}), std::nullopt);
    EXPECT_TRUE(bench.Transport->Log().empty());
    EXPECT_TRUE(bench.Registry.Detect(Inventory({bench.Collection})).empty());
}

TEST(AdapterPattern, ARequestTheWhitelistRefusesIsNeverWritten) {
    AcmeBench bench;
    // This collection's product id makes the adapter build a request that the read-only whitelist
    // refuses. The read ends as an IoError with an Unknown link, and the transport log stays
    // empty.
    bench.Collection = AcmeAdapter::Collection("rx", "acme#2", 0x1002);
    bench.Device().OnOutput("51", {"51 01 40"});
    const auto reading = bench.Read();
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Link, LinkState::Unknown);
    EXPECT_EQ(reading.Detail, "报文未通过只读白名单");
    EXPECT_TRUE(bench.Transport->Log().empty());
}

TEST(AdapterPattern, AnAmbiguousReceiverIsRefusedEvenWhenTheHandlerThrows) {
    std::vector<std::string> log;
    AcmeBench bench;
    // A gate with a log sink replaces the bench's gate, so the adapter and registry below are
    // rebuilt to use it.
    bench.Gate = std::make_shared<SafetyGateStore>([&](std::string_view line) { log.emplace_back(line); });
    // The rejection handler throws on purpose. Detection must still finish, and the handler's
    // fault has to show up in the gate's log.
    bench.Gate->AddRejectedHandler([](const SafetyGateRejection&) { throw std::runtime_error("handler fault"); });
    bench.Adapter = std::make_shared<AcmeAdapter>(bench.Gate);
    AdapterRegistry registry({bench.Adapter});

    // RX differs from rx only in case, so it names the same receiver as the bench collection and
    // makes that receiver ambiguous. The receiver is refused, and only other is detected.
    const auto second = AcmeAdapter::Collection("RX", "acme#2");
    const auto other = AcmeAdapter::Collection("other", "acme#3");
    std::vector<DetectedDevice> detected;
    EXPECT_NO_THROW(detected = registry.Detect(Inventory({bench.Collection, second, other})));
    ASSERT_EQ(detected.size(), 1u);
    EXPECT_EQ(detected[0].Target.Endpoint, ReceiverEndpoint(other));
    ASSERT_EQ(bench.Gate->RecentRejections().size(), 1u);
    EXPECT_EQ(bench.Gate->RecentRejections()[0].Gate, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("handler fault"), std::string::npos);
}

TEST(AdapterPattern, AHeartbeatIsAFullRead) {
    AcmeBench bench;
    // Times(1) limits the first scripted answer to a single use. The first presence check
    // therefore sees 64 percent and the second sees the asleep answer.
    bench.Device().Times(1).OnOutput("51 01", {"51 01 40"}).OnOutput("51 01", {"51 01 FF"});
    const auto detected = bench.Detected();

    // For this adapter a presence check is a full read, and it carries the battery reading inside
    // the update.
    const auto online = bench.Registry.CheckPresence(detected, bench.Transport, {});
    ASSERT_TRUE(online.has_value());
    EXPECT_EQ(online->ReceiverId, "rx");
    EXPECT_EQ(online->DeviceId, "acme:rx");
    EXPECT_EQ(online->Link, LinkState::Online);
    ASSERT_TRUE(online->Battery.has_value());
    EXPECT_EQ(online->Battery->Percentage, 64);

    const auto asleep = bench.Registry.CheckPresence(detected, bench.Transport, {});
    ASSERT_TRUE(asleep.has_value());
    EXPECT_EQ(asleep->Link, LinkState::Asleep);
    // An asleep device reports no battery.
    EXPECT_EQ(asleep->Battery, std::nullopt);
}

TEST(AdapterPattern, ChoosesOneCollectionPerReceiver) {
    auto collection = [](std::string receiver, std::string path, std::optional<std::uint8_t> interfaceNumber,
                         std::uint16_t usage) {
        return HidInterface{.ReceiverId = std::move(receiver), .Path = std::move(path), .Usage = usage,
                            .InterfaceNumber = interfaceNumber};
    };
    // Receivers a and A group together because case is ignored, which gives four members. The b
    // collection forms the second group.
    const std::vector<HidInterface> all{collection("a", "1", std::nullopt, 2), collection("b", "2", 1, 2),
                                        collection("A", "3", 4, 2), collection("a", "4", 3, 1),
                                        collection("a", "5", 3, 1)};
    const auto groups = AdapterPattern::GroupByReceiver(all);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 4u);
    EXPECT_EQ(groups[1][0].Path, "2");

    // Usage 1 first, then the lower interface number; ties keep inventory order.
    auto usageOneFirst = [](const HidInterface& c) { return c.Usage == 1 ? 0 : 1; };
    // Only paths 4 and 5 have usage 1, and both have interface 3, so the tie keeps inventory order
    // and path 4 wins.
    EXPECT_EQ(AdapterPattern::Preferred(groups[0], usageOneFirst).Path, "4");
    // An absent interface number counts as 99.
    EXPECT_EQ(AdapterPattern::Preferred(groups[0], [](const HidInterface&) { return 0; }).Path, "4");
    const std::vector<HidInterface> noNumbers{collection("a", "x", std::nullopt, 1), collection("a", "y", 98, 1)};
    // Absent counts as 99, so interface 98 ranks lower and path y is chosen.
    EXPECT_EQ(AdapterPattern::Preferred(noNumbers, [](const HidInterface&) { return 0; }).Path, "y");
}

}  // namespace
}  // namespace Tovra::Core::Adapters
