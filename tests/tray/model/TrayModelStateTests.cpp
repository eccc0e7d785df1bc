/*
 * Checks how TrayModel rebuilds itself from a saved TrayState through ModelHarness: which
 * readings, reminders, removed ids and blocked receivers survive restore, how histories and their
 * samples are trimmed, and how learnt runtime records are filtered. Each test builds a TrayState
 * by hand or from a model that has run for a while, constructs a harness from it, and reads the
 * result back through Snapshot, Devices, Status, DiagnosticHistories or SavedLogitechSlots. A
 * round trip through TrayJsonContext::WriteState and ReadState with a zero-offset zone checks that
 * a saved model restores to an equal one and that a second round trip is stable.
 */
#include <gtest/gtest.h>

#include "tests/tray/TrayTestSupport.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/store/TrayJsonContext.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Fixes the three remaining SavedBattery fields as false, Start() and false, so tests vary only
// the id, the level and the name.
SavedBattery Saved(const std::string& id, int percentage, std::string name = "Mouse") {
    return SavedBattery{Device(id, std::move(name)), percentage, false, Start(), false};
}

TEST(TrayModelRestore, EmptyStateGivesAnEmptyModel) {
    ModelHarness h;
    EXPECT_TRUE(h.model.Devices().empty());
    const auto snapshot = h.model.Snapshot(nullptr);
    EXPECT_TRUE(snapshot.Readings.empty());
    EXPECT_TRUE(snapshot.BlockedReceivers.empty());
}

// Of the seven readings only "a" and "fifty" survive: "b" holds device "c" under another key, -1
// and 101 fall outside 0..100, a name of spaces counts as blank, and "nodevice" has no identity.
// Key "a" holding device "A" is kept, so the key check ignores case.
TEST(TrayModelRestore, KeepsOnlyConsistentEntries) {
    TrayState state{};
    state.Readings.Set("a", Saved("A", 12));
    state.Readings.Set("b", Saved("c", 12));  // filed under another id
    state.Readings.Set("low", Saved("low", -1));
    state.Readings.Set("high", Saved("high", 101));
    state.Readings.Set("blank", Saved("blank", 50, "  "));
    state.Readings.Set("fifty", Saved("fifty", 50));
    state.Readings.Set("nodevice", SavedBattery{std::nullopt, 50, false, Start(), false});
    state.Reminders.Set("a", SavedReminder{});  // dismissed: kept without a time
    state.Reminders.Set("b", SavedReminder{Start()});
    state.Reminders.Set("fifty", SavedReminder{Start()});  // no longer low
    state.Reminders.Set("predict|a", SavedReminder{Start()});  // estimates are off
    state.Reminders.Set("full|a", SavedReminder{Start()});     // full-charge reminders are off
    state.RemovedOfflineDevices = {"gone", " ", ""};
    state.BlockedReceivers = {{"046D:C52B:FF00:0001:7:7:0", "ambiguous"}, {"", "x"}, {"sig", " "}};
    ModelHarness h({}, state);

    std::vector<std::string> ids;
    for (const auto& entry : h.model.Devices()) ids.push_back(entry.Key);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "fifty"}));
    const auto& restored = h.Status("a");
    EXPECT_EQ(restored.Link, LinkState::Unknown);
    EXPECT_FALSE(restored.Fresh);
    EXPECT_EQ(restored.Percentage(), 12);

    const auto snapshot = h.model.Snapshot(nullptr);
    // Only the "a" reminder remains: "b" lost its reading, "fifty" is at 50 %, and the "predict|"
    // and "full|" entries go because the default settings leave those features off.
    ASSERT_EQ(snapshot.Reminders.size(), 1u);
    EXPECT_EQ(*snapshot.Reminders.Find("A"), SavedReminder{});
    // Blank entries, " " and "", are dropped from the removed list.
    EXPECT_EQ(snapshot.RemovedOfflineDevices, (std::vector<std::string>{"gone"}));
    // A blocked receiver with an empty signature or a blank reason is dropped.
    EXPECT_EQ(snapshot.BlockedReceivers, (BlockedReceiverList{{"046D:C52B:FF00:0001:7:7:0", "ambiguous"}}));

    // The gate's current map replaces the restored one; none keeps the last.
    const BlockedReceiverSnapshot gate{{"sig-2", "refused"}};
    EXPECT_EQ(h.model.Snapshot(&gate).BlockedReceivers, gate);
    EXPECT_EQ(h.model.Snapshot(nullptr).BlockedReceivers, gate);
}

