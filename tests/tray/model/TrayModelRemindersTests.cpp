#include <gtest/gtest.h>

#include <tuple>

#include "tests/tray/TrayTestSupport.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/model/TrayModel.h"
#include "tray/store/TrayJsonContext.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

const DeviceIdentity MouseA = Device("mouse:A", "Mouse A");
const DeviceIdentity MouseB = Device("mouse:B", "Mouse B");

TraySettings WithEstimates() {
    TraySettings settings{};
    settings.ShowRuntimeEstimate = true;
    settings.FullChargeReminder = true;
    return settings;
}

TEST(ReminderKeys, ParsesKeysWithCaseSensitivePrefixes) {
    const std::tuple<const char*, std::string, ReminderKind> cases[] = {
        {"predict|mouse:A", "mouse:A", ReminderKind::Predicted},
        {"full|mouse:A", "mouse:A", ReminderKind::FullCharge},
        {"mouse:A", "mouse:A", ReminderKind::LowBattery},
        {"PREDICT|mouse:A", "PREDICT|mouse:A", ReminderKind::LowBattery},
        {"full|", "", ReminderKind::FullCharge},
        {"full", "full", ReminderKind::LowBattery},
    };
    for (const auto& [key, id, kind] : cases) {
        EXPECT_EQ(ReminderKeys::Parse(key), std::pair(id, kind)) << key;
        EXPECT_EQ(ReminderKeys::For(kind, id), key == std::string("full|") ? "full|" : key);
    }
}

TEST(TrayModelReminders, RaisingTheThresholdAsideFromReadingsDropsStaleLowReminders) {
    TrayState state{};
    state.Readings.Set("mouse:A", SavedBattery{MouseA, 12, false, Start(), false});
    state.Reminders.Set("mouse:A", SavedReminder{Start()});
    ModelHarness h({}, state);
    auto settings = h.model.Settings();
    settings.DeviceThresholds.Set("mouse:a", 10);
    h.model.ApplySettings(settings, Start());
    EXPECT_FALSE(h.model.Snapshot(nullptr).Reminders.Contains("mouse:A"));
}

TEST(TrayModelReminders, LowBatteryFiresOnceAndRearmsWhenTheLevelRecovers) {
    ModelHarness h;
    EXPECT_TRUE(h.Targeted({Level(MouseA, 15, Start())}, Start()));
    EXPECT_TRUE(h.model.ReminderIsDue("mouse:A", Start()));
    EXPECT_EQ(h.model.ReadyReminderKey(Start(), false), "mouse:A");
    EXPECT_FALSE(h.model.ReadyReminderKey(Start(), true));
    EXPECT_EQ(h.model.NextReminder(Start()), Start());
    EXPECT_EQ(h.model.ReminderExpires("mouse:A"), DateTimeOffset::FromUtc(Start().Utc + 120s + Core::Ticks(1)));

    // A reminder that exists is never replaced, so a later reading does not make it due again.
    h.Targeted({Level(MouseA, 14, At(1min))}, At(1min));
    EXPECT_EQ(h.model.Snapshot(nullptr).Reminders.Find("mouse:A")->Due, Start());

    h.Targeted({Level(MouseA, 21, At(2min))}, At(2min));
    EXPECT_FALSE(h.model.Snapshot(nullptr).Reminders.Contains("mouse:A"));
    h.Targeted({Level(MouseA, 12, At(3min))}, At(3min));
    EXPECT_EQ(h.model.Snapshot(nullptr).Reminders.Find("mouse:A")->Due, At(3min));

    // Expired or charging: not due.
    EXPECT_FALSE(h.model.ReminderIsDue("mouse:A", At(6min)));
    h.Targeted({Level(MouseA, 10, At(7min), ChargingState::Charging)}, At(7min));
    EXPECT_FALSE(h.model.Snapshot(nullptr).Reminders.Contains("mouse:A"));
}

