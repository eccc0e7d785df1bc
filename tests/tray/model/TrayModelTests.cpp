/*
 * Exercises TrayModel's live behaviour through ModelHarness: readings entering by Targeted updates
 * or by Poll scans (with optional live receivers, incomplete receivers and a failed-scan flag),
 * link states moving between Online, Asleep, Offline and Unknown as time passes, presence events,
 * removal of offline devices, and the ordered views, names and toggles built from TraySettings.
 * The harness records reported transitions in its changes list, which tests compare to check what
 * was announced. Settings changes go through ToggleVisibility or ToggleTrayDevice, which return
 * new settings, and then ApplySettings.
 */
#include "tray/model/TrayModel.h"

#include <gtest/gtest.h>

#include "tests/tray/TrayTestSupport.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Two plain mouse identities shared by several tests.
const DeviceIdentity ModelMouseA = Device("mouse:A", "Mouse A");
const DeviceIdentity ModelMouseB = Device("mouse:B", "Mouse B");

// An Asleep link report for a device the model has never seen adds no row and reports no change.
TEST(TrayModelReadings, AddsOnlyUsefulReadingsAndReportsTheFirstTake) {
    ModelHarness h;
    EXPECT_FALSE(h.Targeted({Link(ModelMouseA, LinkState::Asleep, Start())}, Start()));
    EXPECT_FALSE(h.model.Find("mouse:A"));

    EXPECT_TRUE(h.Targeted({Level(ModelMouseA, 60, Start())}, Start()));
    // Looking up "MOUSE:a" finds "mouse:A", so status lookup ignores case.
    const auto& status = h.Status("MOUSE:a");
    EXPECT_TRUE(status.Fresh);
    EXPECT_EQ(status.Link, LinkState::Online);
    EXPECT_EQ(status.Percentage(), 60);
    EXPECT_EQ(h.model.LastUpdated(), Start());
    // The first take is reported as a change from no previous state to Online.
    EXPECT_EQ(h.changes, (std::vector<LinkChange>{{"mouse:A", std::nullopt, LinkState::Online}}));

    // Same level again: nothing to save.
    EXPECT_FALSE(h.Targeted({Level(ModelMouseA, 60, At(1min))}, At(1min)));
}

// A restored device starts with an Unknown link and is not Fresh, so the first live reading counts
// as a change even at the same level.
TEST(TrayModelReadings, FirstTakeAfterRestoreReportsAChangeEvenWhenEqual) {
    TrayState state{};
    SavedBattery saved{ModelMouseA, 60, false, Start(), false};
    state.Readings.Set("mouse:A", saved);
    ModelHarness h({}, state);
    EXPECT_TRUE(h.Targeted({Level(ModelMouseA, 60, Start())}, Start()));
}

// The second reading arrives at minute 2 but was read at Start(), before the stored minute-1
// reading, so neither level nor charge changes and the row stays Fresh.
TEST(TrayModelReadings, AnOlderReadingNeverOverwritesANewerLevel) {
    ModelHarness h;
    h.Targeted({Level(ModelMouseA, 60, At(1min), ChargingState::NotCharging)}, At(1min));
    h.Targeted({Level(ModelMouseA, 70, Start(), ChargingState::Charging)}, At(2min));
    const auto& status = h.Status("mouse:A");
    EXPECT_EQ(status.Percentage(), 60);
    EXPECT_EQ(status.Charging, ChargingState::NotCharging);
    EXPECT_TRUE(status.Fresh);
}

// A reading six minutes ahead of now is clamped to now, while one five minutes ahead keeps its own
// time.
TEST(TrayModelReadings, ReadingTimesFromTheFutureAreClamped) {
    ModelHarness h;
    h.Targeted({Level(ModelMouseA, 60, At(6min))}, Start());
    EXPECT_EQ(h.Status("mouse:A").Last->ReadAt, Start());
    h.Targeted({Level(ModelMouseB, 60, At(5min))}, Start());
    EXPECT_EQ(h.Status("mouse:B").Last->ReadAt, At(5min));
}

// A link report with a charge state but no level still creates a row, flagged as charge-only.
TEST(TrayModelReadings, ChargeOnlyReadingShowsChargingWithoutALevel) {
    ModelHarness h;
    EXPECT_TRUE(h.Targeted({Link(ModelMouseA, LinkState::Online, Start(), ChargingState::Charging)}, Start()));
    const auto& status = h.Status("mouse:A");
    EXPECT_TRUE(status.ChargeStatusOnly);
    EXPECT_FALSE(status.Percentage());
    EXPECT_TRUE(status.IsCharging());
    EXPECT_EQ(h.model.LastUpdated(), Start());
}

