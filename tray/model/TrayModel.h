#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/model/DeviceStatus.h"
#include "tray/model/DiagnosticRecords.h"
#include "tray/model/IdMap.h"
#include "tray/model/ReminderKeys.h"
#include "tray/records/TraySettings.h"
#include "tray/records/TrayState.h"

namespace Tovra::Tray {

// (device, previous link or none, current link); bound by the shell to the event log.
using LinkChangeCallback =
    std::function<void(const Core::DeviceIdentity&, std::optional<Core::LinkState>, Core::LinkState)>;

// The safety gate's blocked collections: signature -> reason.
using BlockedReceiverSnapshot = std::vector<std::pair<std::string, std::string>>;

struct PresenceApplyResult {
    std::vector<std::string> RefreshIds{};  // ids to re-read
    bool Changed = false;
    bool NeedsFullPoll = false;
    bool operator==(const PresenceApplyResult&) const = default;
};

// What a poll says beside its readings, for TrayModel::ApplyReadings; built with designated
// initializers, e.g. {.ScanFailed = result.ScanFailed, .MergeCables = true, .Complete = true}.
struct ReadingsContext {
    bool ScanFailed = false;  // the poll's scan did not finish
    int UnknownReceivers = 0;
    LinkChangeCallback OnLinkChange{};
    // The receivers that answered this poll (a full poll's live targets), or none.
    const IdSet* LiveTargets = nullptr;
    // A full poll: devices reached over several routes (cable and receiver) are merged first,
    // and readings keep their own ids rather than following aliases and unit routes.
    bool MergeCables = false;
    // The readings cover every device: a known device without a reading is not there now.
    bool Complete = false;
    // Receivers whose batch of devices was incomplete: their devices are not taken as gone.
    const IdSet* IncompleteReceivers = nullptr;
};

// The pop-up panel's layout: the big device on top and the rows under it. Rows compare by list
// identity.
struct MainPanelPlan {
    std::optional<DeviceStatus> Hero{};
    bool HeroDisconnected = false;
    Core::SharedList<DeviceStatus> OnlineRows{};
    Core::SharedList<DeviceStatus> OfflineRows{};

    // Rows below the hero: the online rows, one heading for the offline group, and the offline
    // rows when they are unfolded.
    int RowCount(bool showOffline) const;
    bool operator==(const MainPanelPlan&) const = default;
};

// The tray's picture of every device, fed with poll results and presence changes and read by
// every view. UI thread only: it takes no lock, and the shell marshals every result to that
// thread before calling. Times passed in are UTC from the shell's clock.
class TrayModel {
public:
    // The clock and the zone must outlive the model. The zone is the one whose midnight ends a
    // day of use.
    TrayModel(TraySettings settings, const TrayState& state, const Core::IClock& clock = Core::SystemClock::Instance(),
              const ILocalTimeZone& timeZone = SystemTimeZone());

    // Readable state.
    const IdMap<DeviceStatus>& Devices() const noexcept { return devices_; }
    const DeviceStatus* Find(std::string_view id) const { return devices_.Find(id); }
    const TraySettings& Settings() const noexcept { return settings_; }
    int UnknownReceivers() const noexcept { return unknownReceivers_; }
    bool ScanFailed() const noexcept { return scanFailed_; }
    std::optional<Core::DateTimeOffset> LastUpdated() const noexcept { return lastUpdated_; }

    // Merging readings.
    bool ApplyReadings(const std::vector<Core::BatteryReading>& readings, Core::DateTimeOffset now,
                       const ReadingsContext& context);
    std::optional<DeviceStatus> FindKnownDevice(const Core::DeviceIdentity& device) const;
    std::string ActiveRouteId(std::string_view id) const;
    static std::optional<std::string> LogitechReceiverSlot(std::string_view id);
    static std::optional<std::string> LogitechUnit(std::string_view id);
    IdMap<DeviceStatus> LatestLogitechSlots() const;
    IdMap<Core::DeviceIdentity> SavedLogitechSlots() const;