// A level that jitters across the threshold is one discharge: one reminder, and a dismissed one
// stays dismissed. Charging, or a level clearly above the threshold, ends the discharge.
TEST(TrayModelReminders, OneLowBatteryReminderPerDischarge) {
    ModelHarness h;  // threshold 15
    int created = 0;
    int minute = 0;
    const auto read = [&](int percentage, ChargingState charging = ChargingState::NotCharging) {
        const auto now = At(std::chrono::minutes(++minute));
        h.Targeted({Level(MouseA, percentage, now, charging)}, now);
        const auto saved = h.model.Snapshot(nullptr);
        const auto* reminder = saved.Reminders.Find("mouse:A");
        if (reminder && reminder->Due == now) ++created;
        return reminder != nullptr;
    };
    for (const int percentage : {15, 16, 15, 17, 14, 16, 20, 15}) EXPECT_TRUE(read(percentage)) << percentage;
    EXPECT_EQ(created, 1);

    // Dismissed by the panel: the jitter does not bring it back.
    TrayState state{};
    state.Readings.Set("mouse:A", SavedBattery{MouseA, 15, false, Start(), false});
    state.Reminders.Set("mouse:A", SavedReminder{});
    ModelHarness dismissed({}, state);
    for (int step = 1; step <= 5; ++step) {
        const auto now = At(std::chrono::minutes(step));
        dismissed.Targeted({Level(MouseA, step % 2 ? 16 : 15, now)}, now);
        const auto saved = dismissed.model.Snapshot(nullptr);
        const auto* reminder = saved.Reminders.Find("mouse:A");
        ASSERT_NE(reminder, nullptr) << step;
        EXPECT_EQ(reminder->Due, std::nullopt) << step;
    }
    // At 16 %: neither a change of another setting nor a restart brings it back.
    auto other = dismissed.model.Settings();
    other.ShowRuntimeEstimate = !other.ShowRuntimeEstimate;
    dismissed.model.ApplySettings(other, At(6min));
    ModelHarness restarted(other, dismissed.model.Snapshot(nullptr));
    const auto saved = restarted.model.Snapshot(nullptr);
    const auto* kept = saved.Reminders.Find("mouse:A");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Due, std::nullopt);

    // The discharge ends when the device charges or its level is clearly above the threshold.
    EXPECT_FALSE(read(21));
    EXPECT_TRUE(read(15));
    EXPECT_FALSE(read(14, ChargingState::Charging));
    EXPECT_TRUE(read(13));
    EXPECT_EQ(created, 3);
}

TEST(TrayModelReminders, DismissedOrPostponedRemindersKeepTheirTime) {
    TrayState state{};
    state.Readings.Set("mouse:A", SavedBattery{MouseA, 12, false, Start(), false});
    state.Readings.Set("mouse:B", SavedBattery{MouseB, 10, false, Start(), false});
    state.Reminders.Set("mouse:A", SavedReminder{});           // dismissed
    state.Reminders.Set("mouse:B", SavedReminder{At(60min)});  // later
    ModelHarness h({}, state);
    h.Targeted({Level(MouseA, 12, At(1min)), Level(MouseB, 10, At(1min))}, At(1min));
    EXPECT_FALSE(h.model.ReminderIsDue("mouse:A", At(1min)));
    EXPECT_FALSE(h.model.ReminderIsDue("mouse:B", At(1min)));
    EXPECT_EQ(h.model.NextReminder(At(1min)), At(60min));
    const auto saved = h.model.Snapshot(nullptr);
    EXPECT_EQ(saved.Reminders.Find("mouse:A")->Due, std::nullopt);
    EXPECT_EQ(saved.Reminders.Find("mouse:B")->Due, At(60min));
}

struct FullCase {
    const char* Name;
    int Percentage;
    ChargingState Charging;
    bool Kept;
};