// An id naming only a receiver, with no slot, adds no row.
TEST(TrayModelReadings, LogitechReceiverAndUnknownSlotReadings) {
    ModelHarness h;
    const auto receiverOnly = Device("logitech-hidpp:R1", "Receiver");
    h.Targeted({Link(receiverOnly, LinkState::Online, Start(), ChargingState::Charging)}, Start());
    EXPECT_FALSE(h.model.Find("logitech-hidpp:R1"));

    const auto known = Device("logitech-hidpp:R1/1/unit-1234", "MX Anywhere");
    h.Targeted({Level(known, 50, Start())}, Start());
    // With one known unit in slot R1/1, the slot's unknown reading is credited to that unit (45 %)
    // and gets no row of its own.
    h.Targeted({Level(Device("logitech-hidpp:R1/1/unknown", "?"), 45, At(1min))}, At(1min));
    EXPECT_EQ(h.Status(known.Id).Percentage(), 45);
    EXPECT_FALSE(h.model.Find("logitech-hidpp:R1/1/unknown"));

    // With two candidates the slot reading keeps its own id.
    h.Targeted({Level(Device("logitech-hidpp:R1/1/unit-5678", "MX Keys"), 80, At(2min))}, At(2min));
    h.Targeted({Level(Device("logitech-hidpp:R1/1/unknown", "?"), 30, At(3min))}, At(3min));
    EXPECT_EQ(h.Status("logitech-hidpp:R1/1/unknown").Percentage(), 30);
    // The known unit keeps 45 % because the slot reading went to its own row.
    EXPECT_EQ(h.Status(known.Id).Percentage(), 45);
}

// A failed scan keeps the count from the last successful one; the next successful scan without a
// count resets it to 0.
TEST(TrayModelReadings, FailedScanKeepsTheUnknownReceiverCount) {
    ModelHarness h;
    h.model.ApplyReadings({}, Start(), {.UnknownReceivers = 2, .MergeCables = true, .Complete = true});
    h.model.ApplyReadings({}, At(1min), {.ScanFailed = true, .MergeCables = true, .Complete = true});
    EXPECT_EQ(h.model.UnknownReceivers(), 2);
    EXPECT_TRUE(h.model.ScanFailed());
    h.model.ApplyReadings({}, At(2min), {.MergeCables = true, .Complete = true});
    EXPECT_EQ(h.model.UnknownReceivers(), 0);
}

// One case of a device that was read once and is then missing from a complete poll: its
// connection, whether that poll's scan failed, and the link it should end with.
struct UnseenCase {
    const char* Name;
    DeviceConnection Connection;
    bool ScanFailed;
    LinkState Expected;
};