    // Presence, sleep, expiry and removal.
    PresenceApplyResult ApplyPresenceDetailed(std::span<const Core::PresenceUpdate> updates, Core::DateTimeOffset now,
                                              const LinkChangeCallback& onLinkChange);
    std::vector<std::string> FindMatchingDeviceIds(const Core::PresenceUpdate& update) const;
    Core::LinkState ResolveLinkForSleep(const Core::DeviceIdentity& device, std::optional<Core::LinkState> previous,
                                        Core::LinkState reported, Core::DateTimeOffset now);
    bool AdvanceSleepTimeouts(Core::DateTimeOffset now, const LinkChangeCallback& onLinkChange);
    std::optional<Core::DateTimeOffset> NextSleepTimeout(Core::DateTimeOffset now) const;
    Core::Ticks ReadingTtl(bool gameMode) const;
    bool IsExpired(const SavedBattery& reading, Core::DateTimeOffset now, bool gameMode) const;
    bool ExpireReadings(Core::DateTimeOffset now, bool gameMode);
    bool HasAsleepDevices() const;
    bool HasAsleepLogitechOrBluetoothDevices() const;
    IdSet AsleepDeviceIds() const;
    bool CanRemove(std::string_view id) const;
    bool RemoveOffline(std::string_view id);

    // Ordering and views.
    bool IsShown(const Core::DeviceIdentity& device) const;
    bool IsHidden(std::string_view id) const;
    std::vector<DeviceStatus> OrderedDevices() const;
    std::vector<DeviceStatus> OrderedForManagement() const;
    std::optional<DeviceStatus> LowestTrayDevice() const;
    std::vector<DeviceStatus> TrayDevices() const;
    MainPanelPlan BuildMainPanel() const;
    std::vector<DeviceStatus> PanelDevices() const;
    std::string Name(const Core::DeviceIdentity& device) const;
    TraySettings ToggleVisibility(std::string_view id) const;
    TraySettings ToggleTrayDevice(std::string_view id) const;

    // Reminders.
    bool UpdateReminder(const DeviceStatus& status, Core::DateTimeOffset now);
    bool IsChargedFull(const DeviceStatus& status) const;
    bool PredictsShortfall(const DeviceStatus& status, Core::DateTimeOffset now) const;
    bool CanRemind(std::string_view key, Core::DateTimeOffset now) const;
    bool ReminderIsDue(std::string_view key, Core::DateTimeOffset now) const;
    std::optional<std::string> ReadyReminderKey(Core::DateTimeOffset now, bool suppress) const;
    std::optional<Core::DateTimeOffset> NextReminder(Core::DateTimeOffset now) const;
    std::optional<Core::DateTimeOffset> ReminderExpires(std::string_view key) const;
    void RemoveReminders(std::string_view id);
    // The user's answer to a reminder notice: postponed (due again at `due`) or dismissed (none:
    // not shown again while its condition lasts). Only a reminder that still exists is answered,
    // so a notice answered after its condition cleared revives nothing. True when one changed;
    // the caller saves the state.
    bool AnswerReminder(std::string_view key, std::optional<Core::DateTimeOffset> due);
    std::optional<SavedReminder> Reminder(std::string_view key) const;
    void ApplySettings(TraySettings settings, Core::DateTimeOffset now);
    std::vector<DeviceStatus> TakeGameEntryWarnings(Core::DateTimeOffset now);

    // History.
    void UpdateHistory(std::string_view id, const DeviceStatus& status, Core::DateTimeOffset now) {
        UpdateHistory(IdKeys::Key(id), status, now);
    }
    void UpdateHistory(const IdKeys::Key& id, const DeviceStatus& status, Core::DateTimeOffset now);
    void TrimHistory();
    std::vector<Core::Diagnostics::DiagnosticDeviceHistory> DiagnosticHistories() const;

    // Run time.
    Core::Ticks RuntimeGapLimit() const;
    void ObserveRuntime(std::string_view id, const DeviceStatus& status, Core::DateTimeOffset now) {
        ObserveRuntime(IdKeys::Key(id), status, now);
    }
    void ObserveRuntime(const IdKeys::Key& id, const DeviceStatus& status, Core::DateTimeOffset now);
    void MoveRuntime(std::string_view from, std::string_view to);
    RuntimeEstimate Runtime(const DeviceStatus& status, Core::DateTimeOffset now);
    RuntimeEstimate ChargeTime(std::string_view id, const DeviceStatus& status, Core::DateTimeOffset now);
    std::optional<Core::DateTimeOffset> LastCharged(std::string_view id) const;