TEST(TrayModelReminders, FullChargeReminderLastsUntilTheDeviceLeavesTheCharger) {
    const FullCase cases[] = {
        {"TopUp", 99, ChargingState::Charging, true},
        {"StillFull", 100, ChargingState::Full, true},
        {"ChargerResting", 100, ChargingState::NotCharging, true},
        {"TopUpFrom95", 95, ChargingState::Charging, true},
        {"UnknownAt98", 98, ChargingState::Unknown, true},
        {"InUse", 94, ChargingState::NotCharging, false},
        {"ChargingAgain", 80, ChargingState::Charging, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ModelHarness h(WithEstimates());
        h.Targeted({Level(MouseA, 100, Start(), ChargingState::Charging)}, Start());
        ASSERT_TRUE(h.model.ReminderIsDue("full|mouse:A", Start()));
        h.Targeted({Level(MouseA, c.Percentage, At(1min), c.Charging)}, At(1min));
        EXPECT_EQ(h.model.Snapshot(nullptr).Reminders.Contains("full|mouse:A"), c.Kept);
    }

    ModelHarness off;
    off.Targeted({Level(MouseA, 100, Start(), ChargingState::Full)}, Start());
    EXPECT_FALSE(off.model.Snapshot(nullptr).Reminders.Contains("full|mouse:A"));
}

// A charger that keeps a full battery topped up swings between charging and resting for hours;
// that is one charge and one reminder. Unplugged and used, the next charge reminds again.
TEST(TrayModelReminders, OneFullChargeReminderPerCharge) {
    ModelHarness h(WithEstimates());
    int created = 0;
    int minute = 0;
    const auto read = [&](int percentage, ChargingState charging) {
        const auto now = At(std::chrono::minutes(++minute));
        h.Targeted({Level(MouseA, percentage, now, charging)}, now);
        const auto saved = h.model.Snapshot(nullptr);
        const auto* reminder = saved.Reminders.Find("full|mouse:A");
        if (reminder && reminder->Due == now) ++created;
    };
    for (int cycle = 0; cycle < 10; ++cycle) {
        read(100, ChargingState::Charging);
        read(100, ChargingState::NotCharging);
        read(99, ChargingState::Charging);
        read(97, ChargingState::NotCharging);
    }
    EXPECT_EQ(created, 1);

    for (int percentage = 96; percentage >= 60; percentage -= 4) read(percentage, ChargingState::NotCharging);
    read(70, ChargingState::Charging);
    read(100, ChargingState::Full);
    EXPECT_EQ(created, 2);
}

// A restored state in which mouse:A drains 5 points an hour and is used 8 hours a day.
TrayState LearntState(int percentage) {
    TrayState state{};
    state.Readings.Set("mouse:A", SavedBattery{MouseA, percentage, false, Start(), false});
    SavedRuntimeEstimate learnt{};
    learnt.LearnedPercent = 10;
    learnt.LearnedHours = 2;
    learnt.LearnedAt = Start();
    learnt.MinStep = 1;
    learnt.UsageDays = 3;
    learnt.UsageDailyHours = 8;
    state.Runtime.Set("mouse:A", learnt);
    return state;
}

TEST(TrayModelReminders, PredictedShortfallStaysUntilTheDeviceIsLow) {
    ModelHarness h(WithEstimates(), LearntState(30));
    h.Targeted({Level(MouseA, 30, Start())}, Start());  // 6 hours left, 8 needed
    EXPECT_TRUE(h.model.ReminderIsDue("predict|mouse:A", Start()));
    EXPECT_EQ(h.model.Runtime(h.Status("mouse:A"), Start()).Hours, 6);

    h.Targeted({Level(MouseA, 29, At(12min))}, At(12min));
    EXPECT_TRUE(h.model.Snapshot(nullptr).Reminders.Contains("predict|mouse:A"));
    h.Targeted({Level(MouseA, 15, At(24min))}, At(24min));
    const auto reminders = h.model.Snapshot(nullptr).Reminders;
    EXPECT_FALSE(reminders.Contains("predict|mouse:A"));
    EXPECT_TRUE(reminders.Contains("mouse:A"));

    // Switching estimates off drops predictions at once.
    ModelHarness s(WithEstimates(), LearntState(30));
    s.Targeted({Level(MouseA, 30, Start())}, Start());
    auto settings = s.model.Settings();
    settings.ShowRuntimeEstimate = false;
    s.model.ApplySettings(settings, Start());
    EXPECT_FALSE(s.model.Snapshot(nullptr).Reminders.Contains("predict|mouse:A"));
}

TEST(TrayModelReminders, LowBatteryComesBeforeAnyPrediction) {
    auto settings = WithEstimates();
    settings.DeviceThresholds.Set("mouse:B", 30);
    auto state = LearntState(20);
    state.Readings.Set("mouse:B", SavedBattery{MouseB, 25, false, Start(), false});
    ModelHarness h(settings, state);
    h.Targeted({Level(MouseA, 20, Start()), Level(MouseB, 25, Start())}, Start());
    ASSERT_EQ(h.model.OrderedDevices().front().Device.Id, "mouse:A");
    ASSERT_TRUE(h.model.ReminderIsDue("predict|mouse:A", Start()));
    EXPECT_EQ(h.model.ReadyReminderKey(Start(), false), "mouse:B");
}

TEST(TrayModelReminders, GameEntryWarnsEachLowDeviceOnce) {
    ModelHarness h;
    h.Targeted({Level(MouseA, 10, Start()), Level(MouseB, 80, Start())}, Start());
    const auto first = h.model.TakeGameEntryWarnings(Start());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Device.Id, "mouse:A");
    EXPECT_TRUE(h.model.TakeGameEntryWarnings(At(1min)).empty());

    auto off = h.model.Settings();
    off.GameEntryReminder = false;
    ModelHarness quiet(off);
    quiet.Targeted({Level(MouseA, 10, Start())}, Start());
    EXPECT_TRUE(quiet.model.TakeGameEntryWarnings(Start()).empty());
}