// Receiver devices missing from a complete poll go Offline, Bluetooth devices go Asleep, and a
// failed scan, passed as the fifth argument, leaves the link Unknown; each case reports one change
// from Online.
TEST(TrayModelReadings, DevicesMissingFromACompletePoll) {
    const UnseenCase cases[] = {
        {"Receiver", DeviceConnection::Receiver, false, LinkState::Offline},
        {"Bluetooth", DeviceConnection::Bluetooth, false, LinkState::Asleep},
        {"ScanFailed", DeviceConnection::Receiver, true, LinkState::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ModelHarness h;
        const auto device = Device("dev:1", "Dev", c.Connection);
        h.Poll({Level(device, 50, Start())}, Start());
        EXPECT_TRUE(h.Poll({}, At(1min), nullptr, nullptr, c.ScanFailed));
        const auto& status = h.Status("dev:1");
        EXPECT_EQ(status.Link, c.Expected);
        EXPECT_FALSE(status.Fresh);
        EXPECT_EQ(status.Percentage(), 50);  // the last level is kept, as not current
        EXPECT_EQ(h.changes.back(), (LinkChange{"dev:1", LinkState::Online, c.Expected}));
    }

    // Once a device is Offline, a later failed scan leaves it Offline rather than turning it
    // Unknown.
    ModelHarness offline;
    offline.Poll({Level(ModelMouseA, 50, Start())}, Start());
    offline.Poll({}, At(1min));
    offline.Poll({}, At(2min), nullptr, nullptr, true);
    EXPECT_EQ(offline.Status("mouse:A").Link, LinkState::Offline);

    // A receiver whose batch stayed incomplete says nothing about its devices.
    ModelHarness incomplete;
    // "mouse:R9/1" sits under receiver "mouse:R9", which the fourth argument lists as incomplete,
    // so the empty poll leaves the device Online.
    incomplete.Poll({Level(Device("mouse:R9/1", "M"), 50, Start())}, Start());
    const IdSet receivers{"mouse:R9"};
    incomplete.Poll({}, At(1min), nullptr, &receivers);
    EXPECT_EQ(incomplete.Status("mouse:R9/1").Link, LinkState::Online);
}

// Slot R1/2 holds two units; when receiver R1 is passed as live but the slot stays silent, the
// unit with the newest reading is Asleep and the older one Offline.
TEST(TrayModelReadings, SilentDeviceOfAnAnsweringLogitechReceiverIsAsleep) {
    ModelHarness h;
    const auto older = Device("logitech-hidpp:R1/2/unit-0001", "Old Mouse");
    const auto newest = Device("logitech-hidpp:R1/2/unit-0002", "New Mouse");
    const auto other = Device("logitech-hidpp:R1/3/unit-0003", "Keyboard");
    h.Poll({Level(older, 40, Start()), Level(newest, 50, At(1min)), Level(other, 70, At(1min))}, At(1min));
    const IdSet live{"logitech-hidpp:R1"};
    h.Poll({Level(other, 70, At(2min))}, At(2min), &live);
    EXPECT_EQ(h.Status(newest.Id).Link, LinkState::Asleep);
    EXPECT_EQ(h.Status(older.Id).Link, LinkState::Offline);

    // Another device answering from the same slot means the newest one is gone.
    ModelHarness answered;
    // When the older unit answers from slot 2, the newest unit is taken to be gone and goes
    // Offline.
    answered.Poll({Level(older, 40, Start()), Level(newest, 50, At(1min))}, At(1min));
    answered.Poll({Level(older, 40, At(2min))}, At(2min), &live);
    EXPECT_EQ(answered.Status(newest.Id).Link, LinkState::Offline);
}

// The second reading has another id, but its container key matches the known device's (ignoring
// case), so it merges into that row: level and source label come from the new reading, while the
// name (set from the device itself) and the kind stay.
TEST(TrayModelReadings, BluetoothReadingJoinsTheDeviceKnownByItsContainer) {
    ModelHarness h;
    auto known = Device("logitech-hidpp:R1/1/unit-AAAA", "MX Master 3", DeviceConnection::Bluetooth);
    known.BluetoothContainerKey = "bluetooth:0011223344556677";
    known.NameFromHidpp = true;
    h.Targeted({Level(known, 80, Start())}, Start());

    auto battery = Device("bluetooth:0011223344556677aabbccdd", "Bluetooth Mouse", DeviceConnection::Bluetooth,
                          DeviceKind::Other);
    battery.BluetoothContainerKey = "BLUETOOTH:0011223344556677";
    battery.SourceLabel = "Windows";
    h.Targeted({Level(battery, 75, At(1min))}, At(1min));

    ASSERT_EQ(h.model.Devices().size(), 1u);
    const auto& status = h.Status(known.Id);
    EXPECT_EQ(status.Percentage(), 75);
    EXPECT_EQ(status.Device.Name, "MX Master 3");
    EXPECT_EQ(status.Device.Kind, DeviceKind::Mouse);
    EXPECT_EQ(status.Device.SourceLabel, "Windows");

    // Without a level an unknown Bluetooth device is not worth a row.
    auto stranger = Device("bluetooth:ffff", "Headset", DeviceConnection::Bluetooth);
    h.Targeted({Link(stranger, LinkState::Online, At(2min), ChargingState::Charging)}, At(2min));
    EXPECT_FALSE(h.model.Find("bluetooth:ffff"));
}

// A device reported Asleep at minute 1 falls Offline ten minutes later, at minute 11.
TEST(TrayModelSleep, AsleepTurnsOfflineAfterTenMinutes) {
    ModelHarness h;
    h.Targeted({Level(ModelMouseA, 50, Start())}, Start());
    h.Targeted({Link(ModelMouseA, LinkState::Asleep, At(1min))}, At(1min));
    EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Asleep);
    EXPECT_EQ(h.model.NextSleepTimeout(At(2min)), At(11min));
    EXPECT_TRUE(h.model.HasAsleepDevices());

    h.Targeted({Link(ModelMouseA, LinkState::Busy, At(3min))}, At(3min));  // the clock keeps running
    h.Targeted({Link(ModelMouseA, LinkState::Asleep, At(4min))}, At(4min));
    // At 10:59 the device is still Asleep because the ten minutes run from minute 1, not from the
    // second sleep at minute 4.
    EXPECT_FALSE(h.model.AdvanceSleepTimeouts(At(10min + 59s), h.Record()));
    EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Asleep);

    h.changes.clear();
    EXPECT_TRUE(h.model.AdvanceSleepTimeouts(At(11min), h.Record()));
    EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Offline);
    EXPECT_EQ(h.changes, (std::vector<LinkChange>{{"mouse:A", LinkState::Asleep, LinkState::Offline}}));
    EXPECT_FALSE(h.model.NextSleepTimeout(At(12min)));

    // Offline never falls back to asleep, busy or unknown.
    for (auto reported : {LinkState::Asleep, LinkState::Busy, LinkState::Unknown}) {
        h.Targeted({Link(ModelMouseA, reported, At(13min))}, At(13min));
        EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Offline);
    }
}