// Forty histories are saved, but only devices 10 to 39 have a reading; a lower index means an
// older first-seen time (100 - i hours back), and each history has seven samples with the fourth
// at 101 %.
TEST(TrayModelRestore, CutsHistoriesAndSamples) {
    TrayState state{};
    for (int i = 0; i < 40; ++i) {
        const std::string id = "mouse:" + std::to_string(i);
        if (i >= 10) state.Readings.Set(id, Saved(id, 50));
        std::vector<SavedHistorySample> samples;
        for (int s = 0; s < 7; ++s) samples.push_back({At(std::chrono::minutes(s)), s == 3 ? 101 : 50 + s, false, ChargingState::NotCharging});
        state.History.Set(id, SavedDeviceHistory{At(-std::chrono::hours(100 - i)), std::nullopt, samples});
    }
    ModelHarness h({}, state);
    const auto history = h.model.Snapshot(nullptr).History;
    // The cap keeps 32 of 40, so eight go; they come from devices 0 to 9, which have no reading,
    // oldest first, so 0 to 7 are dropped and 8 and 9 stay.
    EXPECT_EQ(history.size(), 32u);
    // The eight dropped are devices without a reading, oldest first.
    EXPECT_FALSE(history.Contains("mouse:7"));
    EXPECT_TRUE(history.Contains("mouse:8"));
    const auto& samples = history.Find("mouse:20")->RecentReadings;
    // Samples are 50, 51, 52, 101, 54, 55, 56; removing the out-of-range 101 leaves six, and
    // keeping the last five gives 51, 52, 54, 55, 56.
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(samples.front().Percentage, 51);  // 101 % dropped, then the last five
}

// One record has MinStep 101, out of range, and the other belongs to an id with no reading; with
// both discarded the restored runtime map is empty.
TEST(TrayModelRestore, DropsLearntRecordsThatCannotBeTrusted) {
    TrayState state{};
    state.Readings.Set("mouse:A", Saved("mouse:A", 50));
    SavedRuntimeEstimate bad{};
    bad.MinStep = 101;
    state.Runtime.Set("mouse:A", bad);
    SavedRuntimeEstimate orphan{};
    state.Runtime.Set("mouse:nobody", orphan);
    ModelHarness h({}, state);
    EXPECT_TRUE(h.model.Snapshot(nullptr).Runtime.empty());
}

// A model that has lived a while: readings, reminders, histories, learnt estimates, a removed
// device and blocked receivers.
TrayModel& Lived(ModelHarness& h) {
    const auto a = Device("mouse:A", "Mouse A");
    const auto b = Device("kb:B", "Keyboard B", DeviceConnection::Receiver, DeviceKind::Keyboard);
    const auto gone = Device("mouse:gone", "Old");
    h.Poll({Level(gone, 30, Start())}, Start());
    // Forty-one polls six minutes apart run from minute 2 to minute 242; A loses one point every
    // second poll (60 down to 40) while B charges from 20 to 60, giving the estimators segments to
    // learn.
    for (int i = 0; i <= 40; ++i) {
        const auto at = At(std::chrono::minutes(2 + 6 * i));
        h.Poll({Level(a, 60 - i / 2, at), Level(b, 20 + i, at, ChargingState::Charging)}, at);
    }
    // A alone at 10 % makes it low, which is what puts a reminder into the snapshot.
    h.Poll({Level(a, 10, At(5h))}, At(5h));
    // The "gone" device missed every poll after the first, and removing it is what fills
    // RemovedOfflineDevices.
    h.model.RemoveOffline("mouse:gone");
    return h.model;
}

