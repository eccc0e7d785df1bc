/*
 * Keeps the reminder table in step with device statuses, picks the reminder to show, and holds
 * per-device history and run-time learning. UpdateReminder adds an entry for low battery,
 * predicted shortfall or full charge while its condition holds and removes it when the condition
 * ends. AnswerReminder sets its Due time. CanRemind, ReminderIsDue, ReadyReminderKey and
 * NextReminder only surface entries whose condition still holds now. ObserveRuntime feeds each
 * status to ChargeEstimator and then RuntimeEstimator, and may drop the predicted reminder when a
 * discharge ends. Runtime and ChargeTime steady the hours shown through shownRuntimeHours_ and
 * shownChargeHours_, and TrimHistory bounds the history kept.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "tray/model/ModelIds.h"
#include "tray/model/ReminderRules.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

using Core::ChargingState;
using Core::DateTimeOffset;
using Core::LinkState;
using Core::Ticks;

namespace {
// Most histories TrimHistory keeps.
constexpr std::size_t MaxHistories = 32;
// Most samples kept per history and shown in diagnostics.
constexpr std::size_t MaxSamples = 5;
// Priority order for ReadyReminderKey: every device's low-battery reminder before any predicted
// one, then full charge. RemoveReminders also walks it to reach all three kinds.
constexpr std::array ScanOrder{ReminderKind::LowBattery, ReminderKind::Predicted, ReminderKind::FullCharge};

std::optional<SavedRuntimeEstimate> Optional(const SavedRuntimeEstimate* value) {
    return value ? std::optional<SavedRuntimeEstimate>(*value) : std::nullopt;
}
}  // namespace

// At or below the device's threshold; an unknown percentage is never low.
bool TrayModel::IsLow(const DeviceStatus& status) const {
    const auto percentage = status.Percentage();
    return percentage && *percentage <= settings_.ThresholdFor(status.Device.Id);
}

// True when any of the three entries was added or removed.
bool TrayModel::UpdateReminder(const DeviceStatus& s, DateTimeOffset now) {
    const std::string& id = s.Device.Id;
    bool changed = false;
    // ReminderKeys::For, written into one buffer for the three kinds.
    std::string key;
    // One buffer serves all three keys, so each returned view is valid only until the next keyFor
    // call; add and remove use it at once.
    const auto keyFor = [&](ReminderKind kind) -> std::string_view {
        key.clear();
        if (kind == ReminderKind::Predicted) key += ReminderKeys::PredictedPrefix;
        if (kind == ReminderKind::FullCharge) key += ReminderKeys::FullChargePrefix;
        key += id;
        return key;
    };
    const auto add = [&](ReminderKind kind) { changed |= reminders_.Add(keyFor(kind), SavedReminder{now}); };
    const auto remove = [&](ReminderKind kind) { changed |= reminders_.Remove(keyFor(kind)); };

    // The low-battery entry is removed only when ReminderRules::EndsDischarge says so; a status
    // between the two rules leaves it as it is.
    if (IsLow(s) && !s.IsCharging() && !s.IsFull()) {
        add(ReminderKind::LowBattery);
    } else if (ReminderRules::EndsDischarge(s.Percentage(), s.IsCharging() || s.IsFull(),
                                            settings_.ThresholdFor(id))) {
        remove(ReminderKind::LowBattery);
    }

    // Turning the setting off drops the entry at once. Otherwise only a fresh or charge-only
    // status whose charge has ended clears it, and a stale one leaves it.
    if (settings_.FullChargeReminder && IsChargedFull(s)) {
        add(ReminderKind::FullCharge);
    } else if (!settings_.FullChargeReminder) {
        remove(ReminderKind::FullCharge);
    } else if ((s.Fresh || s.ChargeStatusOnly) && ReminderRules::EndsCharge(s.Percentage(), s.Charging)) {
        remove(ReminderKind::FullCharge);
    }

    // A predicted entry is only added in this branch, never removed. It goes when the device
    // charges, is full, turns low or estimates are off.
    if (!s.IsCharging() && !s.IsFull() && settings_.ShowRuntimeEstimate && !IsLow(s)) {
        if (PredictsShortfall(s, now)) add(ReminderKind::Predicted);
    } else {
        remove(ReminderKind::Predicted);
    }
    return changed;
}

// Full and online, backed by a reading or by a charge-only status.
bool TrayModel::IsChargedFull(const DeviceStatus& s) const {
    return s.IsOnline() && s.IsFull() && (s.Last || s.ChargeStatusOnly);
}

// True when the learned daily use exceeds the hours left; e.g. 6 h a day against a ready estimate
// of 4 h left predicts a shortfall.
bool TrayModel::PredictsShortfall(const DeviceStatus& s, DateTimeOffset now) const {
    if (!settings_.ShowRuntimeEstimate || !s.Fresh || !s.IsOnline() || !s.Last) return false;
    if (s.IsCharging() || s.IsFull()) return false;
    if (s.Last->Percentage <= settings_.ThresholdFor(s.Device.Id)) return false;
    const auto saved = Optional(runtime_.Find(s.Device.Id));
    const auto daily = RuntimeEstimator::DailyHours(saved);
    if (!daily) return false;
    const auto estimate = RuntimeEstimator::Estimate(saved, s, now);
    return estimate.Kind == RuntimeEstimateKind::Ready && *daily > estimate.Hours;
}

// Checks the reminder's condition against the current status, not the table, so an entry outlives
// a condition but cannot surface without it.
bool TrayModel::CanRemind(std::string_view key, DateTimeOffset now) const {
    const auto [id, kind] = ReminderKeys::Parse(key);
    const DeviceStatus* found = devices_.Find(id);
    if (!found || !IsShown(found->Device)) return false;
    const DeviceStatus& s = *found;
    // A charge-only full status has no reading to age, so freshness and expiry are not asked.
    if (kind == ReminderKind::FullCharge && s.IsOnline() && s.ChargeStatusOnly)
        return settings_.FullChargeReminder && IsChargedFull(s);
    // Otherwise a fresh, online, unexpired reading is needed, judged in the mode given to the last
    // ExpireReadings.
    if (!s.Fresh || !s.IsOnline() || !s.Last || IsExpired(*s.Last, now, gameMode_)) return false;
    const int threshold = settings_.ThresholdFor(id);
    switch (kind) {
        case ReminderKind::Predicted:
            return settings_.ShowRuntimeEstimate && !s.IsCharging() && !s.IsFull() && s.Last->Percentage > threshold &&
                   PredictsShortfall(s, now);
        case ReminderKind::LowBattery:
            return !s.IsCharging() && !s.IsFull() && s.Last->Percentage <= threshold;
        case ReminderKind::FullCharge:
            return settings_.FullChargeReminder && IsChargedFull(s);
    }
    return false;
}

bool TrayModel::ReminderIsDue(std::string_view key, DateTimeOffset now) const {
    if (!CanRemind(key, now)) return false;
    const auto* reminder = reminders_.Find(key);
    // An entry without a Due time is never due.
    return reminder && reminder->Due && now >= *reminder->Due;
}

// Within each kind devices are tried in OrderedDevices order; suppress hides every reminder.
std::optional<std::string> TrayModel::ReadyReminderKey(DateTimeOffset now, bool suppress) const {
    if (suppress) return std::nullopt;
    const auto ordered = OrderedDevices();
    for (const auto kind : ScanOrder) {
        for (const auto& status : ordered) {
            auto key = ReminderKeys::For(kind, status.Device.Id);
            if (ReminderIsDue(key, now)) return key;
        }
    }
    return std::nullopt;
}

// Earliest Due among entries that could show now; it may already be past.
std::optional<DateTimeOffset> TrayModel::NextReminder(DateTimeOffset now) const {
    std::optional<DateTimeOffset> earliest;
    for (const auto& entry : reminders_) {
        if (!entry.Value.Due || !CanRemind(entry.Key, now)) continue;
        if (!earliest || *entry.Value.Due < *earliest) earliest = entry.Value.Due;
    }
    return earliest;
}

// When the reading behind a reminder stops counting: one tick past the lifetime after ReadAt,
// matching IsExpired's strict comparison. None without a reading and for a charge-only full
// charge.
std::optional<DateTimeOffset> TrayModel::ReminderExpires(std::string_view key) const {
    const auto [id, kind] = ReminderKeys::Parse(key);
    const DeviceStatus* status = devices_.Find(id);
    if (!status || !status->Last) return std::nullopt;
    if (kind == ReminderKind::FullCharge && status->ChargeStatusOnly) return std::nullopt;
    // The largest date-time the saved files can hold: the last tick of the year 9999.
    constexpr auto Largest = std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} - Ticks(1);
    const Ticks span = ReadingTtl(gameMode_) + Ticks(1);
    // A reading too close to the largest time would overflow it, so it gives none.
    if (status->Last->ReadAt.Utc > Core::UtcTime(Largest) - span) return std::nullopt;
    return ModelIds::Plus(status->Last->ReadAt, span);
}

bool TrayModel::AnswerReminder(std::string_view key, std::optional<DateTimeOffset> due) {
    SavedReminder* reminder = reminders_.Find(key);
    if (!reminder || reminder->Due == due) return false;
    reminder->Due = due;
    return true;
}

std::optional<SavedReminder> TrayModel::Reminder(std::string_view key) const {
    const SavedReminder* reminder = reminders_.Find(key);
    return reminder ? std::optional<SavedReminder>(*reminder) : std::nullopt;
}

// Also clears the game-entry flag so the device can warn again.
void TrayModel::RemoveReminders(std::string_view id) {
    for (const auto kind : ScanOrder) reminders_.Remove(ReminderKeys::For(kind, id));
    gameEntryWarned_.Remove(id);
}

void TrayModel::ApplySettings(TraySettings settings, DateTimeOffset now) {
    // The new settings are in place before the loop, so ThresholdFor gives new thresholds and
    // previous gives the old ones.
    const TraySettings previous = std::exchange(settings_, std::move(settings));
    std::vector<DeviceStatus> statuses;
    for (const auto& entry : devices_) statuses.push_back(entry.Value);
    for (const auto& status : statuses) {
        const std::string& id = status.Device.Id;
        const int threshold = settings_.ThresholdFor(id);
        const auto percentage = status.Percentage();
        // A moved threshold starts over: the reminder of the old line goes once the device is
        // above the new one. Other setting changes keep it for the rest of the discharge.
        if (threshold != previous.ThresholdFor(id) && percentage && *percentage > threshold)
            reminders_.Remove(ReminderKeys::For(ReminderKind::LowBattery, id));
        if (status.Fresh || status.ChargeStatusOnly) {
            UpdateReminder(status, now);
        } else if (ReminderRules::EndsDischarge(percentage, false, threshold)) {
            reminders_.Remove(ReminderKeys::For(ReminderKind::LowBattery, id));
        }
    }
    // A final pass drops the kinds whose setting is off, also for devices no longer in the table.
    std::vector<std::string> keys;
    for (const auto& entry : reminders_) keys.push_back(entry.Key);
    for (const auto& key : keys) {
        const auto kind = ReminderKeys::Parse(key).second;
        if ((kind == ReminderKind::FullCharge && !settings_.FullChargeReminder) ||
            (kind == ReminderKind::Predicted && !settings_.ShowRuntimeEstimate)) {
            reminders_.Remove(key);
        }
    }
}

// Each device warns once until gameEntryWarned_ is cleared by RemoveReminders or by ObserveRuntime
// at the end of a discharge. Expiry is judged with game-mode lifetimes.
std::vector<DeviceStatus> TrayModel::TakeGameEntryWarnings(DateTimeOffset now) {
    std::vector<DeviceStatus> warned;
    if (!settings_.GameEntryReminderEnabled()) return warned;
    for (const auto& s : OrderedDevices()) {
        if (!s.Fresh || !s.IsOnline() || !s.Last || s.IsCharging() || s.IsFull()) continue;
        if (IsExpired(*s.Last, now, true) || gameEntryWarned_.Contains(s.Device.Id) || IsHidden(s.Device.Id)) continue;
        bool warn = s.Last->Percentage <= settings_.ThresholdFor(s.Device.Id);
        if (!warn && settings_.ShowRuntimeEstimate) {
            const auto estimate = RuntimeEstimator::Estimate(Optional(runtime_.Find(s.Device.Id)), s, now);
            // Above the threshold, a ready estimate under one hour also warns.
            warn = estimate.Kind == RuntimeEstimateKind::Ready && estimate.Hours < 1.0;
        }
        if (!warn) continue;
        gameEntryWarned_.Add(s.Device.Id);
        warned.push_back(s);
    }
    return warned;
}

// A new history starts at the reading's time, or at now without one.
void TrayModel::UpdateHistory(const IdKeys::Key& id, const DeviceStatus& s, DateTimeOffset now) {
    SavedDeviceHistory* known = history_.Find(id);
    if (!known) {
        SavedDeviceHistory first{};
        first.FirstSeen = s.Last ? s.Last->ReadAt : now;
        history_.Set(id, std::move(first));
        known = history_.Find(id);
    }
    // Updated in place: every poll passes here for every device, and a copy of the samples cost
    // an allocation each time.
    if (s.IsOnline()) known->LastOnline = now;
    auto& samples = known->RecentReadings;
    // A sample is added only when percentage, estimated flag or charging differ from the last one,
    // so a steady device adds none.
    if (s.Fresh && s.Last) {
        const bool differs = samples.empty() || samples.back().Percentage != s.Last->Percentage ||
                             samples.back().IsEstimated != s.Last->IsEstimated || samples.back().Charging != s.Charging;
        if (differs) {
            // Keeps the newest MaxSamples − 1 before appending: with 5 stored, 5 − 4 = 1 is erased
            // and the new one makes 5 again.
            if (samples.size() > MaxSamples - 1) samples.erase(samples.begin(), samples.end() - (MaxSamples - 1));
            samples.push_back(SavedHistorySample{s.Last->ReadAt, s.Last->Percentage, s.Last->IsEstimated, s.Charging});
        }
    }
}

void TrayModel::TrimHistory() {
    if (history_.size() > MaxHistories) {
        // Each entry's place in the removal order is worked out once, and the surplus is taken in
        // one selection and one removal: above the limit every poll trims, and a scan per removed
        // entry made a poll of 128 devices cost twenty times one of 32.
        struct Place {
            bool Gone = false;  // not in the table: goes first
            DateTimeOffset LastSeen{};
            bool New = false;  // made since the last trim
            DateTimeOffset FirstSeen{};
            std::size_t At = 0;
        };
        // Every device online in a poll has the poll's time as LastOnline, so above the limit the
        // choice is among equals. Histories kept before win, the older first sight among them, and
        // then the earlier entry: else each poll would make histories for the devices without one
        // and throw away as many that had samples, and no history would ever keep any.
        const auto goesBefore = [](const Place& a, const Place& b) {
            if (a.Gone != b.Gone) return a.Gone;
            if (a.LastSeen != b.LastSeen) return a.LastSeen < b.LastSeen;
            if (a.New != b.New) return a.New;
            if (a.FirstSeen != b.FirstSeen) return a.FirstSeen > b.FirstSeen;
            return a.At > b.At;
        };
        std::vector<Place> order;
        order.reserve(history_.size());
        for (const auto& entry : history_) {
            // An entry's index is order.size(); entries at or after MarkedCount were added since
            // the last Mark.
            order.push_back({.Gone = !devices_.Contains(entry.Key),
                             .LastSeen = entry.Value.LastOnline.value_or(entry.Value.FirstSeen),
                             .New = order.size() >= history_.MarkedCount(),
                             .FirstSeen = entry.Value.FirstSeen,
                             .At = order.size()});
        }
        const std::size_t surplus = history_.size() - MaxHistories;
        // Moves the surplus entries that go first into the first surplus slots, unordered among
        // themselves; e.g. 35 histories give a surplus of 3.
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(surplus), order.end(), goesBefore);
        std::vector<bool> removed(order.size(), false);
        for (std::size_t i = 0; i < surplus; ++i) removed[order[i].At] = true;
        std::size_t at = 0;
        // RemoveIf walks entries in the same order the indexes were taken, so at counts in step
        // with removed.
        history_.RemoveIf([&](const auto&) { return removed[at++]; });
    }
    // Marking after the trim makes the entries added before the next one count as new there.
    history_.Mark();
    // Run-time data is dropped only for ids neither in the table nor in history.
    std::vector<std::string> orphans;
    for (const auto& entry : runtime_)
        if (!devices_.Contains(entry.Key) && !history_.Contains(entry.Key)) orphans.push_back(entry.Key);
    for (const auto& id : orphans) {
        runtime_.Remove(id);
        shownRuntimeHours_.Remove(id);
        shownChargeHours_.Remove(id);
    }
}

// Fallbacks without history: first seen at the reading or now, last online now if online, else at
// the reading.
std::vector<Core::Diagnostics::DiagnosticDeviceHistory> TrayModel::DiagnosticHistories() const {
    std::vector<Core::Diagnostics::DiagnosticDeviceHistory> list;
    const DateTimeOffset now = DateTimeOffset::FromUtc(clock_->UtcNow());
    for (const auto& s : OrderedForManagement()) {
        const SavedDeviceHistory* history = history_.Find(s.Device.Id);
        Core::Diagnostics::DiagnosticDeviceHistory item{};
        item.Device = s.Device;
        item.FirstSeen = history ? history->FirstSeen : (s.Last ? s.Last->ReadAt : now);
        if (history && history->LastOnline) {
            item.LastOnline = history->LastOnline;
        } else if (s.IsOnline()) {
            item.LastOnline = now;
        } else if (s.Last) {
            item.LastOnline = s.Last->ReadAt;
        }
        std::vector<Core::Diagnostics::DiagnosticReadingSample> samples;
        if (history) {
            const auto& recent = history->RecentReadings;
            const std::size_t skip = recent.size() > MaxSamples ? recent.size() - MaxSamples : 0;
            for (std::size_t i = skip; i < recent.size(); ++i) {
                const auto& sample = recent[i];
                samples.push_back({sample.At, sample.Percentage, sample.IsEstimated, sample.Charging});
            }
        }
        item.RecentReadings = std::move(samples);
        list.push_back(std::move(item));
    }
    return list;
}

// 2.5 times the poll interval (game mode taking the longer one), never under 1200 s. Example: 61 s
// gives 152.5 s, so 1200 s; 600 s gives 1500 s.
Ticks TrayModel::RuntimeGapLimit() const {
    const std::int64_t seconds =
        gameMode_ ? std::max(settings_.PollSeconds, settings_.GamePollSeconds) : settings_.PollSeconds;
    // Tenths of a second keep 2.5 x an odd interval exact.
    return std::max<Ticks>(std::chrono::milliseconds(seconds * 2500), std::chrono::seconds(1200));
}

void TrayModel::ObserveRuntime(const IdKeys::Key& id, const DeviceStatus& s, DateTimeOffset now) {
    const SavedRuntimeEstimate* found = runtime_.Find(id);
    const std::optional<SavedRuntimeEstimate> saved = Optional(found);
    // A device with no estimate starts learning only from a fresh, online status.
    if (!saved && !(s.Fresh && s.IsOnline())) return;
    const Ticks gapLimit = RuntimeGapLimit();
    // The charge estimator runs first and the run-time estimator continues from its result; the
    // hours both learnt are counted for saving.
    auto charged = ChargeEstimator::Observe(saved, s, now, gapLimit);
    auto updated = RuntimeEstimator::Observe(charged.Estimate, s, now, gapLimit, *timeZone_);
    unsavedLearningHours_ += charged.Hours + updated.Hours;
    if (charged.Hours + updated.Hours > 0) ++learningVersion_;
    const SavedRuntimeEstimate& next = updated.Estimate;
    // The shown charge time survives only while a charge segment continues.
    if (!next.ChargeSegment || !saved || !saved->ChargeSegment) shownChargeHours_.Remove(id);
    // A discharge segment that goes on without its level rising keeps the shown run time and any
    // predicted reminder.
    const bool stop = saved && saved->Segment && next.Segment && !(next.Segment->Level > saved->Segment->Level);
    const bool segmentBegan = (!saved || !saved->Segment) && next.Segment;
    runtime_.Set(id, std::move(updated.Estimate));
    if (stop) return;
    shownRuntimeHours_.Remove(id);
    // A newly begun segment clears the shown run time but keeps the predicted reminder.
    if (segmentBegan) return;
    // The discharge segment ended or restarted: whatever was predicted no longer holds.
    reminders_.Remove(ReminderKeys::For(ReminderKind::Predicted, id.Id));
    gameEntryWarned_.Remove(id);
}

// Carries the learned estimate to the new id and drops the old id's shown values; those of the new
// id are left.
void TrayModel::MoveRuntime(std::string_view from, std::string_view to) {
    if (const SavedRuntimeEstimate* found = runtime_.Find(from)) {
        SavedRuntimeEstimate moved = *found;
        runtime_.Remove(from);
        runtime_.Add(to, std::move(moved));
    }
    shownRuntimeHours_.Remove(from);
    shownChargeHours_.Remove(from);
}

RuntimeEstimate TrayModel::Runtime(const DeviceStatus& s, DateTimeOffset now) {
    if (!settings_.ShowRuntimeEstimate) return {};
    const std::string& id = s.Device.Id;
    // While charging and not full the charge time is shown instead.
    if (s.IsCharging() && !s.IsFull()) {
        shownRuntimeHours_.Remove(id);
        return ChargeTime(id, s, now);
    }
    shownChargeHours_.Remove(id);
    RuntimeEstimate e = RuntimeEstimator::Estimate(Optional(runtime_.Find(id)), s, now);
    if (e.Kind != RuntimeEstimateKind::Ready || s.IsFull()) {
        shownRuntimeHours_.Remove(id);
        return e;
    }
    double d = RuntimeEstimator::Rounded(e.Hours);
    if (const double* shown = shownRuntimeHours_.Find(id); shown && *shown > 0) {
        const double p = *shown;
        // Hold the shown value against jitter, and never let it creep upwards by small steps.
        if ((p < d && d <= 1.15 * p) || std::abs(d - p) < 0.08 * p) d = p;
    }
    shownRuntimeHours_.Set(id, d);
    bool hasDays = false;
    double days = 0;
    if (e.HasDays && e.Hours > 0) {
        // Days are scaled by the same ratio as the hours and shown only from two days up.
        days = e.Days * d / e.Hours;
        hasDays = days >= 2;
    }
    e.Hours = d;
    e.HasDays = hasDays;
    e.Days = hasDays ? days : 0;
    return e;
}

RuntimeEstimate TrayModel::ChargeTime(std::string_view id, const DeviceStatus& s, DateTimeOffset now) {
    RuntimeEstimate e = ChargeEstimator::Estimate(Optional(runtime_.Find(id)), s, now);
    if (e.Kind != RuntimeEstimateKind::Ready) {
        shownChargeHours_.Remove(id);
        return e;
    }
    double d = ChargeEstimator::Rounded(e.Hours);
    // Only rises up to 15 % are held; any fall shows at once.
    if (const double* shown = shownChargeHours_.Find(id); shown && *shown < d && d <= 1.15 * *shown) d = *shown;
    shownChargeHours_.Set(id, d);
    e.Hours = d;
    return e;
}

std::optional<DateTimeOffset> TrayModel::LastCharged(std::string_view id) const {
    const SavedRuntimeEstimate* found = runtime_.Find(id);
    return found ? found->LastChargeAt : std::nullopt;
}

}  // namespace Tovra::Tray
