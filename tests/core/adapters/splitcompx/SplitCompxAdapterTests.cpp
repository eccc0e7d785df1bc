/*
 * Drives the split-collection adapter against a simulated receiver whose command and reply sides
 * are two separate HID collections. The Receiver helper registers both collections on one
 * simulated transport and runs detection, so each test starts from one target.
 * SimulatedSplitCompx::Answer then queues what the reply collection will report. The tests check
 * the decoded reading, the feature reports written to the command collection, that each written
 * frame passes the protocol whitelist, and that the reply collection is only ever opened for
 * reading.
 */
#include <gtest/gtest.h>

#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ExpectedReading;
using Testing::SimulatedSplitCompx;
using Testing::SimulatedTransport;
using Testing::SplitCommandCollection;
using Testing::SplitReplyCollection;
using C = ChargingState;

// Target stays default-constructed when detection returns nothing; the EXPECT_EQ records that as a
// failure without stopping the test.
struct Receiver {
    std::shared_ptr<SimulatedTransport> Transport = std::make_shared<SimulatedTransport>();
    // These point into devices owned by Transport, so they stay valid only while Transport is
    // alive.
    Testing::SimulatedHidDevice* Command = nullptr;
    Testing::SimulatedHidDevice* Reply = nullptr;
    DeviceTarget Target;

    Receiver(std::uint16_t vendorId, std::uint16_t productId, SplitCompxAdapter& adapter) {
        const auto command = SplitCommandCollection("r1", "cmd", vendorId, productId);
        const auto reply = SplitReplyCollection("r1", "rep", vendorId, productId);
        Command = &Transport->AddHid(command);
        Reply = &Transport->AddHid(reply);
        // The reply collection is listed before the command here, while the detection test lists
        // the command first, so pairing does not depend on inventory order.
        const auto targets = adapter.Detect(DeviceInventory{.Hid = {reply, command}});
        EXPECT_EQ(targets.size(), 1u);
        if (!targets.empty()) Target = targets[0];
    }
};

