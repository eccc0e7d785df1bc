/*
 * Tests two adapters that never write to the device. PassiveMouseAdapter opens a mouse input
 * collection read-only and waits up to its window for a report it can decode. It remembers recent
 * frames for each receiver path, and ListenPush delivers every decoded report. RapooVt9Adapter
 * opens one feature report and reads it. Detect must run first, because Read takes the target it
 * returns; Detect also forgets the frames of receivers that have gone.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedTransport.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::SimulatedTransport;

// Input-only collection with report id 03, input length 5 and interface 2; it has no output or
// feature report, so nothing can be written to it.
HidInterface DeluxCollection(std::string receiver = "rx-1", std::string path = "\\\\?\\hid#delux") {
    return HidInterface{.ReceiverId = std::move(receiver), .Path = std::move(path), .VendorId = 0x1D57,
                        .ProductId = 0xFA60, .UsagePage = 0x000A, .Usage = 0x0000, .InputLength = 5,
                        .OutputLength = 0, .FeatureLength = 0, .InterfaceNumber = 2, .InputReportIds = "03"};
}

// Feature-only collection with a 10-byte feature report; having no input report, it is refused by
// the passive adapter.
HidInterface Vt9Collection(std::string receiver = "rx-9", std::string path = "vt9") {
    return HidInterface{.ReceiverId = std::move(receiver), .Path = std::move(path), .VendorId = 0x24AE,
                        .ProductId = 0x1205, .UsagePage = 0xFF0B, .Usage = 0x0104, .InputLength = 0,
                        .OutputLength = 0, .FeatureLength = 10};
}

// Any warning marks the scan as incomplete, which stops Detect from forgetting receivers.
DeviceInventory Inventory(std::vector<HidInterface> hid, std::vector<std::string> warnings = {}) {
    return DeviceInventory{.Hid = std::move(hid), .Warnings = std::move(warnings)};
}

struct PassiveFixture : ::testing::Test {
    std::shared_ptr<SimulatedTransport> transport = std::make_shared<SimulatedTransport>();
    // Long enough never to end before a report that is on its way, however loaded the machine.
    PassiveMouseAdapter adapter{5s};
    // The target is detected when the fixture is built, but the transport holds no collection
    // until a test adds one.
    DeviceTarget target = adapter.Detect(Inventory({DeluxCollection()})).at(0);
};

TEST_F(PassiveFixture, ReadsTheFirstReportThatDecodesAndNamesTheModelItCarries) {
    auto& mouse = transport->AddHid(DeluxCollection());
    // The delays let the first report arrive first. It does not decode, so the read keeps waiting;
    // RecentFrames later shows it kept with everything but its report id zeroed.
    mouse.Push("03 01 02 03 04", 5ms);  // not a status report: remembered, skipped
    mouse.Push("03 55 40 01 4B", 10ms);
    std::vector<Testing::ByteVector> traced;
    const auto reading = adapter.Read(target, transport, [&](FrameDirection, std::span<const std::uint8_t> f) {
        traced.emplace_back(f.begin(), f.end());
    }, {});
    // The last byte 0x4B is 75, which is the percentage.
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Percentage, 75);
    EXPECT_EQ(reading.Charging, ChargingState::NotCharging);
    EXPECT_EQ(reading.Device.Name, "ATTACK SHARK X11");
    EXPECT_EQ(reading.Device.Id, "passive-mouse:rx-1");
    EXPECT_EQ(traced.size(), 2u);
    // One read-only open for input report 0x03 and no writes: the adapter only listens.
    ASSERT_EQ(mouse.Opens().size(), 1u);
    EXPECT_TRUE(mouse.Opens()[0].ReadOnly);
    EXPECT_EQ(mouse.Opens()[0].RequiredInputReportId, 0x03);
    EXPECT_TRUE(mouse.Written().empty());
    // The path is looked up in upper case here, so frame history is matched regardless of case.
    EXPECT_EQ(adapter.RecentFrames("\\\\?\\HID#DELUX"),
              (std::vector<PassiveMouseFrame>{{"0300000000", false}, {"035540014B", true}}));
}

TEST_F(PassiveFixture, SilentMouseGivesTheWaitingReadingNotATimeout) {
    transport->AddHid(DeluxCollection());
    // With a 60 ms window and no report, silence yields an Asleep reading with the waiting detail,
    // not a timeout issue.
    PassiveMouseAdapter brief(60ms);
    const auto reading = brief.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Link, LinkState::Asleep);
    EXPECT_EQ(reading.Issue, ReadIssue::None);
    EXPECT_EQ(reading.Detail, "等待鼠标上报电量");
    EXPECT_EQ(reading.Percentage, std::nullopt);

    // A zero window returns the same waiting reading without opening, so the open count stays at
    // the one from the 60 ms read.
    PassiveMouseAdapter deaf(0ms);
    EXPECT_EQ(deaf.Read(target, transport, {}, {}).Detail, "等待鼠标上报电量");
    EXPECT_EQ(transport->OpenedPaths().size(), 1u);  // the zero window opened nothing
}

TEST_F(PassiveFixture, CancellationDuringTheWindowIsNotAWaitingReading) {
    transport->AddHid(DeluxCollection());
    PassiveMouseAdapter patient(5s);
    std::stop_source stop;
    // The stop comes 30 ms into a 5 s window; Read must throw instead of turning the cut-short
    // wait into a waiting reading.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    EXPECT_THROW(patient.Read(target, transport, {}, stop.get_token()), OperationCanceledError);
}

TEST_F(PassiveFixture, RefusesOtherCollectionsAndNeverProbes) {
    auto wrong = target;
    // Swapping in the feature collection makes Read fail with IoError before opening anything.
    wrong.Endpoint = Vt9Collection();
    const auto reading = adapter.Read(wrong, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "未匹配鼠标电量输入集合");
    // No presence probe is made: CheckPresence gives nullopt and presence is reported through the
    // push listener.
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);
    EXPECT_EQ(adapter.PresenceKind(), PresenceProbeKind::PushListener);
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST_F(PassiveFixture, KeepsTheLastTwelveFramesAndForgetsVanishedReceiversAfterACompleteScan) {
    auto& mouse = transport->AddHid(DeluxCollection());
    // Thirteen reports whose last byte counts 0x01 to 0x0D, one per Read; history holds 12, so the
    // first is dropped and the front is 0x02.
    for (int i = 1; i <= 13; ++i) mouse.Push("03 55 40 01 " + Hex2(static_cast<unsigned>(i)));
    for (int i = 0; i < 13; ++i) adapter.Read(target, transport, {}, {});
    const auto frames = adapter.RecentFrames(DeluxCollection().Path);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(frames.front().Hex, "0355400102");
    EXPECT_EQ(frames.back().Hex, "035540010D");

    // An incomplete scan, and a complete scan listing the receiver under an upper-case path, both
    // keep the history; only a complete scan without it clears it.
    adapter.Detect(Inventory({}, {"扫描不完整"}));
    EXPECT_EQ(adapter.RecentFrames(DeluxCollection().Path).size(), 12u);
    adapter.Detect(Inventory({DeluxCollection("rx-1", "\\\\?\\HID#DELUX")}));
    EXPECT_EQ(adapter.RecentFrames(DeluxCollection().Path).size(), 12u);
    adapter.Detect(Inventory({}));
    EXPECT_TRUE(adapter.RecentFrames(DeluxCollection().Path).empty());
}

TEST_F(PassiveFixture, ListenerPushesEveryDecodedReportBetweenPolls) {
    auto& mouse = transport->AddHid(DeluxCollection());
    std::mutex mutex;
    std::vector<PresenceUpdate> updates;
    std::stop_source stop;
    std::jthread listener([&] {
        // The callback runs on the listener thread while the test polls, so both sides take the
        // mutex.
        adapter.ListenPush(target, transport, [&](const PresenceUpdate& u) {
            std::lock_guard lock(mutex);
            updates.push_back(u);
        }, stop.get_token());
    });
    mouse.Push("03 55 40 01 4B");
    // Byte 0x41 instead of 0x40 does not decode: no update, but it is still kept as an invalid
    // frame.
    mouse.Push("03 55 41 01 4B");  // foreign: no callback
    mouse.Push("03 4E 40 02 00");
    mouse.Push("03 4E 40 02 00");  // repeats are delivered too
    // Poll for up to 1000 × 5 ms = 5 s for the three expected updates.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (updates.size() == 3) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Closing the input ends ListenPush without a stop request; without this, join would block.
    mouse.CloseInput();  // the receiver goes away: the listener ends on its own
    listener.join();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].ReceiverId, "rx-1");
    EXPECT_EQ(updates[0].DeviceId, "passive-mouse:rx-1");
    EXPECT_EQ(updates[0].Link, LinkState::Online);
    EXPECT_EQ(updates[0].Slot, std::nullopt);
    ASSERT_TRUE(updates[0].Battery);
    EXPECT_EQ(updates[0].Battery->Percentage, 75);
    EXPECT_EQ(updates[1].Battery->Device.Name, "ATTACK SHARK X3 Max");
    EXPECT_EQ(updates[1].Battery->Charging, ChargingState::Charging);
    // All four pushed reports were recorded, with the undecodable one at index 1.
    EXPECT_EQ(adapter.RecentFrames(DeluxCollection().Path).size(), 4u);
    EXPECT_FALSE(adapter.RecentFrames(DeluxCollection().Path)[1].Valid);
    EXPECT_TRUE(mouse.Written().empty());
}

TEST_F(PassiveFixture, ListenerStopsWhenAskedAndPassesTransportFailuresOn) {
    transport->AddHid(DeluxCollection());
    std::stop_source stop;
    bool cancelled = false;
    std::jthread listener([&] {
        try {
            adapter.ListenPush(target, transport, {}, stop.get_token());
        } catch (const OperationCanceledError&) {
            cancelled = true;
        }
    });
    // A stop request while listening makes ListenPush throw OperationCanceledError on the listener
    // thread.
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    listener.join();
    EXPECT_TRUE(cancelled);
    // Once the collection is removed, ListenPush throws TransportException instead of returning.
    transport->Remove(DeluxCollection().Path);
    EXPECT_THROW(adapter.ListenPush(target, transport, {}, {}), TransportException);
}

TEST(RapooVt9Adapter, ReadsTheFeatureReportWithoutWriting) {
    struct Case {
        const char* Name;
        std::string_view Report;
        LinkState Link;
        ReadIssue Issue;
        std::optional<int> Percentage;
        std::optional<std::string> Detail;
    };
    const char* empty = "雷柏 VT9 Pro 返回空特征报告，鼠标可能正在休眠或关机";
    // 0x37 is 55 percent. All-zero and all-FF payloads count as an empty report (Asleep, Timeout),
    // while 0x65 is 101, above 100, so it is InvalidResponse.
    const Case cases[] = {
        {"Level", "2A 00 00 00 00 00 00 00 00 37", LinkState::Online, ReadIssue::None, 55, std::nullopt},
        {"AllZero", "2A 00 00 00 00 00 00 00 00 00", LinkState::Asleep, ReadIssue::Timeout, std::nullopt, empty},
        {"AllFF", "2A FF FF FF FF FF FF FF FF FF", LinkState::Asleep, ReadIssue::Timeout, std::nullopt, empty},
        {"Above100", "2A 00 00 00 00 00 00 00 00 65", LinkState::Unknown, ReadIssue::InvalidResponse, std::nullopt,
         "雷柏 VT9 Pro 返回无效电量报告"},
    };
    RapooVt9Adapter adapter;
    const auto target = adapter.Detect(Inventory({Vt9Collection()})).at(0);
    EXPECT_EQ(target.Device.Name, "Rapoo VT9 Pro");
    EXPECT_EQ(target.Device.Id, "rapoo-vt9:rx-9");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh transport per case keeps each open count at one.
        auto transport = std::make_shared<SimulatedTransport>();
        auto& receiver = transport->AddHid(Vt9Collection());
        // The report is served for id 0x2A; the read must open feature-only for that id and write
        // no feature.
        receiver.OnFeature(0x2A, c.Report);
        const auto reading = adapter.Read(target, transport, {}, {});
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.Detail, c.Detail);
        EXPECT_TRUE(receiver.FeaturesWritten().empty());
        ASSERT_EQ(receiver.Opens().size(), 1u);
        EXPECT_TRUE(receiver.Opens()[0].FeatureOnly);
        EXPECT_EQ(receiver.Opens()[0].RequiredFeatureReportId, 0x2A);
    }
}

TEST(RapooVt9Adapter, RefusesPassiveCollectionsAndAmbiguousReceivers) {
    RapooVt9Adapter adapter;
    auto transport = std::make_shared<SimulatedTransport>();
    auto target = adapter.Detect(Inventory({Vt9Collection()})).at(0);
    target.Endpoint = DeluxCollection();
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "未匹配雷柏 VT9 Pro 只读特征集合");
    EXPECT_TRUE(transport->OpenedPaths().empty());
    // Two collections whose receiver ids differ only by case are ambiguous, so Detect returns no
    // target.
    EXPECT_TRUE(adapter.Detect(Inventory({Vt9Collection("rx", "a"), Vt9Collection("RX", "b")})).empty());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
