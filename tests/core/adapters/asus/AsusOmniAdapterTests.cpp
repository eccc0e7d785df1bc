/*
 * Drives the receiver adapter against a simulated receiver that exposes a control collection plus
 * separate mouse and keyboard collections. Detect turns the collection inventory into one target.
 * ReadDevices then requests the pair list on the control collection, queries each paired device it
 * knows on that device's own collection, and returns one reading per device. The fixture shares
 * one transport and one gate store with the adapter, so tests can block collections or inject I/O
 * failures and afterwards inspect what each simulated collection received.
 */
#include <gtest/gtest.h>

#include "core/Transport.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedAsus.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Padded;
using Testing::SimulatedAsusOmni;
using Testing::SimulatedTransport;
namespace P = AsusHidProtocol;
using C = ChargingState;

struct AsusOmniAdapterTest : ::testing::Test {
    std::shared_ptr<SimulatedTransport> transport = std::make_shared<SimulatedTransport>();
    std::shared_ptr<SafetyGateStore> gate = std::make_shared<SafetyGateStore>();
    AsusOmniAdapter adapter{gate};

    // Throws unless detection yields exactly one target, so a test never goes on with an empty or
    // ambiguous target list.
    DeviceTarget OnlyTarget(const SimulatedAsusOmni& omni) {
        auto targets = adapter.Detect(DeviceInventory{.Hid = omni.Collections()});
        if (targets.size() != 1) throw std::runtime_error("expected one OMNI target");
        return targets[0];
    }

    // Every frame the receiver's collections received passed the whitelist.
    static void ExpectWhitelisted(SimulatedAsusOmni& omni) {
        for (const std::uint16_t page : {0xFF00, 0xFF01, 0xFF02}) {
            // Pages a given receiver lacks are skipped.
            if (!omni.Device(page)) continue;
            for (const auto& frame : omni.Device(page)->Written()) {
                SCOPED_TRACE(Testing::Hex(frame));
                EXPECT_TRUE(P::AllowsRequest(frame));
            }
        }
    }
};

// The default simulation pairs one mouse and one keyboard. The mouse reading comes first, and each
// collection receives exactly one padded query in the order control, mouse, keyboard.
TEST_F(AsusOmniAdapterTest, ReadsThePairedMouseThenKeyboard) {
    SimulatedAsusOmni omni(*transport, "omni");
    omni.MouseCharging = true;
    const auto target = OnlyTarget(omni);
    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].Device, (DeviceIdentity{.Id = "asus-omni:omni:mouse",
                                                  .Name = "ROG Harpe Ace Mini",
                                                  .Kind = DeviceKind::Mouse,
                                                  .Source = AdaptationSource::Catalog,
                                                  .Verification = VerificationTier::DocsOnly,
                                                  .Connection = DeviceConnection::Receiver,
                                                  .SourceLabel = "华硕 OMNI 接收器"}));
    EXPECT_EQ(readings[0].Percentage, 70);
    EXPECT_EQ(readings[0].Charging, C::Charging);
    EXPECT_FALSE(readings[0].IsEstimated);
    EXPECT_EQ(readings[0].Link, LinkState::Online);
    EXPECT_EQ(readings[1].Device.Id, "asus-omni:omni:kb");
    EXPECT_EQ(readings[1].Device.Name, "ROG Azoth");
    EXPECT_EQ(readings[1].Device.Kind, DeviceKind::Keyboard);
    EXPECT_EQ(readings[1].Percentage, 90);
    EXPECT_EQ(readings[1].Charging, C::NotCharging);

    EXPECT_EQ(omni.Device(0xFF02)->Written(), std::vector<Testing::ByteVector>{Padded("01 A0", 64)});
    EXPECT_EQ(omni.Device(0xFF01)->Written(), std::vector<Testing::ByteVector>{Padded("03 12 07", 64)});
    EXPECT_EQ(omni.Device(0xFF00)->Written(), std::vector<Testing::ByteVector>{Padded("02 12 01", 64)});
    ExpectWhitelisted(omni);
    // Each collection is opened once and bound to one report id for both directions: 1 for the
    // pair list, 3 for the mouse, and 2 for the keyboard, matching the first byte written to it.
    const std::pair<std::uint16_t, std::uint8_t> reportIds[] = {{0xFF02, 1}, {0xFF01, 3}, {0xFF00, 2}};
    for (const auto& [page, id] : reportIds) {
        const auto opens = omni.Device(page)->Opens();
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].RequiredOutputReportId, id);
        EXPECT_EQ(opens[0].RequiredInputReportId, id);
    }
    EXPECT_EQ(transport->OpenedPaths(), (std::vector<std::string>{"omni#FF02", "omni#FF01", "omni#FF00"}));
    // Read returns the first of those readings, the mouse.
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Device.Id, "asus-omni:omni:mouse");
}

