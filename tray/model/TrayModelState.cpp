/*
 * Restores the tray model from saved state and turns it back into saved state. The constructor
 * loads each saved section with its own filter: blank keys, out-of-range percentages, bad records
 * and reminders for missing devices or disabled features are dropped. History keeps at most five
 * samples per device. Snapshot copies the live tables into fresh case-insensitive maps.
 */
#include <algorithm>

#include "tray/model/ReminderRules.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

using Core::LinkState;

namespace {

bool IsBlank(std::string_view text) {
    // Empty text counts as blank, as does text made only of spaces and the characters tab through
    // carriage return.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

TrayModel::TrayModel(TraySettings settings, const TrayState& state, const Core::IClock& clock,
                     const ILocalTimeZone& timeZone)
    : clock_(&clock), timeZone_(&timeZone), settings_(std::move(settings)) {
    for (const auto& id : state.RemovedOfflineDevices)
        if (!IsBlank(id)) removedOffline_.Add(id);

    for (const auto& [key, saved] : state.Readings) {
        // A saved reading is skipped when it has no device, a blank name, a percentage outside
        // 0..100, or an id that differs from its key beyond case.
        if (!saved.Device || IsBlank(saved.Device->Name) || saved.Percentage < 0 || saved.Percentage > 100 ||
            !Core::EqualsIgnoreCase(saved.Device->Id, key)) {
            continue;
        }
        DeviceStatus status{};
        status.Device = *saved.Device;
        // The link stays Unknown until a fresh poll reports it; only the last reading is restored.
        status.Link = LinkState::Unknown;
        status.Last = saved;
        devices_.Set(key, std::move(status));
    }

    // Devices are loaded first because a reminder is kept only when its device was restored.
    for (const auto& [key, reminder] : state.Reminders) {
        if (key.empty()) continue;
        const auto [id, kind] = ReminderKeys::Parse(key);
        if (kind == ReminderKind::FullCharge && !settings_.FullChargeReminder) continue;
        if (kind == ReminderKind::Predicted && !settings_.ShowRuntimeEstimate) continue;
        const DeviceStatus* status = devices_.Find(id);
        if (!status) continue;
        if (kind == ReminderKind::LowBattery) {
            // The same discharge as before the restart keeps its reminder (dismissed or not).
            const auto percentage = status->Percentage();
            // A low-battery reminder is dropped when the device has no level, or when
            // EndsDischarge reports that the saved level ends the discharge.
            if (!percentage || ReminderRules::EndsDischarge(percentage, false, settings_.ThresholdFor(id))) continue;
        }
        reminders_.Set(key, reminder);
    }

    for (const auto& [key, saved] : state.History) {
        if (IsBlank(key)) continue;
        std::vector<SavedHistorySample> samples;
        for (const auto& sample : saved.RecentReadings)
            if (sample.Percentage >= 0 && sample.Percentage <= 100) samples.push_back(sample);
        // Only the newest five valid samples are kept: with eight, the first three are erased.
        if (samples.size() > 5) samples.erase(samples.begin(), samples.end() - 5);
        history_.Set(key, SavedDeviceHistory{saved.FirstSeen, saved.LastOnline, std::move(samples)});
    }

    for (const auto& [key, saved] : state.Runtime) {
        if (IsBlank(key)) continue;
        if (auto restored = RuntimeEstimator::Restore(saved)) runtime_.Set(key, std::move(*restored));
    }

    TrimHistory();

    for (const auto& [signature, reason] : state.BlockedReceivers)
        if (!IsBlank(signature) && !IsBlank(reason)) blockedReceivers_.emplace_back(signature, reason);
}

TrayState TrayModel::Snapshot(const BlockedReceiverSnapshot* blocked) {
    unsavedLearningHours_ = 0;
    // A non-null list replaces the stored blocked receivers before they are saved; null keeps the
    // current list.
    if (blocked) blockedReceivers_ = *blocked;
    TrayState state{};
    // Each saved section starts as a new case-insensitive map. Only devices holding a last reading
    // are written out.
    state.Readings = StringMap<SavedBattery>(KeyComparison::IgnoreCase);
    state.Reminders = StringMap<SavedReminder>(KeyComparison::IgnoreCase);
    state.History = StringMap<SavedDeviceHistory>(KeyComparison::IgnoreCase);
    state.Runtime = StringMap<SavedRuntimeEstimate>(KeyComparison::IgnoreCase);
    for (const auto& entry : devices_)
        if (entry.Value.Last) state.Readings.Set(entry.Key, *entry.Value.Last);
    for (const auto& entry : reminders_) state.Reminders.Set(entry.Key, entry.Value);
    state.RemovedOfflineDevices = removedOffline_.ToVector();
    for (const auto& entry : history_) state.History.Set(entry.Key, entry.Value);
    state.BlockedReceivers = blockedReceivers_;
    for (const auto& entry : runtime_) state.Runtime.Set(entry.Key, entry.Value);
    return state;
}

}  // namespace Tovra::Tray