    // Saving. Pass the safety gate's current blocked map, or null to keep the last one.
    // Counts run-time observations that learnt something. Snapshots do not reset it: the shell
    // compares it with the count the last successful write carried, so learning whose write
    // failed is still unsaved.
    std::uint64_t LearningVersion() const noexcept { return learningVersion_; }
    TrayState Snapshot(const BlockedReceiverSnapshot* blocked);

    // One device reached over several routes.
    std::vector<Core::BatteryReading> MergeLogitechCableReadings(std::vector<Core::BatteryReading> readings,
                                                                 bool& changed);
    std::vector<Core::BatteryReading> MergeRazerCableReadings(std::vector<Core::BatteryReading> readings,
                                                              bool& changed);
    static bool IsMergeableRazer90B(const Core::DeviceIdentity& device);

private:
    struct RazerModelKey {
        std::string Name;
        Core::DeviceKind Kind;
    };
    // What one ApplyReadings call has found so far.
    struct ReadingsPass {
        IdSet Seen{};
        bool Changed = false;
        bool RemovedChanged = false;
        bool TookReading = false;
        bool AppliedChargeOnly = false;
    };

    // The steps of ApplyReadings.
    void RecordScan(bool scanFailed, int unknownReceivers);
    void RouteToKnownDevice(Core::BatteryReading& reading);
    bool IsIgnoredReading(const Core::BatteryReading& reading) const;
    void ResolveUnknownLogitechSlot(Core::BatteryReading& reading) const;
    bool AdoptKnownBluetoothIdentity(Core::BatteryReading& reading) const;
    void ApplyReading(Core::BatteryReading reading, Core::DateTimeOffset now, const LinkChangeCallback& onLinkChange,
                      ReadingsPass& pass);
    DeviceStatus NextStatus(const Core::BatteryReading& reading, const DeviceStatus* previous,
                            Core::LinkState link, bool older, bool chargeOnlyCandidate, Core::DateTimeOffset now,
                            ReadingsPass& pass) const;
    void MarkUnseenDevices(const ReadingsContext& context, Core::DateTimeOffset now, ReadingsPass& pass);
    void ForgetRemovedDevicesNotSeen(ReadingsPass& pass);

    bool IsPassive(const Core::DeviceIdentity& device) const { return device.UsesPassiveBatteryReports; }
    bool IsLow(const DeviceStatus& status) const;
    void Collapse(const std::vector<std::string>& ids, const std::string& target, bool& changed, bool alias);
    bool IsAmbiguousRazerModel(const RazerModelKey& key) const;
    std::vector<std::string> RazerRecordIds(const RazerModelKey& key) const;
    std::optional<std::string> SlotKeyOfEntry(std::string_view id) const;

    const Core::IClock* clock_;
    const ILocalTimeZone* timeZone_;
    TraySettings settings_;

    IdMap<DeviceStatus> devices_;
    IdMap<SavedReminder> reminders_;
    IdSet removedOffline_;
    IdMap<SavedDeviceHistory> history_;  // marked at every trim: the entries after the mark are new
    BlockedReceiverSnapshot blockedReceivers_;
    IdMap<Core::DateTimeOffset> asleepSince_;
    IdMap<std::string> aliases_;
    std::vector<RazerModelKey> ambiguousRazerModels_;
    IdMap<std::string> routes_;
    IdMap<SavedRuntimeEstimate> runtime_;
    IdMap<double> shownRuntimeHours_;
    IdMap<double> shownChargeHours_;
    IdSet gameEntryWarned_;

    int unknownReceivers_ = 0;
    bool scanFailed_ = false;
    std::optional<Core::DateTimeOffset> lastUpdated_{};
    bool gameMode_ = false;
    double unsavedLearningHours_ = 0;  // learnt since the last snapshot: asks for a save at 0.5 h
    std::uint64_t learningVersion_ = 0;  // grows with every observation that learnt something
    bool changeReported_ = false;
};

}  // namespace Tovra::Tray