// Both settings are on so that runtime estimates and full-charge reminders are kept on restore;
// with the defaults they are dropped, as the previous tests show.
TEST(TrayModelRestore, SnapshotWrittenAndReadBackRestoresAnEqualModel) {
    auto settings = TraySettings{};
    settings.ShowRuntimeEstimate = true;
    settings.FullChargeReminder = true;
    ModelHarness first(settings);
    Lived(first);
    const BlockedReceiverSnapshot gate{{"1A2C:0001:FF00:0001:65:65:0", "两个候选集合"}};
    const TrayState saved = first.model.Snapshot(&gate);
    ASSERT_FALSE(saved.Runtime.empty());
    ASSERT_FALSE(saved.Reminders.empty());
    ASSERT_FALSE(saved.RemovedOfflineDevices.empty());

    const FixedTimeZone utc{0};
    // ReadState yields something testable as a boolean, checked before it is dereferenced below.
    const auto read = TrayJsonContext::ReadState(TrayJsonContext::WriteState(saved), utc);
    ASSERT_TRUE(read);
    ModelHarness second(settings, *read);
    const TrayState restored = second.model.Snapshot(nullptr);

    EXPECT_EQ(restored.Readings, saved.Readings);
    EXPECT_EQ(restored.Reminders, saved.Reminders);
    EXPECT_EQ(restored.History, saved.History);
    EXPECT_EQ(restored.RemovedOfflineDevices, saved.RemovedOfflineDevices);
    EXPECT_EQ(restored.BlockedReceivers, saved.BlockedReceivers);
    // Learnt records come back through the estimators' restore: open segments paused.
    ASSERT_EQ(restored.Runtime.size(), saved.Runtime.size());
    for (const auto& [id, estimate] : saved.Runtime) {
        SCOPED_TRACE(id);
        // Comparing with the restored form of the saved record, not the record itself, allows for
        // the change restore makes.
        EXPECT_EQ(*restored.Runtime.Find(id), *RuntimeEstimator::Restore(estimate));
    }
    // Every device of the first model must exist in the second with the same last reading and
    // identity.
    for (const auto& entry : first.model.Devices()) {
        const auto& again = second.Status(entry.Key);
        EXPECT_EQ(again.Last, entry.Value.Last);
        EXPECT_EQ(again.Device, entry.Value.Device);
    }

    // And a second round trip changes nothing.
    ModelHarness third(settings, *TrayJsonContext::ReadState(TrayJsonContext::WriteState(restored), utc));
    EXPECT_EQ(third.model.Snapshot(nullptr), restored);
}

// A device restored from a reading alone has no history, so both times fall back; here both equal
// Start().
TEST(TrayModelRestore, DiagnosticHistoriesFallBackToTheLastReadingAndTheClock) {
    TrayState state{};
    state.Readings.Set("mouse:A", Saved("mouse:A", 50));
    ModelHarness h({}, state);
    auto histories = h.model.DiagnosticHistories();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0].FirstSeen, Start());
    EXPECT_EQ(histories[0].LastOnline, Start());
    EXPECT_TRUE(histories[0].RecentReadings.empty());

    ModelHarness online;
    // The device arrives live with default options, so it gets a history; moving the clock three
    // hours afterwards shows LastOnline is taken from that history.
    online.model.ApplyReadings({Level(Device("mouse:B", "B"), 40, Start())}, Start(), {});
    online.clock.Set(At(3h));
    histories = online.model.DiagnosticHistories();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0].LastOnline, Start());  // from the history, not the clock
    ASSERT_EQ(histories[0].RecentReadings.size(), 1u);
    EXPECT_EQ(histories[0].RecentReadings[0],
              (Core::Diagnostics::DiagnosticReadingSample{Start(), 40, false, ChargingState::NotCharging}));
}

// Two units share slot R1/1; unit-0002 was read a minute later and so names the slot, and
// "mouse:x" is not a slot id at all, giving one entry.
TEST(TrayModelRestore, SavedLogitechSlotsNameTheNewestDeviceOfEachSlot) {
    TrayState state{};
    const auto older = Device("logitech-hidpp:R1/1/unit-0001", "Old");
    const auto newer = Device("logitech-hidpp:R1/1/unit-0002", "New");
    state.Readings.Set(older.Id, SavedBattery{older, 50, false, Start(), false});
    state.Readings.Set(newer.Id, SavedBattery{newer, 50, false, At(1min), false});
    state.Readings.Set("mouse:x", Saved("mouse:x", 50));
    ModelHarness h({}, state);
    const auto slots = h.model.SavedLogitechSlots();
    ASSERT_EQ(slots.size(), 1u);
    // The slot key is the id up to the slot without the unit part, and the mixed-case lookup shows
    // the key ignores case.
    EXPECT_EQ(*slots.Find("LOGITECH-HIDPP:r1/1"), newer);
}

}  // namespace
}  // namespace Tovra::Tray