TEST(TrayModelRuntime, ShownRunTimeHoldsAgainstSmallMoves) {
    auto state = LearntState(40);
    state.Runtime.Set("mouse:A", [] {
        SavedRuntimeEstimate e{};
        e.LearnedPercent = 10;  // one point an hour
        e.LearnedHours = 10;
        e.LearnedAt = Start();
        e.MinStep = 1;
        e.UsageDays = 3;
        e.UsageDailyHours = 4;
        return e;
    }());
    ModelHarness h(WithEstimates(), state);
    h.Targeted({Level(MouseA, 40, Start())}, Start());
    const auto shown = [&](int percentage) {
        auto status = h.Status("mouse:A");
        status.Last->Percentage = percentage;
        return h.model.Runtime(status, Start());
    };
    EXPECT_EQ(shown(40).Hours, 40);
    const auto held = shown(44);  // up by 10 %: held
    EXPECT_EQ(held.Hours, 40);
    EXPECT_TRUE(held.HasDays);
    EXPECT_NEAR(held.Days, 11 * 40.0 / 44, 1e-9);
    EXPECT_EQ(shown(37).Hours, 40);  // 38 after rounding, within 8 %
    EXPECT_EQ(shown(48).Hours, 48);
    EXPECT_EQ(shown(36).Hours, 36);
}

TEST(TrayModelRuntime, ShownChargeTimeNeverCreepsUpBySmallSteps) {
    auto state = LearntState(90);
    SavedRuntimeEstimate charge{};
    charge.ChargePercent = std::vector<double>{0, 0, 0, 10};  // 5 points an hour near full
    charge.ChargeHours = std::vector<double>{0, 0, 0, 2};
    charge.ChargeLearnedAt = Start();
    state.Runtime.Set("mouse:A", charge);
    ModelHarness h(WithEstimates(), state);
    h.Targeted({Level(MouseA, 90, Start(), ChargingState::Charging)}, Start());
    const auto shown = [&](int percentage) {
        auto status = h.Status("mouse:A");
        status.Last->Percentage = percentage;
        return h.model.Runtime(status, Start());
    };
    EXPECT_DOUBLE_EQ(shown(90).Hours, 2);
    EXPECT_TRUE(shown(90).IsChargeTime);
    EXPECT_DOUBLE_EQ(shown(89).Hours, 2);  // 2 h 10 min: held
    EXPECT_DOUBLE_EQ(shown(91).Hours, 110.0 / 60);
}