TEST(SplitCompxAdapter, Reads) {
    struct Case {
        const char* Name;
        std::uint16_t ProductId;
        std::uint8_t Charge;
        std::optional<bool> Online;
        ExpectedReading Expected;
        std::size_t Writes;
    };
    // Writes counts feature reports sent to the command collection: 2 is a battery request
    // followed by a link request. With no link answer (nullopt) product 0x1961 still reads Online.
    // A charge flag of 1 skips the link request, so the false link answer is never read and only
    // one write happens. Product 0x1074 never sends the link request at all.
    const Case cases[] = {
        {"Xm2weOnline", 0x1961, 0, true, {75, true, C::NotCharging, LinkState::Online}, 2},
        {"Xm2weAsleep", 0x1961, 0, false, {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None,
                                           "鼠标当前处于休眠状态"}, 2},
        {"Xm2weLinkSilent", 0x1961, 0, std::nullopt, {75, true, C::NotCharging, LinkState::Online}, 2},
        {"Xm2weChargingSkipsLink", 0x1961, 1, false, {75, true, C::Charging, LinkState::Online}, 1},
        {"DareuNeverAsksTheLink", 0x1074, 0, false, {75, false, C::NotCharging, LinkState::Online}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SplitCompxAdapter adapter;
        // Product 0x1961 is paired with vendor 0x3367 and every other product with 0x260D, so each
        // case builds a matching pair.
        const auto vendor = c.ProductId == 0x1961 ? 0x3367 : 0x260D;
        Receiver rx(static_cast<std::uint16_t>(vendor), c.ProductId, adapter);
        // Arguments are the battery level 75, the charge flag and the link answer, where nullopt
        // leaves the link request unanswered.
        SimulatedSplitCompx::Answer(*rx.Command, *rx.Reply, 75, c.Charge, c.Online);
        Testing::ExpectReading(adapter.Read(rx.Target, rx.Transport, {}, {}), c.Expected);
        const auto written = rx.Command->FeaturesWritten();
        EXPECT_EQ(written.size(), c.Writes);
        // The link request must pass AllowsRequest as well as the battery request.
        for (const auto& frame : written) EXPECT_TRUE(SplitCompxProtocol::AllowsRequest(frame)) << Testing::Hex(frame);
        // The reply side is only listened to: it is never written, opened once read-only and tied
        // to input report 9, while the command side is tied to feature report 8.
        EXPECT_TRUE(rx.Reply->Written().empty());
        ASSERT_EQ(rx.Reply->Opens().size(), 1u);
        EXPECT_TRUE(rx.Reply->Opens()[0].ReadOnly);
        EXPECT_EQ(rx.Reply->Opens()[0].RequiredInputReportId, 9);
        EXPECT_EQ(rx.Command->Opens()[0].RequiredFeatureReportId, 8);
    }
}

TEST(SplitCompxAdapter, UnrelatedReportsEndTheQueryAsATimeout) {
    SplitCompxAdapter adapter;
    Receiver rx(0x260D, 0x1074, adapter);
    // Six unrelated reports arrive before the answer, which is already waiting as the seventh:
    // the query has given up after six.
    SimulatedSplitCompx::Answer(*rx.Command, *rx.Reply, 75, 0, true, 6);
    Testing::ExpectReading(adapter.Read(rx.Target, rx.Transport, {}, {}),
                           {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
                            "接收器查询超时，鼠标可能正在休眠"});

    // A fresh adapter and receiver keep the first query's leftovers out. With five unrelated
    // reports the answer is the sixth report and is read as 60, so the query gives up only at the
    // sixth unrelated report.
    SplitCompxAdapter second;
    Receiver later(0x260D, 0x1074, second);
    SimulatedSplitCompx::Answer(*later.Command, *later.Reply, 60, 0, true, 5);
    EXPECT_EQ(second.Read(later.Target, later.Transport, {}, {}).Percentage, 60);
}

TEST(SplitCompxAdapter, DetectsOnlyOnePairPerReceiver) {
    SplitCompxAdapter adapter;
    const auto command = SplitCommandCollection("r1", "cmd", 0x3367, 0x1961);
    const auto reply = SplitReplyCollection("r1", "rep", 0x3367, 0x1961);
    const auto target = adapter.Detect(DeviceInventory{.Hid = {command, reply}});
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].Device.Id, "split-compx:r1");
    EXPECT_EQ(target[0].Device.Name, "Endgame Gear XM2we");
    EXPECT_EQ(target[0].Device.SourceLabel, "无线接收器");
    // Only the reply collection is recorded as an input collection, because that is where reads
    // listen.
    EXPECT_EQ(*target[0].InputCollections, std::vector<HidInterface>{reply});

    auto gate = std::make_shared<SafetyGateStore>();
    // The gated adapter shares the store with the test so the test can block collections and
    // inspect rejections.
    SplitCompxAdapter gated(gate);
    auto otherProduct = SplitReplyCollection("r1", "rep", 0x3367, 0x1962);
    // Two command collections on receiver r1 make the pair ambiguous, so nothing is detected.
    EXPECT_TRUE(gated.Detect(DeviceInventory{.Hid = {command, SplitCommandCollection("r1", "cmd2", 0x3367, 0x1961),
                                                     reply}})
                    .empty());
    // A reply with product 0x1962 does not pair with a 0x1961 command.
    EXPECT_TRUE(gated.Detect(DeviceInventory{.Hid = {command, otherProduct}}).empty());
    // Neither refusal is logged as a gate rejection.
    EXPECT_TRUE(gate->RecentRejections().empty());

    // A target whose reply collection went away fails without opening anything.
    auto transport = std::make_shared<SimulatedTransport>();
    auto orphan = target[0];
    orphan.InputCollections = std::vector<HidInterface>{};
    auto reading = adapter.Read(orphan, transport, {}, {});
    EXPECT_EQ(reading.Detail, "分集合 Compx 接口不匹配");
    // Blocking only the command collection is enough to refuse reads of the whole pair, and the
    // block reason is appended to the detail.
    gate->Block(command, "回复异常");
    reading = gated.Read(target[0], transport, {}, {});
    EXPECT_EQ(reading.Detail, "安全门已拦截：回复异常");
    EXPECT_EQ(gated.CheckPresence(target[0], transport, {}), std::nullopt);
    // Neither failed read nor the presence check opened any path.
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

TEST(SplitCompxAdapter, ProbeCarriesTheBatteryWhenOnline) {
    SplitCompxAdapter adapter;
    Receiver rx(0x3367, 0x1961, adapter);
    SimulatedSplitCompx::Answer(*rx.Command, *rx.Reply, 75, 0, true);
    const auto update = adapter.CheckPresence(rx.Target, rx.Transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    ASSERT_TRUE(update->Battery);
    EXPECT_EQ(update->Battery->Percentage, 75);
    // The probe reports link and battery but leaves the connection kind unset.
    EXPECT_EQ(update->Connection, std::nullopt);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