// With a 60 s poll a reading expires after 120 s, and in game mode the 300 s interval gives 600 s;
// the boundary itself is not expired, one second past it is, and a reading timed six minutes ahead
// of now counts as expired.
TEST(TrayModelSleep, ReadingsExpireAfterTwoPollIntervals) {
    TraySettings settings{};
    settings.PollSeconds = 60;
    settings.GamePollSeconds = 300;
    ModelHarness h(settings);
    const SavedBattery reading{ModelMouseA, 50, false, Start(), false};
    EXPECT_FALSE(h.model.IsExpired(reading, At(120s), false));
    EXPECT_TRUE(h.model.IsExpired(reading, At(121s), false));
    EXPECT_FALSE(h.model.IsExpired(reading, At(600s), true));
    EXPECT_TRUE(h.model.IsExpired(reading, At(601s), true));
    EXPECT_TRUE(h.model.IsExpired(SavedBattery{ModelMouseA, 50, false, At(6min), false}, Start(), false));

    h.Targeted({Level(ModelMouseA, 50, Start())}, Start());
    // ExpireReadings clears Fresh but leaves the link Online.
    EXPECT_FALSE(h.model.ExpireReadings(At(2min), false));
    EXPECT_TRUE(h.model.ExpireReadings(At(3min), false));
    EXPECT_FALSE(h.Status("mouse:A").Fresh);
    EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Online);
}

// A device with passive battery reports goes Asleep only when its reading expires.
TEST(TrayModelSleep, PassiveMouseThatFallsSilentIsAsleepWithoutAClock) {
    ModelHarness h;
    auto passive = Device("passive-mouse:R1", "Quiet Mouse");
    passive.UsesPassiveBatteryReports = true;
    h.Targeted({Level(passive, 50, Start(), ChargingState::Charging)}, Start());
    // "Asleep" from silence while a fresh level is at hand changes nothing.
    h.Targeted({Link(passive, LinkState::Asleep, At(1min))}, At(1min));
    EXPECT_EQ(h.Status(passive.Id).Link, LinkState::Online);

    h.changes.clear();
    // On expiry the passive device turns Asleep with an Unknown charge, reports no transition, and
    // starts no sleep timer, so an hour later it is still Asleep rather than Offline.
    EXPECT_TRUE(h.model.ExpireReadings(At(5min), false));
    const auto& status = h.Status(passive.Id);
    EXPECT_EQ(status.Link, LinkState::Asleep);
    EXPECT_EQ(status.Charging, ChargingState::Unknown);
    EXPECT_TRUE(h.changes.empty());
    EXPECT_FALSE(h.model.NextSleepTimeout(At(5min)));
    EXPECT_FALSE(h.model.AdvanceSleepTimeouts(At(60min), nullptr));
    EXPECT_EQ(h.Status(passive.Id).Link, LinkState::Asleep);
}

// Builds a presence update for receiver "R1" unless another is given, with an optional slot and no
// battery.
Core::PresenceUpdate Presence(std::string deviceId, LinkState link, std::optional<std::uint8_t> slot = std::nullopt,
                              std::string receiver = "R1") {
    Core::PresenceUpdate update{};
    update.ReceiverId = std::move(receiver);
    update.DeviceId = std::move(deviceId);
    update.Link = link;
    update.Slot = slot;
    return update;
}

