/*
 * Exercises HyperXHeadsetAdapter for six protocol kinds through SimulatedHyperXHeadset, which
 * answers a dongle's requests according to the collection's kind. Most tests wrap the simulated
 * transport in InterceptingTransport, which can inject open and write failures and counts live
 * sessions and reads in flight; the tests expect both at zero when a read ends. The sections cover
 * readings and request order per kind, the report ids each open requires, detection and shape
 * matching, and the K::Cloud3 fallback from output to feature reports. They also cover the
 * K::Cloud3S query, which writes one request on the main collection while reading it and its
 * companion collections concurrently on a ThreadPool, and what happens when the pool refuses or a
 * read gets stuck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/HidReportDescriptor.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/threading/CountdownLatch.h"
#include "core/threading/ThreadPool.h"
#include "tests/support/Blocker.h"
#include "tests/support/AdapterRefusals.h"
#include "tests/support/InterceptingTransport.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedHyperXHeadset.h"
#include "tests/support/StuckHidSession.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::Hex;
using Testing::InterceptingTransport;
using Testing::Padded;
using Testing::SimulatedHyperXHeadset;
using Testing::SimulatedTransport;
using K = HyperXProtocolKind;
using C = ChargingState;

// The message a closed input channel must surface, shared by a K::Cloud3 read test and a
// K::Cloud3S query test.
constexpr const char* kInputClosed = "HID 输入通道已关闭";

// Builds the simulator's collection for a kind on the given receiver; the default "r" is why ids
// read "hyperx:r".
HidInterface Collection(K kind, std::string receiver = "r") { return SimulatedHyperXHeadset::Collection(receiver, kind); }

// Detects on an inventory of just these collections and expects one target; with none it returns a
// default DeviceTarget, so the checks fail instead of indexing an empty vector.
DeviceTarget OnlyTarget(const HyperXHeadsetAdapter& adapter, std::vector<HidInterface> collections) {
    auto targets = adapter.Detect(DeviceInventory{.Hid = std::move(collections)});
    EXPECT_EQ(targets.size(), 1u);
    return targets.empty() ? DeviceTarget{} : targets[0];
}

// Everything the dongle was sent, output and feature reports alike, passes the whitelist.
void ExpectOnlyWhitelistedWrites(const Testing::SimulatedHidDevice& device) {
    // Feature writes are checked too, because K::Cloud3 can carry its requests on feature reports.
    for (const auto& frame : device.Written()) EXPECT_TRUE(HyperXHeadsetProtocol::AllowsRequest(frame)) << Hex(frame);
    for (const auto& frame : device.FeaturesWritten()) EXPECT_TRUE(HyperXHeadsetProtocol::AllowsRequest(frame)) << Hex(frame);
}

// Hex of the first n bytes of each frame; std::min keeps a short frame from being overrun, so n 4
// on a 2-byte frame gives its 2 bytes.
std::vector<std::string> Heads(const std::vector<ByteVector>& frames, std::size_t n) {
    std::vector<std::string> heads;
    for (const auto& f : frames) heads.push_back(Hex(std::span(f).first(std::min(n, f.size()))));
    return heads;
}

// A dongle whose descriptor has no output report 0x66: the Windows transport refuses such an open
// with the HID parser's "report does not exist" status.
void RefuseOutputReport66(InterceptingTransport& transport) {
    // Only opens that require output report 0x66 throw, carrying StatusReportDoesNotExist as the
    // status so that this refusal can be told apart from others; opens of other copies pass.
    transport.BeforeOpen = [](const HidInterface& opened) {
        if (opened.RequiredOutputReportId == 0x66)
            throw TransportException(ReadIssue::IoError, "HID 描述符未声明报告 ID 66（类型 1）", nullptr,
                                     static_cast<int>(HidReportDescriptor::StatusReportDoesNotExist));
    };
}

// One row per scripted situation, with the expected reading given field by field.
struct ReadCase {
    const char* Name;
    K Kind;
    std::function<void(SimulatedHyperXHeadset&)> Setup;
    std::optional<int> Percentage;
    bool IsEstimated;
    ChargingState Charging;
    LinkState Link;
    ReadIssue Issue;
    std::optional<std::string> Detail;
    std::vector<std::string> Writes;  // the head of every output report written, in order
};

TEST(HyperXHeadsetAdapter, ReadsEachProtocolKind) {
    // Leaves the simulator's defaults, under which several rows expect a level of 80.
    const auto none = [](SimulatedHyperXHeadset&) {};
    // The rows pin the request order per kind. K::Cloud2Hp asks level, then charging, and stops
    // after a missing level. K::CloudAlpha asks connection state first and skips the rest when the
    // headset is off, but not when that question goes unanswered. K::Cloud3 and K::Cloud3S send
    // two requests and stop after a missing level. A level of 101 counts as no answer, and a
    // voltage above the K::CloudFlight curve gives Charging with no percentage. Both
    // K::Cloud2Kingston requests share the same four-byte head, so the head check cannot tell them
    // apart.
    const ReadCase cases[] = {
        {"Cloud2Hp", K::Cloud2Hp, [](auto& h) { h.Charging = C::Charging; }, 80, false, C::Charging, LinkState::Online,
         ReadIssue::None, std::nullopt, {"06 FF BB 02", "06 FF BB 03"}},
        {"Cloud2HpAsleep", K::Cloud2Hp, [](auto& h) { h.Level.reset(); }, std::nullopt, false, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {"06 FF BB 02"}},
        {"Cloud2HpLevelAbove100IsNoAnswer", K::Cloud2Hp, [](auto& h) { h.Level = 101; h.Garbage = "06 FF BB 09"; },
         std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {"06 FF BB 02"}},
        {"Cloud2HpNoChargingAnswer", K::Cloud2Hp, [](auto& h) { h.Charging = C::Unknown; }, 80, false, C::Unknown,
         LinkState::Online, ReadIssue::None, std::nullopt, {"06 FF BB 02", "06 FF BB 03"}},
        {"Kingston", K::Cloud2Kingston, [](auto& h) { h.Level = 64; h.Charging = C::Full; }, 64, false, C::Full,
         LinkState::Online, ReadIssue::None, std::nullopt, {"06 00 02 00", "06 00 02 00"}},
        {"FlightOnCurve", K::CloudFlight, none, 55, true, C::NotCharging, LinkState::Online, ReadIssue::None,
         std::nullopt, {"21 FF 05"}},
        {"FlightAboveCurve", K::CloudFlight, [](auto& h) { h.Millivolts = 4200; }, std::nullopt, false, C::Charging,
         LinkState::Online, ReadIssue::None, "Cloud Flight 充电中，电压高于放电曲线上限", {"21 FF 05"}},
        {"FlightOff", K::CloudFlight, [](auto& h) { h.Off = true; }, std::nullopt, false, C::Unknown, LinkState::Offline,
         ReadIssue::None, "Cloud Flight 耳机未连接或已关机", {"21 FF 05"}},
        {"FlightSilent", K::CloudFlight, [](auto& h) { h.Level.reset(); }, std::nullopt, false, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {"21 FF 05"}},
        {"Alpha", K::CloudAlpha, [](auto& h) { h.Level = 37; h.Charging = C::Charging; }, 37, false, C::Charging,
         LinkState::Online, ReadIssue::None, std::nullopt, {"21 BB 03", "21 BB 0B", "21 BB 0C"}},
        {"AlphaOffAsksNoLevel", K::CloudAlpha, [](auto& h) { h.Off = true; }, std::nullopt, false, C::Unknown,
         LinkState::Offline, ReadIssue::None, "Cloud Alpha Wireless 未连接或已关机", {"21 BB 03"}},
        {"AlphaSilentConnectionStillAsksLevel", K::CloudAlpha, [](auto& h) { h.AnswersConnection = false; }, 80, false,
         C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt, {"21 BB 03", "21 BB 0B", "21 BB 0C"}},
        {"Cloud3", K::Cloud3, [](auto& h) { h.Level = 55; h.Charging = C::Full; }, 55, false, C::Full,
         LinkState::Online, ReadIssue::None, std::nullopt, {"66 89", "66 8A"}},
        {"Cloud3NoLevelYet", K::Cloud3, [](auto& h) { h.Off = true; }, std::nullopt, false, C::Unknown,
         LinkState::Offline, ReadIssue::None, "HyperX 接收器尚未收到耳机电量（可能已关机）", {"66 89"}},
        {"Cloud3Asleep", K::Cloud3, [](auto& h) { h.Level.reset(); }, std::nullopt, false, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {"66 89"}},
        {"Cloud3S", K::Cloud3S, [](auto& h) { h.Level = 42; h.Charging = C::Charging; }, 42, false, C::Charging,
         LinkState::Online, ReadIssue::None, std::nullopt, {"0C 02 03 01 00 06", "0C 02 03 01 00 48"}},
        {"Cloud3SEchoThenAnswer", K::Cloud3S, [](auto& h) { h.EchoRequest = true; h.Charging = C::Full; }, 80, false,
         C::Full, LinkState::Online, ReadIssue::None, std::nullopt, {"0C 02 03 01 00 06", "0C 02 03 01 00 48"}},
        // "Not charging" in the 0C form reads exactly like the request echoed: it cannot count as an answer.
        {"Cloud3SNotChargingIsTheEchosShape", K::Cloud3S, [](auto&) {}, 80, false, C::Unknown, LinkState::Online,
         ReadIssue::None, std::nullopt, {"0C 02 03 01 00 06", "0C 02 03 01 00 48"}},
        {"Cloud3SOnCompanionShortForm", K::Cloud3S, [](auto& h) { h.AnswerOnCompanion = true; h.ShortForm = true; },
         80, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt,
         {"0C 02 03 01 00 06", "0C 02 03 01 00 48"}},
        {"Cloud3SAsleep", K::Cloud3S, [](auto& h) { h.Level.reset(); }, std::nullopt, false, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {"0C 02 03 01 00 06"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto simulated = std::make_shared<SimulatedTransport>();
        const auto collection = Collection(c.Kind);
        SimulatedHyperXHeadset headset(*simulated, collection);
        c.Setup(headset);
        // The wrapper counts sessions and reads, so the end of each row can check that none were
        // left.
        auto transport = std::make_shared<InterceptingTransport>(simulated);
        HyperXHeadsetAdapter adapter;
        std::vector<HidInterface> inventory{collection};
        // A K::Cloud3S target needs its companion collection in the inventory.
        if (c.Kind == K::Cloud3S) inventory.push_back(SimulatedHyperXHeadset::CompanionOf(collection));
        const auto target = OnlyTarget(adapter, inventory);
        const auto reading = adapter.Read(target, transport, {}, {});
        EXPECT_EQ(reading.Device, target.Device);
        EXPECT_EQ(reading.Percentage, c.Percentage);
        EXPECT_EQ(reading.IsEstimated, c.IsEstimated);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Detail, c.Detail);
        const auto written = headset.Device().Written();
        // Prefixes are cut to the length of the first expected head, so every head in a row must
        // have that length; the K::Cloud3S heads are all six bytes.
        EXPECT_EQ(Heads(written, c.Writes.empty() ? 0 : Bytes(c.Writes[0]).size()), c.Writes);
        ExpectOnlyWhitelistedWrites(headset.Device());
        // Zero on every path, whether the row ended online, asleep or offline.
        EXPECT_EQ(transport->LiveSessions(), 0);
        EXPECT_EQ(transport->ReadsInFlight(), 0);
    }
}

TEST(HyperXHeadsetAdapter, OpensCopiesWithTheKindsReportIds) {
    // An Input of nullopt means the open requires no input report id.
    struct Expected {
        K Kind;
        std::optional<std::uint8_t> Output;
        std::optional<std::uint8_t> Input;
    };
    for (const auto& e : {Expected{K::Cloud2Hp, 0x06, 0x06}, Expected{K::Cloud2Kingston, 0x06, 0x0B},
                          Expected{K::CloudFlight, 0x21, std::nullopt}, Expected{K::CloudAlpha, 0x21, 0x21},
                          Expected{K::Cloud3, 0x66, 0x66}, Expected{K::Cloud3S, 0x0C, std::nullopt}}) {
        SCOPED_TRACE(std::string(ToString(e.Kind)));
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedHyperXHeadset headset(*transport, Collection(e.Kind));
        HyperXHeadsetAdapter adapter;
        std::vector<HidInterface> inventory{Collection(e.Kind)};
        if (e.Kind == K::Cloud3S) inventory.push_back(SimulatedHyperXHeadset::CompanionOf(Collection(e.Kind)));
        adapter.Read(OnlyTarget(adapter, inventory), transport, {}, {});
        const auto opens = headset.Device().Opens();
        // Exactly one main open per read, never read-only, with the kind's report ids.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].RequiredOutputReportId, e.Output);
        EXPECT_EQ(opens[0].RequiredInputReportId, e.Input);
        EXPECT_FALSE(opens[0].ReadOnly);
        // The K::Cloud3S companion is opened separately, read-only and with no required input id.
        if (e.Kind == K::Cloud3S) {
            const auto companionOpens = headset.Companion().Opens();
            ASSERT_EQ(companionOpens.size(), 1u);
            EXPECT_TRUE(companionOpens[0].ReadOnly);
            EXPECT_EQ(companionOpens[0].RequiredInputReportId, std::nullopt);
        }
    }
}

TEST(HyperXHeadsetAdapter, DetectsOneCollectionPerDongle) {
    HyperXHeadsetAdapter adapter;
    auto first = Collection(K::Cloud2Hp);
    // Two collections of one dongle: with interface numbers 1 and 2 the first is chosen, with 1
    // and 3 the second, so the choice follows the interface numbers and not the order in the
    // inventory.
    first.InterfaceNumber = 1;
    auto second = first;
    second.Path = "r#second";
    second.InterfaceNumber = 2;
    EXPECT_EQ(OnlyTarget(adapter, {first, second}).Endpoint, ReceiverEndpoint(first));
    second.InterfaceNumber = 3;
    EXPECT_EQ(OnlyTarget(adapter, {first, second}).Endpoint, ReceiverEndpoint(second));

    const auto target = OnlyTarget(adapter, {Collection(K::CloudAlpha, "Dongle-1")});
    // FindEntry may return null, in which case the expected tier falls back to DocsOnly and the
    // test never dereferences null.
    const auto* entry = DeviceCatalog::FindEntry(0x03F0, 0x098D);
    EXPECT_EQ(target.Device, (DeviceIdentity{.Id = "hyperx:Dongle-1", .Name = "HyperX Cloud Alpha Wireless",
                                             .Kind = DeviceKind::Headset, .Source = AdaptationSource::Catalog,
                                             .Verification = entry ? entry->Verification : VerificationTier::DocsOnly,
                                             .Connection = DeviceConnection::Receiver,
                                             .SourceLabel = "HyperX 无线接收器"}));
    // Targets of kinds other than K::Cloud3S carry slot "0" and no input collections.
    EXPECT_EQ(target.Slot, "0");
    EXPECT_TRUE(target.InputCollections.empty());

    // Two dongles, one target each; collections of unknown ids are not grouped at all.
    const auto other = HidInterface{.ReceiverId = "r", .Path = "r#kb", .VendorId = 0x03F0, .ProductId = 0x1234};
    EXPECT_EQ(adapter.Detect(DeviceInventory{.Hid = {Collection(K::Cloud2Hp, "a"), other, Collection(K::Cloud3, "b")}}).size(),
              2u);
}

TEST(HyperXHeadsetAdapter, MatchesOnlyTheProtocolsCollectionShape) {
    // Copies the kind's default collection, applies one change and reports whether Match still
    // accepts it.
    const auto with = [](K kind, auto change) {
        auto c = Collection(kind);
        change(c);
        return HyperXHeadsetAdapter::Match(c) != nullptr;
    };
    EXPECT_TRUE(with(K::Cloud2Hp, [](auto&) {}));
    EXPECT_FALSE(with(K::Cloud2Hp, [](auto& c) { c.OutputLength = 51; }));
    EXPECT_FALSE(with(K::Cloud2Hp, [](auto& c) { c.MetadataIssue = ReadIssue::AccessDenied; }));
    EXPECT_FALSE(with(K::Cloud2Hp, [](auto& c) { c.Usage.reset(); }));
    // K::CloudFlight also accepts usage page 0xFF90, but not a 14-byte input report.
    EXPECT_TRUE(with(K::CloudFlight, [](auto& c) { c.UsagePage = 0xFF90; }));
    EXPECT_FALSE(with(K::CloudFlight, [](auto& c) { c.InputLength = 14; }));
    EXPECT_FALSE(with(K::CloudAlpha, [](auto& c) { c.Usage = 0x0303; }));
    // K::Cloud3 accepts a 20-byte output report when a 64-byte feature report is present, not with
    // a 61-byte one.
    EXPECT_TRUE(with(K::Cloud3, [](auto& c) { c.OutputLength = 20; c.FeatureLength = 64; }));
    EXPECT_FALSE(with(K::Cloud3, [](auto& c) { c.OutputLength = 20; c.FeatureLength = 61; }));
    EXPECT_FALSE(with(K::Cloud3, [](auto& c) { c.InputLength = 4; }));
    // OutputReportIds is parsed: lower-case hex and an absent list pass, while an empty list or a
    // three-digit id fails.
    EXPECT_TRUE(with(K::Cloud3S, [](auto& c) { c.OutputReportIds = "06,0c"; }));
    EXPECT_TRUE(with(K::Cloud3S, [](auto& c) { c.OutputReportIds.reset(); }));
    EXPECT_FALSE(with(K::Cloud3S, [](auto& c) { c.OutputReportIds = ""; }));
    EXPECT_FALSE(with(K::Cloud3S, [](auto& c) { c.OutputReportIds = "06,0C0"; }));
    EXPECT_FALSE(with(K::Cloud3S, [](auto& c) { c.InterfaceNumber = 2; }));
    EXPECT_FALSE(with(K::Cloud3S, [](auto& c) { c.OutputLength = 63; }));
}

TEST(HyperXHeadsetAdapter, Cloud3SDongleNeedsOneClearCandidate) {
    HyperXHeadsetAdapter adapter;
    const auto main = Collection(K::Cloud3S);
    // An identical twin of the main collection makes the dongle ambiguous, and nothing is
    // detected.
    auto twin = main;
    twin.Path = "r#twin";
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {main, twin}}).empty());

    // Without its output ids the twin ranks lower and listens as a companion.
    twin.OutputReportIds.reset();
    // A companion must share the main collection's ids and a usable shape: lowPage (usage page
    // 0x000C), tiny (5-byte input), broken (metadata issue) and otherModel (another product id)
    // are all left out.
    const auto companion = SimulatedHyperXHeadset::CompanionOf(main);
    auto lowPage = companion;
    lowPage.Path = "r#page";
    lowPage.UsagePage = 0x000C;
    auto tiny = companion;
    tiny.Path = "r#tiny";
    tiny.InputLength = 5;
    auto broken = companion;
    broken.Path = "r#broken";
    broken.MetadataIssue = ReadIssue::IoError;
    auto otherModel = companion;
    otherModel.Path = "r#other";
    otherModel.ProductId = 0x06BE;
    const auto target = OnlyTarget(adapter, {twin, lowPage, main, tiny, companion, broken, otherModel});
    EXPECT_EQ(target.Endpoint, ReceiverEndpoint(main));
    // The companions keep inventory order, with the twin before the companion.
    EXPECT_EQ(*target.InputCollections, (std::vector<HidInterface>{twin, companion}));
    // Without companions the target keeps the shared empty list, so detections compare equal.
    EXPECT_EQ(OnlyTarget(adapter, {main}), OnlyTarget(adapter, {main}));
}

TEST(HyperXHeadsetAdapter, GateAndMismatchRefuseWithoutOpening) {
    const auto collection = Collection(K::Cloud2Hp);
    auto mismatched = collection;
    mismatched.UsagePage = 0xFF00;
    // A K::Cloud2Hp collection moved to usage page 0xFF00 serves as the mismatched shape for the
    // shared refusal checks.
    Testing::ExpectGateAndMismatchRefusals<HyperXHeadsetAdapter>(collection, mismatched, "HyperX 控制集合不匹配");
}

TEST(HyperXHeadsetAdapter, PresenceIsAFullRead) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedHyperXHeadset headset(*transport, Collection(K::Cloud2Hp));
    HyperXHeadsetAdapter adapter;
    const auto target = OnlyTarget(adapter, {Collection(K::Cloud2Hp)});
    // Presence runs a full read, so the update carries the battery; slot and connection stay
    // unset.
    auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->ReceiverId, "r");
    EXPECT_EQ(update->DeviceId, "hyperx:r");
    EXPECT_EQ(update->Link, LinkState::Online);
    ASSERT_TRUE(update->Battery);
    EXPECT_EQ(update->Battery->Percentage, 80);
    EXPECT_EQ(update->Slot, std::nullopt);
    EXPECT_EQ(update->Connection, std::nullopt);
    // With the level cleared, the next probe gives Asleep with Timeout and no battery.
    headset.Level.reset();
    update = adapter.CheckPresence(target, transport, {});
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::Timeout);
    EXPECT_FALSE(update->Battery);
}

TEST(HyperXHeadsetAdapter, RefusedRequestIsNeverWritten) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(Collection(K::Cloud2Hp));
    auto session = transport->OpenHid(Collection(K::Cloud2Hp), {});
    try {
        // "06 FF BB 04" is not on the whitelist, so QueryAllowedOutput throws IoError before
        // writing, even though the predicate accepts any reply.
        HyperXHeadsetAdapter::QueryAllowedOutput(*session, Padded("06 FF BB 04", 52), 20, [](auto) { return true; }, {},
                                                 {}, 100);
        FAIL() << "a mode request went out";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::IoError);
        EXPECT_STREQ(e.what(), "报文未通过只读白名单");
    }
    EXPECT_TRUE(device.Written().empty());
}

// ---------------------------------------------------------------------------------------------
// Cloud III: the feature-report fallback

TEST(HyperXCloud3Channel, FallsBackToFeatureReportsWhenOutputReportIsMissing) {
    // The intercepting transport refuses every open that requires output report 0x66, so both
    // requests must travel as feature reports.
    auto simulated = std::make_shared<SimulatedTransport>();
    SimulatedHyperXHeadset headset(*simulated, Collection(K::Cloud3));
    headset.Level = 61;
    headset.Charging = C::Charging;
    auto transport = std::make_shared<InterceptingTransport>(simulated);
    RefuseOutputReport66(*transport);
    HyperXHeadsetAdapter adapter;
    const auto reading = adapter.Read(OnlyTarget(adapter, {Collection(K::Cloud3)}), transport, {}, {});
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Percentage, 61);
    EXPECT_EQ(reading.Charging, C::Charging);
    EXPECT_TRUE(headset.Device().Written().empty());
    // Both requests go out as 64-byte feature reports, level first, then charging.
    EXPECT_EQ(headset.Device().FeaturesWritten(), (std::vector<ByteVector>{Padded("66 89", 64), Padded("66 8A", 64)}));
    // The charging query goes straight to the feature path: the refused open is not tried again.
    const auto opens = headset.Device().Opens();
    // The refused output open threw inside InterceptingTransport before it reached the simulator,
    // so only the two opens that succeeded are listed: a feature-only copy for 0x66 writes and a
    // read-only copy for 0x66 input reports.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_TRUE(opens[0].FeatureOnly);
    EXPECT_EQ(opens[0].RequiredFeatureReportId, 0x66);
    EXPECT_TRUE(opens[1].ReadOnly);
    EXPECT_EQ(opens[1].RequiredInputReportId, 0x66);
    EXPECT_EQ(transport->LiveSessions(), 0);
}

TEST(HyperXCloud3Channel, ShortOutputReportStartsOnTheFeaturePath) {
    auto simulated = std::make_shared<SimulatedTransport>();
    auto collection = Collection(K::Cloud3);
    // A 20-byte output report cannot carry the request, so the read starts on the feature path and
    // never asks for an output open.
    collection.OutputLength = 20;
    SimulatedHyperXHeadset headset(*simulated, collection);
    auto transport = std::make_shared<InterceptingTransport>(simulated);
    int outputOpens = 0;
    // has_value() adds as 0 or 1, counting only the opens that require an output report id.
    transport->BeforeOpen = [&](const HidInterface& opened) { outputOpens += opened.RequiredOutputReportId.has_value(); };
    HyperXHeadsetAdapter adapter;
    EXPECT_EQ(adapter.Read(OnlyTarget(adapter, {collection}), transport, {}, {}).Percentage, 80);
    EXPECT_EQ(outputOpens, 0);
    EXPECT_EQ(headset.Device().FeaturesWritten().size(), 2u);
}

TEST(HyperXCloud3Channel, FallsBackOnlyWhereAFeatureReportCanCarryTheRequest) {
    struct Case {
        const char* Name;
        std::optional<std::uint16_t> FeatureLength;
        bool FailWrite;  // else the open fails, without the parser's status
        bool FallsBack;
    };
    // The read falls back only when the write fails and the collection has a 64-byte feature
    // report. With no feature report, a 61-byte one, or an open refused without the parser's
    // status, the transport's own exception reaches the caller and no feature report is written.
    const Case cases[] = {
        {"WriteFailsWithFeatureReport", 64, true, true},
        {"WriteFailsWithoutFeatureReport", std::nullopt, true, false},
        {"WriteFailsWithShortFeatureReport", 61, true, false},
        {"OpenFailsForAnotherReason", 64, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto simulated = std::make_shared<SimulatedTransport>();
        auto collection = Collection(K::Cloud3);
        collection.FeatureLength = c.FeatureLength;
        SimulatedHyperXHeadset headset(*simulated, collection);
        auto transport = std::make_shared<InterceptingTransport>(simulated);
        // Variadic, so the same thrower fits both the write hook and the open hook.
        const auto refuse = [](auto&&...) { throw TransportException(ReadIssue::IoError, "设备拒绝了输出报告"); };
        if (c.FailWrite) transport->BeforeWriteOutput = refuse;
        else transport->BeforeOpen = [&](const HidInterface& opened) {
            if (opened.RequiredOutputReportId) refuse();
        };
        HyperXHeadsetAdapter adapter;
        const auto target = OnlyTarget(adapter, {collection});
        if (c.FallsBack) {
            EXPECT_EQ(adapter.Read(target, transport, {}, {}).Percentage, 80);
            EXPECT_EQ(headset.Device().FeaturesWritten().size(), 2u);
        } else {
            try {
                adapter.Read(target, transport, {}, {});
                ADD_FAILURE() << "the failure was swallowed";
            } catch (const TransportException& e) {
                EXPECT_EQ(e.Issue(), ReadIssue::IoError);
                EXPECT_STREQ(e.what(), "设备拒绝了输出报告");
            }
            EXPECT_TRUE(headset.Device().FeaturesWritten().empty());
        }
        // No session is left open, whether the read fell back or threw.
        EXPECT_EQ(transport->LiveSessions(), 0);
    }
}

TEST(HyperXCloud3Channel, ClosedInputChannelFailsTheRead) {
    auto simulated = std::make_shared<SimulatedTransport>();
    SimulatedHyperXHeadset headset(*simulated, Collection(K::Cloud3));
    // The main device's input is closed, and the read goes through the plain simulated transport.
    headset.Device().CloseInput();
    HyperXHeadsetAdapter adapter;
    try {
        adapter.Read(OnlyTarget(adapter, {Collection(K::Cloud3)}), simulated, {}, {});
        FAIL() << "no failure";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
        EXPECT_STREQ(e.what(), kInputClosed);
    }
}

TEST(HyperXCloud3Channel, EncodesOnlyWhitelistedRequests) {
    // Command 0x89 encodes at 62 bytes. A 61-byte length, command 0x8B and a zero length are each
    // refused with the whitelist message.
    EXPECT_EQ(HyperXHeadsetAdapter::Cloud3Channel::Encode(0x89, 62), Padded("66 89", 62));
    for (const auto& [command, length] : {std::pair{0x89, 61}, std::pair{0x8B, 64}, std::pair{0x89, 0}}) {
        try {
            HyperXHeadsetAdapter::Cloud3Channel::Encode(static_cast<std::uint8_t>(command), length);
            ADD_FAILURE() << command << " " << length;
        } catch (const TransportException& e) {
            EXPECT_EQ(e.Issue(), ReadIssue::IoError);
            EXPECT_STREQ(e.what(), "报文未通过只读白名单");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cloud III S: one request, answers on any collection

struct Cloud3SBench {
    // Members initialise in declaration order: Transport wraps Simulated, and MainSession is
    // opened only after both devices above it were added, so these lines must stay in this order.
    std::shared_ptr<SimulatedTransport> Simulated = std::make_shared<SimulatedTransport>();
    std::shared_ptr<InterceptingTransport> Transport = std::make_shared<InterceptingTransport>(Simulated);
    HidInterface Main = Collection(K::Cloud3S);
    HidInterface CompanionCollection = SimulatedHyperXHeadset::CompanionOf(Main);
    Testing::SimulatedHidDevice& MainDevice = Simulated->AddHid(Main);
    Testing::SimulatedHidDevice& CompanionDevice = Simulated->AddHid(CompanionCollection);
    std::shared_ptr<IHidSession> MainSession = Transport->OpenHid(Main, {});
    // Each entry pairs a listening session with its input length; QueryCloud3S removes failed
    // companions from this vector, as later tests check.
    std::vector<HyperXHeadsetAdapter::Cloud3SCompanion> Companions;

    // Opens the companion as a read-only copy.
    Cloud3SBench() {
        auto listen = CompanionCollection;
        listen.ReadOnly = true;
        Companions.push_back({Transport->OpenHid(listen, {}), *CompanionCollection.InputLength});
    }
    // Sends the level request 0x06 at 64 bytes and accepts the first frame that decodes as a
    // level; by default there is no stop and the shared pool is used.
    std::optional<ByteVector> Level(std::stop_token stop = {}, ThreadPool& pool = ThreadPool::Shared()) {
        return HyperXHeadsetAdapter::QueryCloud3S(MainSession, Main, Companions, HyperXHeadsetProtocol::EncodeCloud3S(64, 0x06),
                                                  [](auto r) { return HyperXHeadsetProtocol::TryDecodeCloud3SLevel(r).has_value(); }, {},
                                                  std::move(stop), pool);
    }
    // One more silent companion collection of the same dongle.
    void AddCompanion(const std::string& path) {
        // Registers another simulated device with the same shape under the given path, then opens
        // a read-only copy of it.
        auto collection = CompanionCollection;
        collection.Path = path;
        Simulated->AddHid(collection);
        collection.ReadOnly = true;
        Companions.push_back({Transport->OpenHid(collection, {}), *collection.InputLength});
    }
};

TEST(HyperXCloud3S, AcceptsAnAnswerOnACompanionAndEndsEveryRead) {
    Cloud3SBench bench;
    // The main device answers the "0C" request by delivering the level frame on the companion
    // device.
    bench.MainDevice.OnOutputTimed("0C", [&](auto) {
        return std::vector<Testing::SimulatedHidDevice::TimedFrame>{
            {.Frame = Padded("0D 00 00 00 01 2A", 32), .To = &bench.CompanionDevice}};
    });
    std::vector<std::pair<FrameDirection, ByteVector>> traced;
    const auto reply = HyperXHeadsetAdapter::QueryCloud3S(
        bench.MainSession, bench.Main, bench.Companions, HyperXHeadsetProtocol::EncodeCloud3S(64, 0x06),
        [](auto r) { return HyperXHeadsetProtocol::TryDecodeCloud3SLevel(r).has_value(); },
        [&](FrameDirection d, std::span<const std::uint8_t> f) { traced.emplace_back(d, ByteVector(f.begin(), f.end())); },
        {});
    ASSERT_TRUE(reply);
    // The answer is taken from the companion at the companion's 32-byte length.
    EXPECT_EQ(*reply, Padded("0D 00 00 00 01 2A", 32));
    // The main collection's read was stopped and has ended before the answer came back.
    EXPECT_EQ(bench.Transport->ReadsInFlight(), 0);
    // The trace holds exactly the 64-byte request and one received frame.
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0], std::make_pair(FrameDirection::Sent, Padded("0C 02 03 01 00 06", 64)));
    EXPECT_EQ(traced[1].first, FrameDirection::Received);
    // A companion that answered is kept.
    EXPECT_EQ(bench.Companions.size(), 1u);
}

TEST(HyperXCloud3S, LooksAtSixteenRepliesAtMost) {
    Cloud3SBench bench;
    // Sixteen non-level replies are queued before the request, so the real answer, written after
    // it, would be the seventeenth frame; the query gives up after sixteen and returns nothing.
    for (int i = 0; i < 16; ++i) bench.MainDevice.Push("0C 02 03 01 00 07 01");
    bench.MainDevice.OnOutput("0C", {"0C 02 03 01 00 06 37"});
    EXPECT_EQ(bench.Level(), std::nullopt);
    EXPECT_EQ(bench.MainDevice.Written().size(), 1u);
    EXPECT_EQ(bench.Transport->ReadsInFlight(), 0);
}

TEST(HyperXCloud3S, DropsAFailedCompanionForTheRestOfTheRead) {
    Cloud3SBench bench;
    bench.CompanionDevice.FailIo(ReadIssue::Disconnected, "设备已断开");
    // Taken before the failure is seen, so the helper thread can tell when the companion's session
    // has closed.
    const auto before = bench.Transport->LiveSessions();
    // The headset answers once the query has dropped the failed companion (its session closed), so
    // the answer can never overtake the failure however the threads are scheduled.
    std::thread answer([&] {
        // The deadline keeps the helper from waiting forever if the session is never closed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bench.Transport->LiveSessions() != before - 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bench.MainDevice.PushFrame(Padded("0C 02 03 01 00 06 37", 64));
    });
    EXPECT_EQ(bench.Level(), Padded("0C 02 03 01 00 06 37", 64));
    answer.join();
    // The failed companion was removed from the vector, and its session was closed.
    EXPECT_TRUE(bench.Companions.empty());
    EXPECT_EQ(bench.Transport->LiveSessions(), before - 1);  // the companion's session is closed
}

TEST(HyperXCloud3S, ClosedMainInputFailsTheQuery) {
    Cloud3SBench bench;
    bench.MainDevice.CloseInput();
    try {
        bench.Level();
        FAIL() << "no failure";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
        EXPECT_STREQ(e.what(), kInputClosed);
    }
    EXPECT_EQ(bench.Transport->ReadsInFlight(), 0);
}

TEST(HyperXCloud3S, WithoutAnyInputToListenOnNothingIsWritten) {
    Cloud3SBench bench;
    // A 5-byte main input cannot carry a level and no companion is left, so the query returns
    // nothing without writing.
    bench.Main.InputLength = 5;
    bench.Companions.clear();
    EXPECT_EQ(bench.Level(), std::nullopt);
    EXPECT_TRUE(bench.MainDevice.Written().empty());

    // A companion that closes leaves nothing to listen on: its failure is the query's.
    Cloud3SBench lone;
    lone.Main.InputLength = 5;
    lone.CompanionDevice.CloseInput();
    try {
        lone.Level();
        FAIL() << "no failure";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
    }
    EXPECT_TRUE(lone.Companions.empty());
}

TEST(HyperXCloud3S, RefusesUnlistedRequestsAndHonoursTheCaller) {
    Cloud3SBench bench;
    // With 07 in place of 06, the request is not on the list: the query throws and nothing is
    // written.
    EXPECT_THROW(HyperXHeadsetAdapter::QueryCloud3S(bench.MainSession, bench.Main, bench.Companions,
                                                    Padded("0C 02 03 01 00 07", 64), [](auto) { return true; }, {}, {}),
                 TransportException);
    EXPECT_TRUE(bench.MainDevice.Written().empty());
    // A stop requested before the call makes the query throw OperationCanceledError and leave no
    // read running.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(bench.Level(cancelled.get_token()), OperationCanceledError);
    EXPECT_EQ(bench.Transport->ReadsInFlight(), 0);
}

// A pool that starts `allowed` threads and then refuses, as when the system has no thread left.
// Kept for the life of the process (never destroyed, still reachable): it must outlive the threads
// it started.
ThreadPool& PoolStartingAtMost(int allowed) {
    // Each call adds a pool to a vector that is never freed, so threads detached by any pool
    // always find it alive.
    static auto* const kept = new std::vector<std::unique_ptr<ThreadPool>>();
    // Shared by every copy of the starter, so the count spans all threads this pool starts.
    auto left = std::make_shared<std::atomic<int>>(allowed);
    // fetch_sub returns the value before the decrement: with allowed 2, the first two starts see 2
    // and 1 and run the loop on a new thread, and the third sees 0 and throws
    // resource_unavailable_try_again.
    kept->push_back(std::make_unique<ThreadPool>([left](std::function<void()> loop) {
        if (left->fetch_sub(1) <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(loop)).detach();
    }));
    return *kept->back();
}

// Runs `query` on a thread of its own and waits for it at most `limit`; false when it did not end.
// Everything the query touches must be owned by `query`: a query that never ends is left running.
bool EndsWithin(std::chrono::milliseconds limit, std::function<void()> query) {
    // The latch is shared with the detached thread, so it stays alive if the wait gives up first.
    auto ended = std::make_shared<CountdownLatch>(1);
    std::thread([ended, query = std::move(query)] {
        query();
        ended->CountDown();
    }).detach();
    // WaitFor returns false when the limit passes first; the thread is then left running.
    return ended->WaitFor(limit);
}

// A read that cannot start (the pool has no thread to give) ends the query at once with that
// failure, whether no read, the main read or some companions' reads are already running; nothing
// is left counted or reading, and the next query on the same sessions gets its answer.
TEST(HyperXCloud3S, AReadThatCannotStartEndsTheQueryAndTheNextQueryWorks) {
    // The bench listens on the main collection and three companions, four reads in all, so a
    // refusal after 0 to 3 started reads covers every point before the last read.
    for (int started : {0, 1, 2, 3}) {
        SCOPED_TRACE(std::to_string(started) + " reads started before the pool refused");
        // Held by shared_ptr so that a query that hangs keeps the bench alive after the test has
        // moved on.
        auto bench = std::make_shared<Cloud3SBench>();
        bench->AddCompanion("r#companion-2");
        bench->AddCompanion("r#companion-3");
        bench->MainDevice.OnOutput("0C", {"0C 02 03 01 00 06 37"});
        auto& refusing = PoolStartingAtMost(started);
        auto failure = std::make_shared<std::exception_ptr>();
        ASSERT_TRUE(EndsWithin(std::chrono::seconds(10), [bench, failure, &refusing] {
            try {
                bench->Level({}, refusing);
            } catch (...) {
                *failure = std::current_exception();
            }
        })) << "the query waits for a read that never started";
        // The exception must have been captured, and it must be the pool's std::system_error.
        ASSERT_TRUE(*failure) << "the query went on without its reads";
        EXPECT_THROW(std::rethrow_exception(*failure), std::system_error);
        EXPECT_TRUE(bench->MainDevice.Written().empty()) << "the request went out with reads missing";
        EXPECT_EQ(bench->Transport->ReadsInFlight(), 0);

        // The next query, on the default pool, gets its answer from the same sessions, and the
        // refused reads have not dropped any companion.
        EXPECT_EQ(bench->Level(), Padded("0C 02 03 01 00 06 37", 64));
        EXPECT_EQ(bench->Companions.size(), 3u);
        EXPECT_EQ(bench->Transport->ReadsInFlight(), 0);
    }
}

// A companion read stuck in its driver holds the query no longer than ArmedReads::StopWait after
// the answer came; the session it reads stays open until the read has returned.
TEST(HyperXCloud3S, ACompanionReadThatIgnoresTheStopIsLeftBehind) {
    auto stuck = std::make_shared<Testing::Blocker>();
    auto closed = std::make_shared<CountdownLatch>(1);
    // Releases the read in any case, so a query that waits without limit fails here instead of
    // hanging the suite.
    std::jthread watchdog([stuck](std::stop_token stop) {
        for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stuck->Open();
    });
    Cloud3SBench bench;
    // Appended as a second companion with a 32-byte input; its read blocks until stuck is opened,
    // and closed counts down once the session has closed.
    bench.Companions.push_back({std::make_shared<Testing::StuckHidSession>(stuck, closed), 32});
    bench.MainDevice.OnOutput("0C", {"0C 02 03 01 00 06 37"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Level(), Padded("0C 02 03 01 00 06 37", 64));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The query returns the main answer well before the watchdog's 30 s, so it did not wait for
    // the stuck read.
    EXPECT_LT(waited, std::chrono::seconds(15)) << "the query waited for the stuck read";
    // Dropping the bench's references does not close the session while the stuck read still runs.
    bench.Companions.clear();
    EXPECT_FALSE(closed->WaitFor(std::chrono::milliseconds(0))) << "the session closed under the running read";
    // Once released, the read returns and the session can close.
    stuck->Open();
    EXPECT_TRUE(closed->WaitFor(std::chrono::seconds(30)));
}

// The mend: a Cloud III S read closes every session it opened, whichever way it ends.
TEST(HyperXCloud3S, ReadClosesEverySessionOnEveryPath) {
    struct Case {
        const char* Name;
        std::function<void(SimulatedHyperXHeadset&, Testing::SimulatedHidDevice& second)> Setup;
        std::optional<ReadIssue> Failure;  // none: a reading
    };
    // A companion that vanishes at open fails the whole read with Disconnected, while one refused
    // with AccessDenied is passed over and the read still gives 80.
    const Case cases[] = {
        {"SecondCompanionVanishesAtOpen",
         [](auto&, auto& second) { second.FailOpen(ReadIssue::Disconnected, "设备已断开"); }, ReadIssue::Disconnected},
        {"SecondCompanionRefusedAtOpen",
         [](auto&, auto& second) { second.FailOpen(ReadIssue::AccessDenied, "拒绝访问"); }, std::nullopt},
        {"MainInputCloses", [](auto& h, auto&) { h.Device().CloseInput(); }, ReadIssue::Disconnected},
        {"MainWriteFails", [](auto& h, auto&) { h.Device().FailIo(ReadIssue::IoError, "写入失败"); }, ReadIssue::IoError},
        {"Online", [](auto&, auto&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto simulated = std::make_shared<SimulatedTransport>();
        const auto main = Collection(K::Cloud3S);
        SimulatedHyperXHeadset headset(*simulated, main);
        auto secondCollection = SimulatedHyperXHeadset::CompanionOf(main);
        secondCollection.Path = "r#second";
        auto& second = simulated->AddHid(secondCollection);
        c.Setup(headset, second);
        auto transport = std::make_shared<InterceptingTransport>(simulated);
        HyperXHeadsetAdapter adapter;
        const auto target = OnlyTarget(adapter, {main, SimulatedHyperXHeadset::CompanionOf(main), secondCollection});
        // Both companions, the default one and "r#second", belong to the target.
        ASSERT_EQ(target.InputCollections.size(), 2u);
        try {
            const auto reading = adapter.Read(target, transport, {}, {});
            // A reading is correct only for rows that expect no failure.
            EXPECT_FALSE(c.Failure);
            EXPECT_EQ(reading.Percentage, 80);
        } catch (const TransportException& e) {
            EXPECT_EQ(c.Failure, e.Issue());
        }
        // Whichever way the read ended, no session or read is left.
        EXPECT_EQ(transport->LiveSessions(), 0);
        EXPECT_EQ(transport->ReadsInFlight(), 0);
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