// Only the first paired id matching a known mouse is read, so 0x1234 is skipped and 0x1C0E is
// never queried after 0x1B65. The keyboard table's layout picks the level byte: 0x1B06 reads the
// late byte and gets 90, while 0x1A85 reads the early byte of a late-layout reply and gets no
// percentage.
TEST_F(AsusOmniAdapterTest, ThePairListDecidesWhatIsRead) {
    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Paired;
        bool LateLayout;
        std::vector<std::string> Ids;
        std::vector<std::optional<int>> Percentages;
    };
    const Case cases[] = {
        {"FirstKnownMouseOnly", {0x1234, 0x1B65, 0x1C0E}, false, {"asus-omni:r:mouse"}, {70}},
        {"LateLayoutKeyboard", {0x1B06}, true, {"asus-omni:r:kb"}, {90}},
        {"EarlyLayoutKeyboardReadsEarlyByte", {0x1A85}, true, {"asus-omni:r:kb"}, {std::nullopt}},
        {"UnknownIdsOnly", {0x1234}, false, {}, {}},
        {"NothingPaired", {}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh transport per case keeps opened paths and written frames from mixing between
        // cases.
        transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusOmni omni(*transport, "r");
        omni.Paired = c.Paired;
        omni.KeyboardLateLayout = c.LateLayout;
        const auto readings = adapter.ReadDevices(OnlyTarget(omni), transport, {}, {});
        ASSERT_EQ(readings.size(), c.Ids.size());
        for (std::size_t i = 0; i < readings.size(); ++i) {
            EXPECT_EQ(readings[i].Device.Id, c.Ids[i]);
            EXPECT_EQ(readings[i].Percentage, c.Percentages[i]);
        }
        ExpectWhitelisted(omni);
    }
}

// Standby and silence both appear as asleep, but only silence carries a timeout issue.
TEST_F(AsusOmniAdapterTest, PairedDevicesAsleepOrSilent) {
    SimulatedAsusOmni omni(*transport, "r");
    omni.MouseLevel = 0;         // standby: level 0 without the charging flag
    omni.KeyboardLevel.reset();  // no answer
    const auto readings = adapter.ReadDevices(OnlyTarget(omni), transport, {}, {});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].Link, LinkState::Asleep);
    EXPECT_EQ(readings[0].Issue, ReadIssue::None);
    EXPECT_EQ(readings[1].Link, LinkState::Asleep);
    EXPECT_EQ(readings[1].Issue, ReadIssue::Timeout);
    for (const auto& r : readings) {
        EXPECT_EQ(r.Percentage, std::nullopt);
        EXPECT_EQ(r.Charging, C::Unknown);
        EXPECT_EQ(r.Detail, std::nullopt);
    }
}

// If the pair list never answers, no device is known. Read then falls back to the receiver's own
// identity with a timeout, and the mouse collection is never written.
TEST_F(AsusOmniAdapterTest, NoReadingsGiveTheReceiversTimeout) {
    SimulatedAsusOmni omni(*transport, "r");
    omni.PairListSilent = true;
    const auto target = OnlyTarget(omni);
    EXPECT_TRUE(adapter.ReadDevices(target, transport, {}, {}).empty());
    const auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Device, target.Device);
    EXPECT_EQ(reading.Link, LinkState::Asleep);
    EXPECT_EQ(reading.Issue, ReadIssue::Timeout);
    EXPECT_EQ(reading.Detail, "OMNI 接收器暂未读到已配对设备");
    EXPECT_TRUE(omni.Device(0xFF01)->Written().empty());
}