TEST(TrayModelRuntime, DischargeOverDaysConvergesAndTheShownValueOnlyFalls) {
    TraySettings settings = WithEstimates();
    ModelHarness h(settings);
    std::vector<double> shown;
    // Two days of use, 5 points an hour, a reading every two minutes; offline overnight.
    int level = 100;
    for (int day = 0; day < 2; ++day) {
        const auto morning = std::chrono::hours(24 * day);
        for (int minute = 0; minute <= 8 * 60; minute += 2) {
            const auto at = At(morning + std::chrono::minutes(minute));
            const int percentage = level - minute / 12;
            h.Poll({Level(MouseA, percentage, at)}, at);
            const auto estimate = h.model.Runtime(h.Status("mouse:A"), at);
            if (estimate.Kind == RuntimeEstimateKind::Ready) shown.push_back(estimate.Hours);
        }
        level -= 40;
        h.Poll({}, At(morning + 9h));  // switched off for the night
        EXPECT_EQ(h.Status("mouse:A").Link, LinkState::Offline);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.back(), 20.0 / 5, 1.0);
    const auto snapshot = h.model.Snapshot(nullptr);
    const auto* runtime = snapshot.Runtime.Find("mouse:A");
    ASSERT_TRUE(runtime);
    EXPECT_NEAR(runtime->LearnedPercent / runtime->LearnedHours, 5, 0.5);
    // The shown value falls steadily, across the night too; it never jumps up.
    int rises = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) rises += shown[i] > shown[i - 1];
    EXPECT_EQ(rises, 0);
}

TEST(TrayModelHistory, KeepsTheLastFiveChangesAndAtMost32Devices) {
    ModelHarness h;
    for (int i = 0; i < 7; ++i) h.Targeted({Level(MouseA, 90 - i, At(std::chrono::minutes(i)))}, At(std::chrono::minutes(i)));
    h.Targeted({Level(MouseA, 84, At(8min))}, At(8min));  // no change: no sample
    const auto histories = h.model.DiagnosticHistories();
    ASSERT_EQ(histories.size(), 1u);
    const auto& recent = histories[0].RecentReadings;
    ASSERT_EQ(recent.size(), 5u);
    EXPECT_EQ(recent[0].Percentage, 88);
    EXPECT_EQ(recent[4].Percentage, 84);
    EXPECT_EQ(recent[4].At, At(6min));
    EXPECT_EQ(histories[0].FirstSeen, Start());
    EXPECT_EQ(histories[0].LastOnline, At(8min));

    // 32 saved histories, one of them of a device that is gone: the 33rd pushes that one out.
    TrayState state{};
    for (int i = 0; i < 32; ++i) {
        const std::string id = "mouse:" + std::to_string(i);
        if (i != 5) state.Readings.Set(id, SavedBattery{Device(id, "M"), 50, false, At(-1h), false});
        state.History.Set(id, SavedDeviceHistory{At(-2h), At(i == 0 ? -3h : -1h), {}});
    }
    ModelHarness full({}, state);
    full.Targeted({Level(Device("mouse:new", "New"), 50, Start())}, Start());
    const auto saved = full.model.Snapshot(nullptr).History;
    EXPECT_EQ(saved.size(), 32u);
    EXPECT_FALSE(saved.Contains("mouse:5"));
    EXPECT_TRUE(saved.Contains("mouse:0"));
    EXPECT_TRUE(saved.Contains("mouse:new"));
}

