/*
 * Checks that TrayModel folds readings of one device, arriving under a receiver id and a USB cable
 * id, into a single status record. Each test feeds readings through the harness's Poll or Targeted
 * calls and checks the merged status, the active route, and the state saved by Snapshot. Logitech
 * routes and Razer 90B routes are merged; Razer routes are merged only when exactly one record
 * could be the device.
 */
#include <gtest/gtest.h>

#include "tests/tray/TrayTestSupport.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// The two ids differ in prefix and in the unit's letter case, yet every test here expects them to
// share one record.
const DeviceIdentity Receiver = Device("logitech-hidpp:R1/1/unit-AAAA", "MX Master 3", DeviceConnection::Receiver);
const DeviceIdentity Cable = Device("logitech-hidpp-direct:C1/unit-aaaa", "MX Master 3", DeviceConnection::UsbCable);

TEST(TrayModelRoutes, LogitechDeviceOnReceiverAndCableIsOneStatus) {
    ModelHarness h;
    h.Poll({Level(Receiver, 70, Start())}, Start());
    // The receiver sends a bare Asleep link and the cable sends a level in the same poll. The
    // merged status takes Online and 68 from the cable, and the cable becomes the active route.
    h.Poll({Link(Receiver, LinkState::Asleep, At(1min)), Level(Cable, 68, At(1min))}, At(1min));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    const auto& status = h.Status(Receiver.Id);
    EXPECT_EQ(status.Link, LinkState::Online);
    EXPECT_EQ(status.Percentage(), 68);
    EXPECT_EQ(h.model.ActiveRouteId(Receiver.Id), Cable.Id);

    // A targeted re-read under the cable id still lands on the one record.
    h.Targeted({Level(Cable, 67, At(2min))}, At(2min));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    EXPECT_EQ(h.Status(Receiver.Id).Percentage(), 67);
}

TEST(TrayModelRoutes, CableLendsItsChargingStateToTheReceiverLevel) {
    ModelHarness h;
    // The level comes from the receiver and the charging state from the cable's bare link. The one
    // status combines them, so IsCharging holds at 55 %.
    h.Poll({Level(Receiver, 55, Start(), ChargingState::NotCharging),
            Link(Cable, LinkState::Online, Start(), ChargingState::Charging)},
           Start());
    ASSERT_EQ(h.model.Devices().size(), 1u);
    const auto& status = h.Status(Receiver.Id);
    EXPECT_EQ(status.Percentage(), 55);
    EXPECT_EQ(status.Charging, ChargingState::Charging);
    EXPECT_TRUE(status.IsCharging());
}

TEST(TrayModelRoutes, StoredReadingNewerThanEveryOnlineRouteFallsBackToTheOtherKeys) {
    ModelHarness h;
    h.Poll({Level(Receiver, 70, At(5min))}, At(5min));
    // Both routes answer with older stamps; the one with a level wins over the bare one.
    h.Poll({Link(Receiver, LinkState::Online, At(1min), ChargingState::Charging), Level(Cable, 60, At(2min))}, At(5min));
    EXPECT_EQ(h.model.ActiveRouteId(Receiver.Id), Cable.Id);
    EXPECT_EQ(h.Status(Receiver.Id).Percentage(), 70);  // the older level does not overwrite
}

TEST(TrayModelRoutes, DuplicateRecordsOfOneUnitCollapseIntoTheOneWithAReading) {
    TrayState state{};
    // Duplicate saved records of one unit, with the learnt runtime and the history stored only
    // under the cable id. After the poll, the runtime must move to the receiver id with its learnt
    // values intact. The cable's history and runtime entries must be gone.
    state.Readings.Set(Receiver.Id, SavedBattery{Receiver, 70, false, Start(), false});
    state.Readings.Set(Cable.Id, SavedBattery{Cable, 60, false, Start(), false});
    state.History.Set(Cable.Id, SavedDeviceHistory{Start(), Start(), {}});
    SavedRuntimeEstimate learnt{};
    learnt.LearnedPercent = 12;
    learnt.LearnedHours = 3;
    state.Runtime.Set(Cable.Id, learnt);
    ModelHarness h({}, state);
    EXPECT_TRUE(h.Poll({Level(Receiver, 69, At(1min))}, At(1min)));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    const auto saved = h.model.Snapshot(nullptr);
    EXPECT_FALSE(saved.History.Contains(Cable.Id));
    ASSERT_TRUE(saved.Runtime.Contains(Receiver.Id));
    EXPECT_EQ(saved.Runtime.Find(Receiver.Id)->LearnedPercent, 12);
    EXPECT_FALSE(saved.Runtime.Contains(Cable.Id));
}

