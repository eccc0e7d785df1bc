/*
 * Adapts a shared TrayModel to the IDeviceTable interface, so the device-work logic deals in plain
 * UTC times and optional ID sets while the model takes DateTimeOffset values, pointers and an
 * options struct. Each interface method forwards to the model method of the same name. Times are
 * turned into a DateTimeOffset with FromUtc. The stored link-change callback is passed to each
 * model call that accepts one. The table keeps no state besides the model pointer and that
 * callback.
 */
#pragma once
#include <memory>

#include "tray/model/TrayModel.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray {

// The device-work logic's view of the tray model. Link changes go to the given callback (the
// event log).
class TrayModelTable final : public IDeviceTable {
public:
    // The model is shared, so every holder of the same pointer sees changes made through this
    // table; the callback is handed unchanged to each model call that can report a link change.
    TrayModelTable(std::shared_ptr<TrayModel> model, LinkChangeCallback onLinkChange)
        : model_(std::move(model)), onLinkChange_(std::move(onLinkChange)) {}

    // Direct access to the model for callers that need more than the interface gives; the
    // reference stays valid while this table holds its share.
    TrayModel& Model() noexcept { return *model_; }

    const TraySettings& Settings() const override { return model_->Settings(); }
    void ApplySettings(const TraySettings& settings, Core::UtcTime now) override {
        model_->ApplySettings(settings, Core::DateTimeOffset::FromUtc(now));
    }
    bool RemoveOffline(std::string_view deviceId) override { return model_->RemoveOffline(deviceId); }
    bool ApplyReadings(const std::vector<Core::BatteryReading>& readings, bool scanFailed, Core::UtcTime now,
                       int unknownReceivers, const std::optional<IdSet>& liveTargets, bool mergeCables, bool complete,
                       const std::optional<IdSet>& incompleteReceivers) override {
        // The optional ID sets become pointers into the caller's optionals, or null when empty, so
        // they are valid only while this call runs.
        return model_->ApplyReadings(readings, Core::DateTimeOffset::FromUtc(now),
                                     {.ScanFailed = scanFailed,
                                      .UnknownReceivers = unknownReceivers,
                                      .OnLinkChange = onLinkChange_,
                                      .LiveTargets = liveTargets ? &*liveTargets : nullptr,
                                      .MergeCables = mergeCables,
                                      .Complete = complete,
                                      .IncompleteReceivers = incompleteReceivers ? &*incompleteReceivers : nullptr});
    }
    bool ScanFailed() const override { return model_->ScanFailed(); }
    int UnknownReceivers() const override { return model_->UnknownReceivers(); }
    PresenceApplyResult ApplyPresenceDetailed(const std::vector<Core::PresenceUpdate>& updates,
                                              Core::UtcTime now) override {
        return model_->ApplyPresenceDetailed(updates, Core::DateTimeOffset::FromUtc(now), onLinkChange_);
    }
    bool ExpireReadings(Core::UtcTime now, bool gameMode) override {
        return model_->ExpireReadings(Core::DateTimeOffset::FromUtc(now), gameMode);
    }
    bool AdvanceSleepTimeouts(Core::UtcTime now) override {
        return model_->AdvanceSleepTimeouts(Core::DateTimeOffset::FromUtc(now), onLinkChange_);
    }
    bool HasAsleepDevices() const override { return model_->HasAsleepDevices(); }
    bool HasAsleepLogitechOrBluetoothDevices() const override { return model_->HasAsleepLogitechOrBluetoothDevices(); }
    IdSet AsleepDeviceIds() const override { return model_->AsleepDeviceIds(); }
    std::optional<Core::UtcTime> NextSleepTimeout(Core::UtcTime now) const override {
        const auto next = model_->NextSleepTimeout(Core::DateTimeOffset::FromUtc(now));
        // Only the UTC part of the model's answer is passed back; none stays none.
        return next ? std::optional<Core::UtcTime>(next->Utc) : std::nullopt;
    }
    TrayState Snapshot(const Core::Adapters::SafetyGateSnapshot& blocked) override { return model_->Snapshot(&blocked); }
    std::uint64_t LearningVersion() const override { return model_->LearningVersion(); }

private:
    std::shared_ptr<TrayModel> model_;
    LinkChangeCallback onLinkChange_;
};

}  // namespace Tovra::Tray
