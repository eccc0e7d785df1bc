/*
 * Exercises ExtendedPeripheralsAdapter against SimulatedTransport devices, one catalogued vendor
 * and product pair per case. Each read test scripts how the simulated device answers an output or
 * feature request, detects exactly one target from a one-collection inventory and reads it. It
 * then checks the reading, the name and the id, how many frames went out, and that each frame
 * passes the whitelist of the kind P::Find gives for those ids. The remaining tests pin which
 * copies of a collection are opened and with which report ids, which collection shapes are
 * detected or refused, and what a presence probe reports across two successive answers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "tests/support/AdapterRefusals.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

namespace P = ExtendedPeripheralProtocol;
using K = ExtendedProtocolKind;
using Testing::ByteVector;
using Testing::ExpectedReading;
using Testing::ExtendedCollection;
using Testing::Hex;
using Testing::Padded;
using Testing::SimulatedHidDevice;
using Testing::SimulatedTransport;
using C = ChargingState;
using namespace std::chrono_literals;

// Detects on an inventory holding only the given collections and expects one target. When there is
// none it returns a default DeviceTarget, so the test records the failure and carries on instead
// of indexing an empty vector.
DeviceTarget OnlyTarget(const ExtendedPeripheralsAdapter& adapter, std::vector<HidInterface> collections) {
    auto targets = adapter.Detect(DeviceInventory{.Hid = std::move(collections)});
    EXPECT_EQ(targets.size(), 1u);
    return targets.empty() ? DeviceTarget{} : targets[0];
}

// Every frame written, output or feature, is the whitelisted request of the row's kind.
void ExpectWhitelisted(const SimulatedHidDevice& device, K kind) {
    // Output and feature frames are merged so that one loop checks both kinds of write.
    auto frames = device.Written();
    const auto features = device.FeaturesWritten();
    frames.insert(frames.end(), features.begin(), features.end());
    for (const auto& frame : frames) {
        // The Scyrox2E kind is checked by its own predicate, which takes no kind argument; every
        // other kind goes through AllowsRequest with the kind.
        const bool allowed = kind == K::Scyrox2E ? P::AllowsScyrox2E(frame) : P::AllowsRequest(kind, frame);
        EXPECT_TRUE(allowed) << Hex(frame);
    }
}

// Takes the frame by value and returns the copy with one byte set; the index must lie inside the
// frame. For example, With(Padded("00 55 10", 33), 26, 64) gives a 33-byte frame whose byte 26 is
// 64, which the Aula row expects to read as 64 percent.
ByteVector With(ByteVector frame, std::size_t index, std::uint8_t value) {
    frame[index] = value;
    return frame;
}

// A Keychron keyboard answering its feature request with `noise` unrelated input reports first.
void KeychronAnswers(SimulatedHidDevice& device, int noise, std::uint8_t percentage) {
    // Fires on a feature write that begins B3 06 and answers with `noise` filler reports, each
    // padded to 65 bytes, followed by the real reply as the last report.
    device.OnFeatureWriteInput("B3 06", [=](std::span<const std::uint8_t>) {
        // noise is an int, so it is cast for the vector size; noise 2 yields three reports, with
        // the reply third.
        std::vector<ByteVector> frames(static_cast<std::size_t>(noise), Padded("01 02 03", 65));
        frames.push_back(Testing::KeychronReply(percentage, 65));
        return frames;
    });
}

// Each row pairs vendor and product ids with a scripted answer and with the reading, device name
// and write count the adapter must produce.
TEST(ExtendedPeripheralsAdapter, ReadsEachProtocolKind) {
    using Setup = std::function<void(SimulatedHidDevice&)>;
    // Both helpers capture prefix and reply by value because the returned Setup runs after the
    // helper has returned; output answers an output report, feature answers a feature report.
    const auto output = [](const char* prefix, ByteVector reply) -> Setup {
        return [prefix, reply](SimulatedHidDevice& d) { d.OnOutput(prefix, {Hex(reply)}); };
    };
    const auto feature = [](const char* prefix, ByteVector reply) -> Setup {
        return [prefix, reply](SimulatedHidDevice& d) { d.OnSetFeature(prefix, Hex(reply)); };
    };
    struct Case {
        const char* Name;
        std::uint16_t VendorId;
        std::uint16_t ProductId;
        Setup Answer;
        ExpectedReading Expected;
        // The expected device name, kept apart from Name, which only labels the trace.
        std::string Name_ = {};
        // No row overrides this, so every kind is expected to send exactly one frame, with output
        // and feature writes counted together.
        std::size_t Writes = 1;
    };
    // Row pairs that share a reply but differ in ids expect different charging states
    // (PulsarReceiver NotCharging against PulsarCable Charging, and likewise
    // AjazzCableCharges/AjazzReceiver and AudezeReceiver/AudezeCable), so charging follows the
    // matched ids, not the reply. Rows with an empty setup expect Asleep with Timeout, while an
    // echoed or unparseable reply (GearHubEcho, GearHubGarbage) gives Asleep with no issue. A
    // reply that is the third report is accepted; one that is the seventh times out.
    const Case cases[] = {
        {"PulsarReceiver", 0x3710, 0x5403, feature("00 00 08 81", Testing::PulsarReply(77)),
         {77, false, C::NotCharging, LinkState::Online}, "Pulsar X2 V3 Mini"},
        {"PulsarCable", 0x3710, 0x3402, feature("00 00 08 81", Testing::PulsarReply(77)),
         {77, false, C::Charging, LinkState::Online}, "Pulsar X2 V3 Mini"},
        {"PulsarIdle", 0x3710, 0x5403, [](SimulatedHidDevice&) {}, {{}, false, C::Unknown, LinkState::Asleep,
                                                                    ReadIssue::Timeout}, "Pulsar X2 V3 Mini"},
        {"EweadnNamesTheModel", 0x089D, 0x062F, output("00 30", Testing::EweadnReply(40, false, "M302")),
         {40, false, C::NotCharging, LinkState::Online}, "EWEADN H2"},
        {"EweadnAsleep", 0x089D, 0x062F, output("00 30", Padded("00 02", 33)),
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None, "EWEADN 鼠标正在休眠"}, "EWEADN S9"},
        {"EweadnSilent", 0x089D, 0x062F, [](SimulatedHidDevice&) {},
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout}, "EWEADN S9"},
        {"AjazzCableCharges", 0x248A, 0x5D2E, output("00 10", Testing::AjazzV2MaxLongReply(60, 0)),
         {60, false, C::Charging, LinkState::Online}, "AJAZZ AJ179 V2 MAX"},
        {"AjazzReceiver", 0x249A, 0x5C2F, output("00 10", Testing::AjazzV2MaxLongReply(60, 0)),
         {60, false, C::NotCharging, LinkState::Online}, "AJAZZ AJ179 V2 MAX"},
        {"GearHub", 0x3151, 0x402D, feature("00 F7", Padded("00 00 00 2A", 65)),
         {42, false, C::Unknown, LinkState::Online}, "AJAZZ AJ179 Pro"},
        {"GearHubEcho", 0x3151, 0x402D, feature("00 F7", Padded("00 F7", 65)),
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None}, "AJAZZ AJ179 Pro"},
        {"GearHubGarbage", 0x3151, 0x402D, feature("00 F7", Padded("00 01 00 C8", 65)),
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None}, "AJAZZ AJ179 Pro"},
        {"MchoseV3", 0x3837, 0x1014, output("4D 01", Testing::MchoseV3Reply(88, 1)),
         {88, false, C::Charging, LinkState::Online}, "MCHOSE V3 鼠标"},
        {"MchoseV3Asleep", 0x3837, 0x1016, output("4D 01", Testing::MchoseV3Reply(0, 0, false)),
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None, "迈从 V3 鼠标正在休眠"}, "MCHOSE V3 鼠标"},
        {"Aula", 0x0C45, 0xFEFC, output("00 AA 10", With(Padded("00 55 10", 33), 26, 64)),
         {64, false, C::Unknown, LinkState::Online}, "AULA F87 Pro V2C"},
        {"KeychronThirdReport", 0x3434, 0xD028, [](SimulatedHidDevice& d) { KeychronAnswers(d, 2, 70); },
         {70, false, C::Unknown, LinkState::Online}, "Keychron Ultra-Link 8K"},
        {"KeychronAfterSixOthers", 0x3434, 0xD028, [](SimulatedHidDevice& d) { KeychronAnswers(d, 6, 70); },
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout}, "Keychron Ultra-Link 8K"},
        {"AudezeReceiver", 0x3329, 0x4B19, output("06 07 80", Testing::AudezeReply(50)),
         {50, false, C::NotCharging, LinkState::Online}, "Audeze Maxwell"},
        {"AudezeCable", 0x3329, 0x4B1A, output("06 07 80", Testing::AudezeReply(50)),
         {50, false, C::Charging, LinkState::Online}, "Audeze Maxwell"},
        {"ScyroxNamesTheModel", 0x395A, 0x000D, output("08 2E", Testing::ScyroxReply(8, 66, 1, 0x000D)),
         {66, false, C::Charging, LinkState::Online}, "Scyrox V8S"},
        {"ScyroxAsleep", 0x395A, 0x0002, output("08 2E", With(Testing::ScyroxReply(8, 66, 1, 2), 62, 1)),
         {{}, false, C::Unknown, LinkState::Asleep, ReadIssue::None, "Scyrox 鼠标未连接或正在休眠"}, "Scyrox 鼠标"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The id is expected as "ext:r1", so it is built from the receiver id given here, not from
        // the path.
        const auto collection = ExtendedCollection("r1", "p1", c.VendorId, c.ProductId);
        auto transport = std::make_shared<SimulatedTransport>();
        auto& device = transport->AddHid(collection);
        c.Answer(device);
        // Built with no gate store and a zero duration instead of the defaults the other tests
        // use.
        ExtendedPeripheralsAdapter adapter(nullptr, 0ms);
        const auto target = OnlyTarget(adapter, {collection});
        const auto reading = adapter.Read(target, transport, {}, {});
        Testing::ExpectReading(reading, c.Expected);
        EXPECT_EQ(reading.Device.Name, c.Name_);
        EXPECT_EQ(reading.Device.Id, "ext:r1");
        // Output and feature writes are summed against the row's Writes.
        EXPECT_EQ(device.Written().size() + device.FeaturesWritten().size(), c.Writes);
        // P::Find is dereferenced without a check, so every row's ids must be in the catalogue.
        ExpectWhitelisted(device, P::Find(c.VendorId, c.ProductId)->Protocol);
    }
}

TEST(ExtendedPeripheralsAdapter, OpensTheCopiesEachKindNeeds) {
    auto transport = std::make_shared<SimulatedTransport>();
    const auto keychron = ExtendedCollection("r1", "p1", 0x3434, 0xD028);
    auto& device = transport->AddHid(keychron);
    KeychronAnswers(device, 0, 70);
    ExtendedPeripheralsAdapter adapter;
    adapter.Read(OnlyTarget(adapter, {keychron}), transport, {}, {});
    // This device needs two opens, in this order: a read-only copy that requires input report
    // 0xB4, then a feature-only copy that requires feature report 0xB3.
    const auto opens = device.Opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_TRUE(opens[0].ReadOnly);
    EXPECT_EQ(opens[0].RequiredInputReportId, 0xB4);
    EXPECT_TRUE(opens[1].FeatureOnly);
    EXPECT_EQ(opens[1].RequiredFeatureReportId, 0xB3);
    // The request goes out padded to 64 bytes, although the simulated input reports are 65.
    EXPECT_EQ(device.FeaturesWritten(), std::vector<ByteVector>{Padded("B3 06", 64)});

    const auto audeze = ExtendedCollection("r2", "p2", 0x3329, 0x4B19);
    auto& headset = transport->AddHid(audeze);
    headset.OnOutput("06 07 80", {Hex(Testing::AudezeReply(50))});
    adapter.Read(OnlyTarget(adapter, {audeze}), transport, {}, {});
    // The headset's single open requires output report 6 and input report 7.
    EXPECT_EQ(headset.Opens()[0].RequiredOutputReportId, 6);
    EXPECT_EQ(headset.Opens()[0].RequiredInputReportId, 7);
}

TEST(ExtendedPeripheralsAdapter, AudezeDongleWithoutHeadsetIsNotAsked) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto receiver = ExtendedCollection("r1", "p1", 0x3329, 0x4B19);
    // With this product string on the receiver ids, the adapter answers Offline with its detail
    // from the string alone, and the transport shows that no path was opened.
    receiver.Product = "Audeze Maxwell Dongle ";
    transport->AddHid(receiver);
    ExtendedPeripheralsAdapter adapter;
    Testing::ExpectReading(adapter.Read(OnlyTarget(adapter, {receiver}), transport, {}, {}),
                           {{}, false, C::Unknown, LinkState::Offline, ReadIssue::None, "Audeze 接收器报告耳机未连接"});
    EXPECT_TRUE(transport->OpenedPaths().empty());

    // The cable ids with the same product string are still queried and read 50, so the string
    // shortcut applies only to the receiver ids.
    auto cable = ExtendedCollection("r2", "p2", 0x3329, 0x4B1A);
    cable.Product = "Audeze Maxwell Dongle ";
    transport->AddHid(cable).OnOutput("06 07 80", {Hex(Testing::AudezeReply(50))});
    EXPECT_EQ(adapter.Read(OnlyTarget(adapter, {cable}), transport, {}, {}).Percentage, 50);
}

TEST(ExtendedPeripheralsAdapter, Matching) {
    ExtendedPeripheralsAdapter adapter;
    const auto detects = [&](const std::vector<HidInterface>& collections) {
        return adapter.Detect(DeviceInventory{.Hid = collections}).size();
    };
    // The entry is not detected with interface number 2 or with none, so it matches only what the
    // default collection carries, which the read table shows is detected.
    auto pulsar = ExtendedCollection("r1", "p1", 0x3710, 0x5403);
    pulsar.InterfaceNumber = 2;
    EXPECT_EQ(detects({pulsar}), 0u);
    pulsar.InterfaceNumber.reset();
    EXPECT_EQ(detects({pulsar}), 0u);

    auto keychron = ExtendedCollection("r1", "p1", 0x3434, 0xD028);
    // This shape needs a 64-byte feature report; one byte shorter and it is not detected.
    keychron.UsagePage = 0xFF00;
    keychron.FeatureLength = 64;
    keychron.InputLength = 65;
    EXPECT_EQ(detects({keychron}), 1u);
    keychron.FeatureLength = 63;
    EXPECT_EQ(detects({keychron}), 0u);

    // Two 64/64 collections of one Scyrox receiver: nothing, and nothing recorded.
    auto gate = std::make_shared<SafetyGateStore>();
    // Two collections on one receiver with identical ids and shape: detection drops the pair
    // without recording a rejection in the gate.
    const auto scyrox = ExtendedCollection("r1", "p1", 0x395A, 0x0004);
    auto second = ExtendedCollection("r1", "p2", 0x395A, 0x0004);
    EXPECT_TRUE(ExtendedPeripheralsAdapter(gate).Detect(DeviceInventory{.Hid = {scyrox, second}}).empty());
    EXPECT_TRUE(gate->RecentRejections().empty());

    // A Scyrox collection naming two input ids is not read.
    const auto target = OnlyTarget(adapter, {scyrox});
    auto twoIds = scyrox;
    twoIds.InputReportIds = "08,09";
    EXPECT_EQ(detects({twoIds}), 0u);
    // A target detected on the one-id collection but pointed at the two-id one is refused at read
    // time with the mismatch detail; the transport has no devices, so the refusal needs none.
    auto moved = target;
    moved.Endpoint = twoIds;
    auto transport = std::make_shared<SimulatedTransport>();
    EXPECT_EQ(adapter.Read(moved, transport, {}, {}).Detail, "扩展外设控制集合不匹配");

    auto otherShape = scyrox;
    // The same collection with a 65-byte input report serves as the mismatched shape for the
    // shared gate and mismatch checks.
    otherShape.InputLength = 65;
    Testing::ExpectGateAndMismatchRefusals<ExtendedPeripheralsAdapter>(scyrox, otherShape, "扩展外设控制集合不匹配");

    // VerifiedRequest throws TransportException for Scyrox2E and PulsarSonix at 64 bytes and
    // returns the Eweadn30 request padded to the 33 bytes asked for.
    EXPECT_THROW(ExtendedPeripheralsAdapter::VerifiedRequest(K::Scyrox2E, 64), TransportException);
    EXPECT_THROW(ExtendedPeripheralsAdapter::VerifiedRequest(K::PulsarSonix, 64), TransportException);
    EXPECT_EQ(ExtendedPeripheralsAdapter::VerifiedRequest(K::Eweadn30, 33), Padded("00 30", 33));
}

TEST(ExtendedPeripheralsAdapter, ProbeSaysHowTheDeviceIsConnected) {
    auto transport = std::make_shared<SimulatedTransport>();
    const auto mouse = ExtendedCollection("r1", "p1", 0x089D, 0x062F);
    auto& device = transport->AddHid(mouse);
    // Times(1) makes the full reply answer only the first request; every later request gets the
    // 33-byte "00 02" frame, which the read table treats as asleep.
    device.Times(1).OnOutput("00 30", {Hex(Testing::EweadnReply(40, false, "M156"))});
    device.OnOutput("00 30", {Hex(Padded("00 02", 33))});
    ExtendedPeripheralsAdapter adapter;
    const auto target = OnlyTarget(adapter, {mouse});
    // This device is detected as reached through a receiver, and the probe below reports
    // DeviceConnection::Receiver to match.
    EXPECT_EQ(target.Device.SourceLabel, "无线接收器");
    auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    ASSERT_TRUE(update->Battery);
    EXPECT_EQ(update->Battery->Percentage, 40);
    EXPECT_EQ(update->Connection, DeviceConnection::Receiver);
    // The second probe sees the asleep frame: Asleep with no issue and no battery, unlike a silent
    // device, which reports Timeout.
    update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::None);
    EXPECT_EQ(update->Battery, std::nullopt);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