TEST_F(AsusOmniAdapterTest, DetectsReceiversWithAControlCollection) {
    // The page list includes a second control collection, yet detection yields one target. Its
    // endpoint is the first control collection, at index 1, and its input collections list the
    // keyboard collection before the mouse collection.
    SimulatedAsusOmni full(*transport, "a", {0xFF00, 0xFF02, 0xFF01, 0xFF02});
    const auto target = OnlyTarget(full);
    EXPECT_EQ(target.Device, (DeviceIdentity{.Id = "asus-omni:a",
                                             .Name = "ASUS ROG OMNI 接收器",
                                             .Kind = DeviceKind::Other,
                                             .Source = AdaptationSource::Catalog,
                                             .Verification = VerificationTier::DocsOnly,
                                             .Connection = DeviceConnection::Receiver,
                                             .SourceLabel = "华硕 OMNI 接收器"}));
    EXPECT_EQ(target.Endpoint, ReceiverEndpoint(full.Collections()[1]));
    ASSERT_EQ(target.InputCollections.size(), 2u);
    EXPECT_EQ(target.InputCollections[0].UsagePage, 0xFF00);
    EXPECT_EQ(target.InputCollections[1].UsagePage, 0xFF01);

    // Without a mouse collection only the keyboard is read.
    SimulatedAsusOmni noMouse(*transport, "b", {0xFF02, 0xFF00});
    const auto keyboardOnly = adapter.ReadDevices(OnlyTarget(noMouse), transport, {}, {});
    ASSERT_EQ(keyboardOnly.size(), 1u);
    EXPECT_EQ(keyboardOnly[0].Device.Kind, DeviceKind::Keyboard);

    // Detection needs both a control collection and at least one input collection.
    SimulatedAsusOmni noControl(*transport, "c", {0xFF01, 0xFF00});
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = noControl.Collections()}).empty());
    SimulatedAsusOmni controlOnly(*transport, "d", {0xFF02});
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = controlOnly.Collections()}).empty());

    // A control collection is recognised only when its interface number, usage page, output length
    // and product id are as simulated and its metadata carries no issue.
    const auto control = SimulatedAsusOmni::Collection("e", 0xFF02);
    EXPECT_TRUE(AsusOmniAdapter::IsOmniCollection(control));
    auto changed = control;
    changed.InterfaceNumber = 1;
    EXPECT_FALSE(AsusOmniAdapter::IsOmniCollection(changed));
    changed = SimulatedAsusOmni::Collection("e", 0xFF03);
    EXPECT_FALSE(AsusOmniAdapter::IsOmniCollection(changed));
    changed = control;
    changed.OutputLength = 63;
    EXPECT_FALSE(AsusOmniAdapter::IsOmniCollection(changed));
    changed = control;
    changed.ProductId = 0x1ACF;
    EXPECT_FALSE(AsusOmniAdapter::IsOmniCollection(changed));
    changed = control;
    changed.MetadataIssue = ReadIssue::IoError;
    EXPECT_FALSE(AsusOmniAdapter::IsOmniCollection(changed));
}

TEST_F(AsusOmniAdapterTest, GateMismatchAndTransportFailures) {
    SimulatedAsusOmni omni(*transport, "r");
    auto target = OnlyTarget(omni);

    // A disconnect on the mouse collection propagates as an exception instead of becoming an issue
    // on a reading.
    omni.Device(0xFF01)->FailIo(ReadIssue::Disconnected, "设备已断开");
    EXPECT_THROW(adapter.ReadDevices(target, transport, {}, {}), TransportException);

    // Blocking a collection hides the receiver from detection, yet reading the existing target
    // returns one error reading carrying the gate's reason.
    gate->Block(omni.Collections()[0], "可疑");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = omni.Collections()}).empty());
    auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Issue, ReadIssue::IoError);
    EXPECT_EQ(readings[0].Detail, "安全门已拦截：可疑");

    // An endpoint whose interface number no longer matches yields a mismatch reading under the
    // receiver's id. The control collection's open count stays at the one open from the first
    // read, so neither the blocked nor the mismatched read opened it.
    target.Endpoint = omni.Collections()[0];
    std::get<HidInterface>(target.Endpoint).InterfaceNumber = 0;
    readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Detail, "OMNI 控制集合不匹配");
    EXPECT_EQ(readings[0].Device.Id, "asus-omni:r");
    EXPECT_EQ(omni.Device(0xFF02)->OpenCount(), 1);
}

// The adapter does not implement the presence interface, and the registry gives it the multi-read
// budget.
TEST_F(AsusOmniAdapterTest, IsReadOnlyInFullPollsWithTheLongerBudget) {
    EXPECT_EQ(dynamic_cast<IPresenceAdapter*>(&adapter), nullptr);
    EXPECT_EQ(AdapterRegistry::ReadBudget(adapter), AdapterRegistry::kMultiReadBudget);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