// An Online event for an unknown id asks for a full poll; an Offline one leaves every field of the
// result at its default.
TEST(TrayModelPresence, UnknownDevicesAskForAFullPollOnlyWhenOnline) {
    ModelHarness h;
    const Core::PresenceUpdate online[] = {Presence("mouse:X", LinkState::Online)};
    EXPECT_TRUE(h.model.ApplyPresenceDetailed(online, Start(), nullptr).NeedsFullPoll);
    const Core::PresenceUpdate offline[] = {Presence("mouse:X", LinkState::Offline)};
    EXPECT_EQ(h.model.ApplyPresenceDetailed(offline, Start(), nullptr), PresenceApplyResult{});
}

// Receiver and cable ids share unit-AAAA, so after the cable reading the model routes the
// receiver's id to the cable.
TEST(TrayModelPresence, WakingUpAsksForARereadOfTheDeviceAndItsRoute) {
    ModelHarness h;
    const auto receiver = Device("logitech-hidpp:R1/1/unit-AAAA", "MX", DeviceConnection::Receiver);
    const auto cable = Device("logitech-hidpp-direct:C1/unit-AAAA", "MX", DeviceConnection::UsbCable);
    h.Poll({Level(receiver, 50, Start())}, Start());
    h.Poll({Link(receiver, LinkState::Asleep, At(1min)), Level(cable, 55, At(1min))}, At(1min));
    EXPECT_EQ(h.model.ActiveRouteId(receiver.Id), cable.Id);
    h.Targeted({Link(receiver, LinkState::Asleep, At(2min))}, At(2min));
    // Both routes of the sleeping device count as asleep.
    EXPECT_EQ(h.model.AsleepDeviceIds(), (IdSet{receiver.Id, cable.Id}));

    const Core::PresenceUpdate wake[] = {Presence(receiver.Id, LinkState::Online)};
    const auto result = h.model.ApplyPresenceDetailed(wake, At(3min), nullptr);
    EXPECT_TRUE(result.Changed);
    // Waking re-reads both routes, the device first and then its route, and marks the device as
    // pending a refresh.
    EXPECT_EQ(result.RefreshIds, (std::vector<std::string>{receiver.Id, cable.Id}));
    EXPECT_TRUE(h.Status(receiver.Id).PendingRefresh);

    // Offline -> Online: re-read, but nothing was pending from a sleep.
    ModelHarness o;
    o.Targeted({Level(ModelMouseA, 50, Start())}, Start());
    o.Targeted({Link(ModelMouseA, LinkState::Offline, At(1min))}, At(1min));
    const Core::PresenceUpdate back[] = {Presence("mouse:A", LinkState::Online)};
    const auto backResult = o.model.ApplyPresenceDetailed(back, At(2min), nullptr);
    EXPECT_EQ(backResult.RefreshIds, (std::vector<std::string>{"mouse:A"}));
    EXPECT_FALSE(o.Status("mouse:A").PendingRefresh);
}

// The event carries only slot 1, which matches the cabled device, yet the cable link is left
// Online.
TEST(TrayModelPresence, SlotEventsNeverTouchACabledDevice) {
    ModelHarness h;
    const auto cabled = Device("logitech-hidpp:R1/1/unit-AAAA", "MX", DeviceConnection::UsbCable);
    h.Targeted({Level(cabled, 50, Start())}, Start());
    const Core::PresenceUpdate update[] = {Presence("", LinkState::Offline, 1)};
    EXPECT_EQ(h.model.FindMatchingDeviceIds(update[0]), (std::vector<std::string>{cabled.Id}));
    EXPECT_FALSE(h.model.ApplyPresenceDetailed(update, At(1min), nullptr).Changed);
    EXPECT_EQ(h.Status(cabled.Id).Link, LinkState::Online);
}