DeviceIdentity Razer(std::string id, DeviceConnection connection) {
    return Device(std::move(id), "Razer Viper V3 Pro", connection);
}

TEST(TrayModelRoutes, RazerReceiverAndCableOfOneMouseMerge) {
    ModelHarness h;
    const auto receiver = Razer("razer-90b:dongle-1", DeviceConnection::Receiver);
    // The prefix is upper case here. The merge still happens, as MergeableRazerIds confirms for
    // mixed case.
    const auto cable = Razer("RAZER-90B:cable-1", DeviceConnection::UsbCable);
    h.Poll({Level(receiver, 40, Start())}, Start());
    h.Poll({Link(receiver, LinkState::Offline, At(1min))}, At(1min));
    EXPECT_EQ(h.Status(receiver.Id).Link, LinkState::Offline);

    // The mouse is plugged in: the new cable id joins the receiver record and becomes its alias.
    h.Poll({Level(cable, 41, At(2min), ChargingState::Charging)}, At(2min));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    EXPECT_EQ(h.Status(receiver.Id).Percentage(), 41);
    EXPECT_EQ(h.model.ActiveRouteId(receiver.Id), cable.Id);
    h.Targeted({Level(cable, 45, At(3min), ChargingState::Charging)}, At(3min));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    EXPECT_EQ(h.Status(receiver.Id).Percentage(), 45);

    // Both routes in one poll: one reading, the cable preferred only when it has the better answer.
    h.Poll({Link(receiver, LinkState::Asleep, At(4min)), Level(cable, 46, At(4min), ChargingState::Charging)}, At(4min));
    ASSERT_EQ(h.model.Devices().size(), 1u);
    EXPECT_EQ(h.Status(receiver.Id).Link, LinkState::Online);
}

TEST(TrayModelRoutes, TwoRazerMiceOfOneModelAreNeverMerged) {
    ModelHarness h;
    const auto first = Razer("razer-90b:dongle-1", DeviceConnection::Receiver);
    const auto second = Razer("razer-90b:dongle-2", DeviceConnection::Receiver);
    const auto cable = Razer("razer-90b:cable-9", DeviceConnection::UsbCable);
    h.Poll({Level(first, 40, Start()), Level(second, 80, Start())}, Start());
    ASSERT_EQ(h.model.Devices().size(), 2u);

    // Later, a cable of that model alone: it cannot say which mouse it is.
    h.Poll({Link(first, LinkState::Offline, At(1min)), Level(cable, 50, At(1min))}, At(1min));
    // The cable cannot be matched to either of the two receiver mice, so it gets its own third
    // record. The first mouse keeps its 40 %.
    EXPECT_EQ(h.model.Devices().size(), 3u);
    EXPECT_EQ(h.Status(first.Id).Percentage(), 40);
    EXPECT_EQ(h.Status(cable.Id).Percentage(), 50);
}

TEST(TrayModelRoutes, MergeableRazerIds) {
    // Mergeable cases need the 90B prefix in any case over a cable or a receiver. The test rejects
    // a Bluetooth route, a plain razer prefix, and a record whose name is the dongle itself.
    EXPECT_TRUE(TrayModel::IsMergeableRazer90B(Razer("Razer-90B:x", DeviceConnection::UsbCable)));
    EXPECT_FALSE(TrayModel::IsMergeableRazer90B(Razer("razer-90b:x", DeviceConnection::Bluetooth)));
    EXPECT_FALSE(TrayModel::IsMergeableRazer90B(Razer("razer:x", DeviceConnection::Receiver)));
    EXPECT_FALSE(TrayModel::IsMergeableRazer90B(
        Device("razer-90b:x", "razer hyperpolling wireless dongle", DeviceConnection::Receiver)));
}

}  // namespace
}  // namespace Tovra::Tray
