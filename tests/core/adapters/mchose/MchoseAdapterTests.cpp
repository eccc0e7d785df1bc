/*
 * Drives MchoseKbAdapter and MchoseMouseAdapter against a SimulatedTransport whose HID collections
 * answer with scripted frames, then checks the reading each adapter builds, how many frames it
 * wrote and how it opened the collection. Each test first runs Detect on an inventory to obtain
 * the target and only then passes that target to Read or CheckPresence, so detection has to
 * succeed before any read can be judged. The keyboard is scripted by output prefix and the mouse
 * by feature writes through AnswerInOrder, and every frame written is also checked against the
 * protocol's own whitelist. The refusal tests cover wrong report lengths, two candidates on one
 * receiver and the gate store's record of rejections.
 */
#include <gtest/gtest.h>

#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "tests/support/AdapterRefusals.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::ExpectedReading;
using Testing::MchoseKbCollection;
using Testing::MchoseMouseCollection;
using Testing::Padded;
using Testing::SimulatedTransport;
using C = ChargingState;
using namespace std::chrono_literals;

// Runs Detect on an inventory holding only the given collections and expects exactly one target;
// when there is none it records the failure and returns an empty DeviceTarget, so the caller's
// later expectations fail instead of indexing an empty vector.
template <typename Adapter>
DeviceTarget OnlyTarget(const Adapter& adapter, std::vector<HidInterface> collections) {
    auto targets = adapter.Detect(DeviceInventory{.Hid = std::move(collections)});
    EXPECT_EQ(targets.size(), 1u);
    return targets.empty() ? DeviceTarget{} : targets[0];
}