// A pushed battery read at minute 1 is older than the stored minute-2 reading and is ignored; one
// read at minute 3 replaces it.
TEST(TrayModelPresence, PushedBatteryOlderThanTheStoredOneIsIgnored) {
    ModelHarness h;
    h.Targeted({Level(ModelMouseA, 50, At(2min))}, At(2min));
    Core::PresenceUpdate update = Presence("mouse:A", LinkState::Online);
    update.Battery = Level(ModelMouseA, 70, At(1min));
    EXPECT_FALSE(h.model.ApplyPresenceDetailed(std::span(&update, 1), At(3min), nullptr).Changed);
    EXPECT_EQ(h.Status("mouse:A").Percentage(), 50);
    update.Battery = Level(ModelMouseA, 45, At(3min));
    EXPECT_TRUE(h.model.ApplyPresenceDetailed(std::span(&update, 1), At(3min), nullptr).Changed);
    EXPECT_EQ(h.Status("mouse:A").Percentage(), 45);
}

// Removal refuses a device that is still online and an id the model does not know.
TEST(TrayModelRemoval, RemovedOfflineDeviceStaysAwayUntilItComesBackOnline) {
    ModelHarness h;
    h.Poll({Level(ModelMouseA, 50, Start()), Level(ModelMouseB, 60, Start())}, Start());
    EXPECT_FALSE(h.model.RemoveOffline("mouse:A"));  // online
    EXPECT_FALSE(h.model.RemoveOffline("mouse:nobody"));
    h.Poll({Level(ModelMouseB, 60, At(1min))}, At(1min));
    // Removal and the removable check both accept the id in another case.
    ASSERT_TRUE(h.model.CanRemove("mouse:a"));
    EXPECT_TRUE(h.model.RemoveOffline("mouse:a"));
    EXPECT_FALSE(h.model.Find("mouse:A"));

    // Asleep or offline reports are ignored; the id counts as seen, so it stays removed.
    h.Poll({Link(ModelMouseA, LinkState::Asleep, At(2min)), Level(ModelMouseB, 60, At(2min))}, At(2min));
    EXPECT_FALSE(h.model.Find("mouse:A"));
    EXPECT_EQ(h.model.Snapshot(nullptr).RemovedOfflineDevices, (std::vector<std::string>{"mouse:A"}));

    // A level reading brings the removed device back as a fresh row and empties the removed list.
    EXPECT_TRUE(h.Poll({Level(ModelMouseA, 40, At(3min)), Level(ModelMouseB, 60, At(3min))}, At(3min)));
    EXPECT_TRUE(h.Status("mouse:A").Fresh);
    EXPECT_TRUE(h.model.Snapshot(nullptr).RemovedOfflineDevices.empty());
}

// A removed id is forgotten after a complete, successful poll that does not meet it; a failed scan
// keeps it.
TEST(TrayModelRemoval, CompletePollThatNeverMetARemovedDeviceForgetsIt) {
    ModelHarness h;
    h.Poll({Level(ModelMouseA, 50, Start())}, Start());
    h.Poll({}, At(1min));
    h.model.RemoveOffline("mouse:A");
    h.Poll({}, At(2min), nullptr, nullptr, true);  // a failed scan proves nothing
    EXPECT_EQ(h.model.Snapshot(nullptr).RemovedOfflineDevices.size(), 1u);
    EXPECT_TRUE(h.Poll({}, At(3min)));
    EXPECT_TRUE(h.model.Snapshot(nullptr).RemovedOfflineDevices.empty());
}

// Collects ids in view order so a view can be compared as a list.
std::vector<std::string> Ids(const std::vector<DeviceStatus>& list) {
    std::vector<std::string> ids;
    for (const auto& status : list) ids.push_back(status.Device.Id);
    return ids;
}

// The two devices of the first poll are missing from the complete second poll; online devices with
// a level come first, lowest first (10, 40), then the charge-only one, then inactive ones by
// newest reading (an hour ago before yesterday).
TEST(TrayModelViews, OrdersActiveByLevelAndInactiveByLastReading) {
    ModelHarness h;
    h.Poll({Level(Device("d:yesterday", "Y"), 30, At(-24h)), Level(Device("d:hour", "H"), 30, At(-1h))}, At(-1h));
    h.Poll({Level(Device("d:40", "A"), 40, Start()), Level(Device("d:10", "B"), 10, Start()),
            Link(Device("d:unknown", "C"), LinkState::Online, Start(), ChargingState::Charging)},
           Start());
    EXPECT_EQ(Ids(h.model.OrderedDevices()),
              (std::vector<std::string>{"d:10", "d:40", "d:unknown", "d:hour", "d:yesterday"}));
    EXPECT_EQ(h.model.LowestTrayDevice()->Device.Id, "d:10");
    EXPECT_EQ(Ids(h.model.OrderedForManagement()),
              (std::vector<std::string>{"d:10", "d:40", "d:unknown", "d:hour", "d:yesterday"}));
}