// More devices online than histories kept: every online device's LastOnline is the poll's time,
// so the trim decides among equals. The histories kept before the poll must win, or each poll
// makes histories for the devices without one and throws away as many that had samples.
TEST(TrayModelHistory, TheSameHistoriesSurviveEveryPollAboveTheLimit) {
    ModelHarness h;
    std::vector<DeviceIdentity> devices;
    for (int i = 0; i < 40; ++i) devices.push_back(Device("mouse:" + std::to_string(i), "M"));
    const auto levelOf = [](int device, int poll) { return 100 - (poll * (device % 4 + 1) / 3) % 90; };
    const auto historyIds = [&] {
        std::vector<std::string> ids;
        for (const auto& entry : h.model.Snapshot(nullptr).History) ids.push_back(entry.first);
        return ids;
    };

    std::vector<std::string> kept;
    int changedPolls = 0;
    for (int poll = 0; poll < 1000; ++poll) {
        const DateTimeOffset now = At(std::chrono::minutes(poll));
        std::vector<BatteryReading> readings;
        for (int i = 0; i < 40; ++i) readings.push_back(Level(devices[static_cast<std::size_t>(i)], levelOf(i, poll), now));
        h.Poll(readings, now);
        const auto ids = historyIds();
        ASSERT_EQ(ids.size(), 32u);
        if (poll == 0) kept = ids;
        else if (ids != kept) ++changedPolls;
    }
    EXPECT_EQ(changedPolls, 0) << "the kept histories changed from poll to poll";

    const auto history = h.model.Snapshot(nullptr).History;
    for (const auto& id : kept) {
        SCOPED_TRACE(id);
        const SavedDeviceHistory* entry = history.Find(id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->FirstSeen, Start());
        EXPECT_EQ(entry->LastOnline, At(999min));
        ASSERT_EQ(entry->RecentReadings.size(), 5u);
        EXPECT_EQ(entry->RecentReadings.back().Percentage, levelOf(std::stoi(id.substr(6)), 999));
    }
}

// Ties in LastOnline: a device that had no history before the poll loses to one that had, even
// with an older first reading; among histories that were all there, the older FirstSeen stays.
TEST(TrayModelHistory, TiesAtTheLimitKeepTheHistoriesAlreadyThere) {
    TrayState state{};
    for (int i = 0; i < 33; ++i) {
        const std::string id = "mouse:" + std::to_string(i);
        state.Readings.Set(id, SavedBattery{Device(id, "M"), 50, false, At(-1h), false});
        // mouse:20 was first seen last, and it is neither first nor last in the file.
        state.History.Set(id, SavedDeviceHistory{At(i == 20 ? -2h : -3h), At(-1h), {}});
    }
    ModelHarness restored({}, state);
    auto saved = restored.model.Snapshot(nullptr).History;
    EXPECT_EQ(saved.size(), 32u);
    EXPECT_FALSE(saved.Contains("mouse:20"));

    state.Readings.Remove("mouse:20");
    state.History.Remove("mouse:20");
    ModelHarness h({}, state);
    std::vector<BatteryReading> readings;
    for (int i = 0; i < 33; ++i)
        if (i != 20) readings.push_back(Level(Device("mouse:" + std::to_string(i), "M"), 60, Start()));
    // Its reading is older than any FirstSeen kept, and it comes first in the poll.
    readings.insert(readings.begin(), Level(Device("mouse:new", "New"), 60, At(-4h)));
    h.Poll(readings, Start());
    saved = h.model.Snapshot(nullptr).History;
    EXPECT_EQ(saved.size(), 32u);
    EXPECT_FALSE(saved.Contains("mouse:new"));
    for (const auto& entry : saved) EXPECT_EQ(entry.second.FirstSeen, At(-3h)) << entry.first;
}