TEST(MchoseKbAdapter, Reads) {
    struct Case {
        const char* Name;
        std::vector<std::string> Replies;
        ExpectedReading Expected;
    };
    const auto hex = [](const ByteVector& frame) { return Testing::Hex(frame); };
    // SkipsEchoAndBadChecksum queues three replies, and only the third, a well-formed reply for
    // 40, may be taken, so the adapter has to read past frames it refuses rather than stop at the
    // first one; Silent queues none and must end as a timeout with the link asleep.
    const Case cases[] = {
        {"Plain", {hex(Padded("13 4A 00 00 00 4B", 20))}, {75, false, C::Unknown, LinkState::Online}},
        {"SkipsEchoAndBadChecksum",
         {hex(Padded("13 4A 01 00 00 02", 20)), hex([] {
              // A well-formed reply for 30 with the low bit of byte 19 flipped, the last of the 20
              // bytes the other replies are padded to, so the frame no longer checks out and must
              // be skipped.
              auto frame = Testing::MchoseKbReply(30, true);
              frame[19] ^= 1;
              return frame;
          }()),
          hex(Testing::MchoseKbReply(40, true))},
         {40, false, C::Unknown, LinkState::Online}},
        {"Silent", {}, {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
                        "迈从接收器查询超时，键盘可能正在休眠"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        auto& device = transport->AddHid(MchoseKbCollection("r1", "p1"));
        // Each output frame starting with these bytes is answered with the listed replies in
        // order; an empty list leaves the collection silent, which the Silent case relies on.
        device.OnOutput("13 4A", c.Replies);
        MchoseKbAdapter adapter;
        const auto target = OnlyTarget(adapter, {MchoseKbCollection("r1", "p1")});
        EXPECT_EQ(target.Device.Id, "mchose-kb:r1");
        EXPECT_EQ(target.Device.Kind, DeviceKind::Keyboard);
        EXPECT_EQ(target.Device.SourceLabel, "迈从无线接收器");
        Testing::ExpectReading(adapter.Read(target, transport, {}, {}), c.Expected);
        // The fixed request, checked against the whitelist like every other frame before it went out.
        ASSERT_EQ(device.Written().size(), 1u);
        EXPECT_TRUE(MchoseKbProtocol::AllowsRequest(device.Written()[0]));
        // The collection must be opened pinned to report id 0x13 for both directions, the same id
        // the request frame begins with.
        EXPECT_EQ(device.Opens()[0].RequiredOutputReportId, 0x13);
        EXPECT_EQ(device.Opens()[0].RequiredInputReportId, 0x13);
    }
}

TEST(MchoseKbAdapter, RefusesOtherShapesAndBlockedCollections) {
    auto wide = MchoseKbCollection("r1", "p1");
    wide.OutputLength = 64;
    // A 64-byte output report is not the keyboard collection's shape, so detection returns
    // nothing.
    EXPECT_TRUE(MchoseKbAdapter().Detect(DeviceInventory{.Hid = {wide}}).empty());
    // Two matching collections under the same receiver id are refused together rather than one of
    // them being picked.
    EXPECT_TRUE(MchoseKbAdapter()
                    .Detect(DeviceInventory{.Hid = {MchoseKbCollection("r1", "p1"), MchoseKbCollection("r1", "p2")}})
                    .empty());
    Testing::ExpectGateAndMismatchRefusals<MchoseKbAdapter>(MchoseKbCollection("r1", "p1"), wide,
                                                            "迈从键盘控制集合不匹配");
}

TEST(MchoseKbAdapter, ProbeReportsTheRead) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(MchoseKbCollection("r1", "p1"));
    device.OnOutput("13 4A", {Testing::Hex(Testing::MchoseKbReply(66, false))});
    MchoseKbAdapter adapter;
    // CheckPresence turns a successful read into an update that carries both the online link and
    // the battery percentage.
    const auto update = adapter.CheckPresence(OnlyTarget(adapter, {MchoseKbCollection("r1", "p1")}), transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    ASSERT_TRUE(update->Battery);
    EXPECT_EQ(update->Battery->Percentage, 66);
}

// A mouse receiver answering each status request with the next frame of `replies` (the last one
// repeats).
void AnswerInOrder(Testing::SimulatedHidDevice& device, std::vector<ByteVector> replies) {
    // The position lives behind a shared pointer, so every call of the stored handler advances the
    // same counter; std::min clamps it, so once the list runs out each further request gets the
    // last frame again.
    auto next = std::make_shared<std::size_t>(0);
    device.OnSetFeature("", [replies, next](std::span<const std::uint8_t>) {
        const auto& frame = replies[std::min(*next, replies.size() - 1)];
        ++*next;
        return std::vector<ByteVector>{frame};
    });
}

TEST(MchoseMouseAdapter, Reads) {
    // idle is a bare 11 06 frame, which the cases treat as no new reading; odd carries F9 00 FF
    // and is not accepted as a battery frame.
    const auto idle = Padded("11 06", 21);
    const auto odd = Padded("11 F9 00 FF", 21);
    struct Case {
        const char* Name;
        std::vector<ByteVector> Replies;
        ExpectedReading Expected;
        std::size_t Writes;
    };
    // Writes counts the status requests sent: one when the first reply is valid, two when one idle
    // frame comes first, and four when no valid frame ever arrives, so the adapter gives up after
    // four attempts. In Invalid the odd frame at the first attempt still decides the outcome over
    // the idle frames that follow it.
    const Case cases[] = {
        {"Valid", {Testing::MchoseMouseReply(0x11, 21, 64, 1)}, {64, false, C::Charging, LinkState::Online}, 1},
        {"AfterIdle", {idle, Testing::MchoseMouseReply(0x11, 21, 64, 0)}, {64, false, C::NotCharging, LinkState::Online}, 2},
        {"OnlyIdle", {idle}, {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
                              "迈从接收器未返回新读数，鼠标可能正在休眠"}, 4},
        {"Invalid", {odd, idle}, {{}, false, C::Unknown, LinkState::Unknown, ReadIssue::InvalidResponse,
                                  "迈从鼠标未返回有效电量"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        auto& device = transport->AddHid(MchoseMouseCollection("r1", "p1", 0x3837, 0x100B));
        AnswerInOrder(device, c.Replies);
        // No gate store is given and the duration is zero, so the retries run back to back.
        MchoseMouseAdapter adapter(nullptr, 0ms);
        const auto target = OnlyTarget(adapter, {MchoseMouseCollection("r1", "p1", 0x3837, 0x100B)});
        EXPECT_EQ(target.Device.Name, "MCHOSE A7 V2 Ultra");
        Testing::ExpectReading(adapter.Read(target, transport, {}, {}), c.Expected);
        const auto written = device.FeaturesWritten();
        EXPECT_EQ(written.size(), c.Writes);
        for (const auto& frame : written) EXPECT_TRUE(MchoseMouseProtocol::Allows(frame)) << Testing::Hex(frame);
        // The mouse collection must be opened for feature reports only, pinned to report id 0x11.
        EXPECT_TRUE(device.Opens()[0].FeatureOnly);
        EXPECT_EQ(device.Opens()[0].RequiredFeatureReportId, 0x11);
    }
}

TEST(MchoseMouseAdapter, RetriesTransferErrors) {
    // The 65 matches the length of the padded replies used below.
    const auto collection = MchoseMouseCollection("r1", "p1", 0x5253, 0x1020, 65, std::nullopt);
    // The first transfer fails, then the receiver has nothing new: the failure is forgotten.
    {
        auto transport = std::make_shared<SimulatedTransport>();
        auto& device = transport->AddHid(collection);
        auto calls = std::make_shared<int>(0);
        device.OnSetFeature("", [calls](std::span<const std::uint8_t>) {
            // Only the first call throws; every later call returns a 12 F9 frame with nothing new,
            // so four writes end in a timeout and the earlier I/O error is not reported.
            if ((*calls)++ == 0) throw TransportException(ReadIssue::IoError, "传输失败");
            return std::vector<ByteVector>{Padded("12 F9", 65)};
        });
        MchoseMouseAdapter adapter(nullptr, 0ms);
        Testing::ExpectReading(adapter.Read(OnlyTarget(adapter, {collection}), transport, {}, {}),
                               {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
                                "迈从接收器未返回新读数，鼠标可能正在休眠"});
        EXPECT_EQ(device.FeaturesWritten().size(), 4u);
    }
    // Every transfer fails: the last failure is the result.
    auto transport = std::make_shared<SimulatedTransport>();
    // FailIo makes every transfer throw, so the reading carries the I/O issue with its detail and
    // the link stays Unknown.
    transport->AddHid(collection).FailIo(ReadIssue::IoError, "传输失败");
    MchoseMouseAdapter adapter(nullptr, 0ms);
    Testing::ExpectReading(adapter.Read(OnlyTarget(adapter, {collection}), transport, {}, {}),
                           {{}, false, C::Unknown, LinkState::Unknown, ReadIssue::IoError, "传输失败"});
}

TEST(MchoseMouseAdapter, DetectionRefusals) {
    // The two inventories differ in their product values and in the last collection argument, and
    // only the second is accepted, pinning which combinations the detector admits.
    EXPECT_TRUE(MchoseMouseAdapter()
                    .Detect(DeviceInventory{.Hid = {MchoseMouseCollection("r1", "p1", 0x3837, 0x100B, 21, 1)}})
                    .empty());
    EXPECT_EQ(MchoseMouseAdapter().Detect(DeviceInventory{.Hid = {MchoseMouseCollection("r1", "p1", 0x5253, 0x1020, 21, 0)}}).size(), 1u);
    auto gate = std::make_shared<SafetyGateStore>();
    MchoseMouseAdapter adapter(gate);
    // Two candidate collections share receiver r1; detection returns nothing, and with a gate
    // store attached every Detect call records exactly one rejection.
    const DeviceInventory twice{.Hid = {MchoseMouseCollection("r1", "p1", 0x5253, 0x1020),
                                        MchoseMouseCollection("r1", "p2", 0x5253, 0x1020, 65)}};
    EXPECT_TRUE(adapter.Detect(twice).empty());
    EXPECT_TRUE(adapter.Detect(twice).empty());
    const auto rejections = gate->RecentRejections();
    ASSERT_EQ(rejections.size(), 2u);  // one per detection
    EXPECT_EQ(rejections[0].Gate, 1);
    EXPECT_EQ(rejections[0].Reason, "迈从鼠标命中多个候选 Feature 集合");
    // Without a gate store the same inventory is still refused.
    EXPECT_TRUE(MchoseMouseAdapter().Detect(twice).empty());

    auto other = MchoseMouseCollection("r1", "p1", 0x3837, 0x100B);
    // A 33-byte feature report no longer matches the mouse collection's shape; the helper uses it
    // as the mismatching endpoint.
    other.FeatureLength = 33;
    Testing::ExpectGateAndMismatchRefusals<MchoseMouseAdapter>(MchoseMouseCollection("r1", "p1", 0x3837, 0x100B),
                                                               other, "迈从鼠标控制集合不匹配");
}

}  // namespace
}  // namespace Tovra::Core::Adapters