// Hidden ids match ignoring case; the tray list keeps the hidden device while the panel drops it,
// and both sort by level (5, 20, 30).
TEST(TrayModelViews, HiddenAndBluetoothDevices) {
    TraySettings settings{};
    settings.HiddenDeviceIds = {"D:HIDDEN"};
    ModelHarness h(settings);
    const auto bluetooth = Device("bt:1", "Phone Mouse", DeviceConnection::Bluetooth);
    h.Poll({Level(Device("d:hidden", "H"), 20, Start()), Level(Device("d:shown", "S"), 30, Start()),
            Level(bluetooth, 5, Start())},
           Start());
    EXPECT_EQ(Ids(h.model.TrayDevices()), (std::vector<std::string>{"bt:1", "d:hidden", "d:shown"}));
    EXPECT_EQ(Ids(h.model.PanelDevices()), (std::vector<std::string>{"bt:1", "d:shown"}));

    auto noBluetooth = h.model.Settings();
    noBluetooth.ShowBluetoothDevices = false;
    // Turning Bluetooth off removes "bt:1" from every view, so the hidden device becomes the
    // lowest tray device.
    h.model.ApplySettings(noBluetooth, Start());
    EXPECT_EQ(Ids(h.model.OrderedDevices()), (std::vector<std::string>{"d:hidden", "d:shown"}));
    EXPECT_EQ(h.model.LowestTrayDevice()->Device.Id, "d:hidden");
    EXPECT_EQ(Ids(h.model.PanelDevices()), (std::vector<std::string>{"d:shown"}));
}

// Both devices are missing from the complete poll at Start(), so none is online; the hero is the
// one read most recently, marked disconnected, and the tray list is empty.
TEST(TrayModelViews, OnlyOfflineDevicesMakeADisconnectedHero) {
    TraySettings settings{};
    settings.TrayMode = TrayDisplayMode::LowestBattery;
    ModelHarness h(settings);
    h.Poll({Level(Device("d:old", "O"), 30, At(-2h)), Level(Device("d:new", "N"), 30, At(-1h))}, At(-1h));
    h.Poll({}, Start());
    const auto plan = h.model.BuildMainPanel();
    ASSERT_TRUE(plan.Hero);
    EXPECT_EQ(plan.Hero->Device.Id, "d:new");
    EXPECT_TRUE(plan.HeroDisconnected);
    EXPECT_EQ(plan.RowCount(false), 1);
    EXPECT_EQ(plan.RowCount(true), 2);
    EXPECT_TRUE(h.model.TrayDevices().empty());
    EXPECT_EQ(MainPanelPlan{}.RowCount(true), 0);
}

// The alias key matches ignoring case; ids with certain prefixes get a built-in display name
// instead of the reported one, and other ids keep the reported name.
TEST(TrayModelViews, NamesAndToggles) {
    TraySettings settings{};
    settings.DeviceAliases.Set("ULX:1", "My Mouse");
    ModelHarness h(settings);
    EXPECT_EQ(h.model.Name(Device("ulx:1", "x")), "My Mouse");
    EXPECT_EQ(h.model.Name(Device("ulx:2", "x")), "Finalmouse ULX");
    EXPECT_EQ(h.model.Name(Device("INZONE-H9:1", "x")), "INZONE H9");
    EXPECT_EQ(h.model.Name(Device("mouse:1", "Plain")), "Plain");

    // Toggling an id the model does not know returns the settings unchanged.
    EXPECT_EQ(h.model.ToggleVisibility("mouse:A"), h.model.Settings());
    h.Poll({Level(ModelMouseA, 50, Start())}, Start());
    const auto hidden = h.model.ToggleVisibility("MOUSE:A");
    // The hidden list stores the id exactly as passed.
    EXPECT_EQ(hidden.HiddenDeviceIds, (std::vector<std::string>{"MOUSE:A"}));
    h.model.ApplySettings(hidden, Start());
    // Toggling again in another case removes the entry, so the match ignores case.
    EXPECT_TRUE(h.model.ToggleVisibility("mouse:a").HiddenDeviceIds.empty());
    EXPECT_FALSE(h.model.ToggleTrayDevice("mouse:A").IsInTray("mouse:A"));
}

}  // namespace
}  // namespace Tovra::Tray