TEST(TrayModelReminders, AnsweredNoticesArePostponedOrDismissedAndOnlyWhileTheyExist) {
    ModelHarness h;
    h.Targeted({Level(MouseA, 10, Start())}, Start());
    ASSERT_TRUE(h.model.ReminderIsDue("mouse:A", Start()));

    // Later: due again one hour after the click, not before; a key's case does not matter.
    EXPECT_TRUE(h.model.AnswerReminder("MOUSE:a", At(1h)));
    EXPECT_FALSE(h.model.AnswerReminder("mouse:A", At(1h)));  // the same answer changes nothing
    EXPECT_FALSE(h.model.ReminderIsDue("mouse:A", At(59min)));
    EXPECT_EQ(h.model.NextReminder(At(1min)), At(1h));
    h.Targeted({Level(MouseA, 9, At(61min))}, At(61min));
    EXPECT_TRUE(h.model.ReminderIsDue("mouse:A", At(61min)));

    // Dismiss: never due again while the discharge lasts, and nothing left to schedule.
    EXPECT_TRUE(h.model.AnswerReminder("mouse:A", std::nullopt));
    EXPECT_EQ(h.model.Reminder("mouse:A"), SavedReminder{});
    h.Targeted({Level(MouseA, 5, At(3h))}, At(3h));
    EXPECT_FALSE(h.model.ReminderIsDue("mouse:A", At(3h)));
    EXPECT_FALSE(h.model.ReadyReminderKey(At(3h), false));
    EXPECT_FALSE(h.model.NextReminder(At(3h)));

    // A notice answered after its condition cleared brings no reminder back.
    h.Targeted({Level(MouseA, 60, At(4h))}, At(4h));
    EXPECT_FALSE(h.model.AnswerReminder("mouse:A", At(5h)));
    EXPECT_FALSE(h.model.Reminder("mouse:A"));
    EXPECT_FALSE(h.model.AnswerReminder("mouse:gone", std::nullopt));
}

TEST(TrayModelReminders, DismissedReminderStaysDismissedAcrossARestart) {
    auto settings = WithEstimates();
    ModelHarness first(settings);
    first.Targeted({Level(MouseA, 10, Start()), Level(MouseB, 100, Start(), ChargingState::Full)}, Start());
    ASSERT_TRUE(first.model.ReminderIsDue("mouse:A", Start()));
    ASSERT_TRUE(first.model.ReminderIsDue("full|mouse:B", Start()));
    ASSERT_TRUE(first.model.AnswerReminder("mouse:A", std::nullopt));
    ASSERT_TRUE(first.model.AnswerReminder("full|mouse:B", At(1h)));

    // Through the state file as the shell writes and reads it.
    const FixedTimeZone utc{0};
    const auto read = TrayJsonContext::ReadState(TrayJsonContext::WriteState(first.model.Snapshot(nullptr)), utc);
    ASSERT_TRUE(read);
    ModelHarness second(settings, *read);
    EXPECT_EQ(second.model.Reminder("mouse:A"), SavedReminder{});
    EXPECT_EQ(second.model.Reminder("full|mouse:B"), SavedReminder{At(1h)});

    // The same discharge read again after the restart: still dismissed, never shown.
    second.Targeted({Level(MouseA, 8, At(2min)), Level(MouseB, 100, At(2min), ChargingState::Full)}, At(2min));
    EXPECT_FALSE(second.model.ReminderIsDue("mouse:A", At(2min)));
    EXPECT_FALSE(second.model.ReminderIsDue("full|mouse:B", At(2min)));
    EXPECT_EQ(second.model.ReadyReminderKey(At(61min), false), std::nullopt);  // readings expired by then
    second.Targeted({Level(MouseA, 7, At(61min)), Level(MouseB, 100, At(61min), ChargingState::Full)}, At(61min));
    EXPECT_EQ(second.model.ReadyReminderKey(At(61min), false), "full|mouse:B");
}

}  // namespace
}  // namespace Tovra::Tray
