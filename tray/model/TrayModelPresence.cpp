/*
 * Works out each device's link between polls and applies presence events. A receiver's "asleep"
 * becomes offline after the sleep limit, and readings older than their lifetime lose freshness.
 * Devices that are offline can be removed together with everything kept for them. asleepSince_
 * holds the moment each non-passive device was first seen asleep. ResolveLinkForSleep,
 * AdvanceSleepTimeouts and NextSleepTimeout all read or clear it, so the shell can wake at
 * NextSleepTimeout and call AdvanceSleepTimeouts. ApplyPresenceDetailed sends events carrying a
 * battery reading through ApplyReadings and matches the others to known ids through
 * FindMatchingDeviceIds. Each link change it makes is passed to ObserveRuntime and to the callback
 * when one is given.
 */
#include <algorithm>

#include "tray/model/ModelIds.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

using Core::DateTimeOffset;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::LinkState;
using Core::Ticks;

// Turns a reported link into the one kept, given the link held before; only Asleep and Offline
// results end a device's stay, and only Online, Offline and the sleep limit clear its timer.
LinkState TrayModel::ResolveLinkForSleep(const DeviceIdentity& device, std::optional<LinkState> previous,
                                         LinkState reported, DateTimeOffset now) {
    // Passive devices take the report as it is and keep no asleep timer here.
    if (IsPassive(device)) return reported;
    // A device with no previous link counts as not offline.
    const bool wasOffline = previous == LinkState::Offline;
    switch (reported) {
        case LinkState::Online:
            // Clearing the timer makes the next sleep count from its own start.
            asleepSince_.Remove(device.Id);
            return LinkState::Online;
        case LinkState::Asleep: {
            // A receiver keeps answering "asleep" for a mouse that was switched off; after the
            // sleep limit it is offline, and an offline device never falls back to asleep.
            if (wasOffline) {
                asleepSince_.Remove(device.Id);
                return LinkState::Offline;
            }
            const auto* since = asleepSince_.Find(device.Id);
            // No start, or a start later than now (the clock went back), restarts the count at
            // now.
            if (!since || *since > now) {
                asleepSince_.Set(device.Id, now);
                return LinkState::Asleep;
            }
            // Strictly less: asleep since t0, a report at t0 + limit − 1 tick stays asleep, one at
            // exactly t0 + limit turns offline.
            if (now.Utc - since->Utc < Ticks(ModelIds::SleepLimit)) return LinkState::Asleep;
            asleepSince_.Remove(device.Id);
            return LinkState::Offline;
        }
        case LinkState::Busy:
        case LinkState::Unknown:
            // Busy and Unknown keep an offline device offline and otherwise pass through with the
            // timer left running.
            return wasOffline ? LinkState::Offline : reported;
        case LinkState::Offline:
            break;
    }
    // Reached only for a reported Offline.
    asleepSince_.Remove(device.Id);
    return LinkState::Offline;
}

// Moves every non-passive device asleep for the sleep limit to offline without waiting for a
// report; true when any moved.
bool TrayModel::AdvanceSleepTimeouts(DateTimeOffset now, const LinkChangeCallback& onLinkChange) {
    bool changed = false;
    std::vector<std::string> ids;
    // Keys are copied first because the loop replaces entries in devices_ while walking them.
    for (const auto& entry : devices_) ids.push_back(entry.Key);
    for (const auto& id : ids) {
        const DeviceStatus* status = devices_.Find(id);
        if (!status) continue;
        if (IsPassive(status->Device)) {
            asleepSince_.Remove(id);
            continue;
        }
        switch (status->Link) {
            case LinkState::Asleep: {
                const auto* since = asleepSince_.Find(id);
                // Same restart rule as ResolveLinkForSleep, and >= here matches its strict < so
                // both flip at the same instant.
                if (!since || *since > now) {
                    asleepSince_.Set(id, now);
                } else if (now.Utc - since->Utc >= Ticks(ModelIds::SleepLimit)) {
                    asleepSince_.Remove(id);
                    DeviceStatus next = *status;
                    next.Link = LinkState::Offline;
                    // Going offline drops charging and the freshness flags, as a presence event
                    // that brings a device down does.
                    next.Charging = Core::ChargingState::Unknown;
                    next.Fresh = next.PendingRefresh = next.ChargeStatusOnly = false;
                    devices_.Set(id, next);
                    ObserveRuntime(id, next, now);
                    if (onLinkChange) onLinkChange(next.Device, LinkState::Asleep, LinkState::Offline);
                    changed = true;
                }
                break;
            }
            case LinkState::Busy:
            case LinkState::Unknown:
                // Busy and Unknown leave the timer as it is.
                break;
            case LinkState::Online:
            case LinkState::Offline:
                asleepSince_.Remove(id);
                break;
        }
    }
    return changed;
}

// Earliest time at which an asleep, non-passive device reaches the sleep limit; a device without a
// valid start counts from now, as AdvanceSleepTimeouts would restart it. None when no such device
// is asleep.
std::optional<DateTimeOffset> TrayModel::NextSleepTimeout(DateTimeOffset now) const {
    std::optional<DateTimeOffset> earliest;
    for (const auto& entry : devices_) {
        if (entry.Value.Link != LinkState::Asleep || IsPassive(entry.Value.Device)) continue;
        const auto* since = asleepSince_.Find(entry.Key);
        const DateTimeOffset start = since && *since <= now ? *since : now;
        const DateTimeOffset due = ModelIds::Plus(start, ModelIds::SleepLimit);
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

// Twice the poll interval, and in game mode twice the longer of the two intervals. Example: poll
// 60 s and game 300 s give 120 s normally and 600 s in game mode; with game 30 s both give 120 s.
Ticks TrayModel::ReadingTtl(bool gameMode) const {
    const std::int64_t seconds =
        gameMode ? std::max(settings_.PollSeconds, settings_.GamePollSeconds) : settings_.PollSeconds;
    return std::chrono::seconds(2 * seconds);
}

// A reading is expired when older than the lifetime, or dated further ahead than FutureTolerance.
bool TrayModel::IsExpired(const SavedBattery& reading, DateTimeOffset now, bool gameMode) const {
    return now.Utc - reading.ReadAt.Utc > ReadingTtl(gameMode) ||
           reading.ReadAt.Utc - now.Utc > Ticks(ModelIds::FutureTolerance);
}

bool TrayModel::ExpireReadings(DateTimeOffset now, bool gameMode) {
    // The mode is kept for CanRemind, ReminderExpires and RuntimeGapLimit, which run between
    // expiry passes.
    gameMode_ = gameMode;
    bool changed = false;
    std::vector<std::string> ids;
    // Only fresh statuses with a reading are touched; the ids are gathered before any entry is
    // replaced.
    for (const auto& entry : devices_) {
        if (entry.Value.Fresh && entry.Value.Last && IsExpired(*entry.Value.Last, now, gameMode)) ids.push_back(entry.Key);
    }
    for (const auto& id : ids) {
        DeviceStatus next = *devices_.Find(id);
        next.Fresh = false;
        if (IsPassive(next.Device)) {
            // A passive mouse that stopped reporting is most likely asleep, not gone.
            next.Link = LinkState::Asleep;
            next.Charging = Core::ChargingState::Unknown;
        }
        devices_.Set(id, next);
        ObserveRuntime(id, next, now);
        changed = true;
    }
    return changed;
}

namespace {
// Asleep devices that report their battery actively; passive ones go asleep only through expiry.
bool IsAsleepCandidate(const DeviceStatus& status) {
    return status.Link == LinkState::Asleep && !status.Device.UsesPassiveBatteryReports;
}
}  // namespace

bool TrayModel::HasAsleepDevices() const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const auto& entry) {
        return IsAsleepCandidate(entry.Value) && IsShown(entry.Value.Device);
    });
}

// Logitech devices are recognised by the active route's id or by their own key.
bool TrayModel::HasAsleepLogitechOrBluetoothDevices() const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const auto& entry) {
        if (!IsAsleepCandidate(entry.Value) || !IsShown(entry.Value.Device)) return false;
        return entry.Value.Device.Connection == DeviceConnection::Bluetooth ||
               Core::StartsWithIgnoreCase(ActiveRouteId(entry.Key), ModelIds::LogitechFamily) ||
               Core::StartsWithIgnoreCase(entry.Key, ModelIds::LogitechFamily);
    });
}

// Besides the device's key, its route id and Bluetooth container key are included, so a caller
// holding any of these ids finds the device.
IdSet TrayModel::AsleepDeviceIds() const {
    IdSet ids;
    for (const auto& entry : devices_) {
        if (!IsAsleepCandidate(entry.Value) || !IsShown(entry.Value.Device)) continue;
        ids.Add(entry.Key);
        if (const auto* route = routes_.Find(entry.Key)) ids.Add(*route);
        if (entry.Value.Device.BluetoothContainerKey) ids.Add(*entry.Value.Device.BluetoothContainerKey);
    }
    return ids;
}

// Tries, in order, the exact key, an alias's target, then every device of the same Logitech unit,
// and last the receiver slot. Empty when nothing matches.
std::vector<std::string> TrayModel::FindMatchingDeviceIds(const Core::PresenceUpdate& update) const {
    if (!update.DeviceId.empty()) {
        if (const auto* key = devices_.FindKey(update.DeviceId)) return {*key};
        if (const auto* alias = aliases_.Find(update.DeviceId)) {
            if (const auto* key = devices_.FindKey(*alias)) return {*key};
        }
        // For an id naming a Logitech unit the result is every device of that unit, possibly none,
        // and the slot is not tried.
        if (const auto unit = LogitechUnit(update.DeviceId)) {
            std::vector<std::string> ids;
            for (const auto& entry : devices_) {
                const auto other = LogitechUnit(entry.Key);
                if (other && Core::EqualsIgnoreCase(*other, *unit)) ids.push_back(entry.Key);
            }
            return ids;
        }
    }
    if (update.Slot) {
        // The slot key is built as prefix + receiver id + "/" + slot number and looked up among
        // the newest devices seen on each slot.
        const std::string slot =
            std::string(ModelIds::LogitechPrefix) + update.ReceiverId + "/" + std::to_string(*update.Slot);
        const auto latest = LatestLogitechSlots();
        if (const auto* status = latest.Find(slot)) return {status->Device.Id};
    }
    return {};
}

PresenceApplyResult TrayModel::ApplyPresenceDetailed(std::span<const Core::PresenceUpdate> updates,
                                                     DateTimeOffset now, const LinkChangeCallback& onLinkChange) {
    PresenceApplyResult result{};
    IdSet refresh;
    for (const auto& update : updates) {
        // An event with a battery reading is applied as a one-reading poll instead of a link
        // change.
        if (update.Battery) {
            Core::BatteryReading battery = *update.Battery;
            std::optional<DeviceStatus> known = FindKnownDevice(battery.Device);
            if (!known) {
                if (const auto* alias = aliases_.Find(battery.Device.Id)) {
                    if (const auto* status = devices_.Find(*alias)) known = *status;
                }
            }
            if (!known) {
                if (const auto unit = LogitechUnit(battery.Device.Id)) {
                    for (const auto& entry : devices_) {
                        const auto other = LogitechUnit(entry.Key);
                        if (other && Core::EqualsIgnoreCase(*other, *unit)) {
                            known = entry.Value;
                            break;
                        }
                    }
                }
            }
            if (known) {
                // A reading over a different connection, a hidden Bluetooth device or an older
                // reading is dropped. A stored reading dated beyond FutureTolerance does not block
                // a newer one.
                if (battery.Device.Connection != known->Device.Connection) continue;
                if (!settings_.ShowBluetoothDevices && battery.Device.Connection == DeviceConnection::Bluetooth) continue;
                if (known->Last && known->Last->ReadAt <= ModelIds::Plus(now, ModelIds::FutureTolerance) &&
                    known->Last->ReadAt > battery.ReadAt) {
                    continue;
                }
                // Cable and receiver readings take the known identity so they land on its entry;
                // Bluetooth and passive readings keep their own.
                if (battery.Device.Connection != DeviceConnection::Bluetooth && !IsPassive(battery.Device))
                    battery.Device = known->Device;
            }
            // The current scan state is passed through so the event does not reset it; the reading
            // is neither complete nor merged across cables.
            if (ApplyReadings({battery}, now,
                              {.ScanFailed = scanFailed_, .UnknownReceivers = unknownReceivers_,
                               .OnLinkChange = onLinkChange})) {
                result.Changed = true;
            }
            continue;
        }

        const auto ids = FindMatchingDeviceIds(update);
        if (ids.empty()) {
            // A device we do not know came online: only a full poll can tell what it is.
            if (update.Link == LinkState::Online) result.NeedsFullPoll = true;
            continue;
        }
        for (const auto& id : ids) {
            const DeviceStatus* current = devices_.Find(id);
            if (!current) continue;
            const DeviceStatus s = *current;
            if (!settings_.ShowBluetoothDevices && s.Device.Connection == DeviceConnection::Bluetooth) continue;
            // Slot events come from a receiver; they say nothing about the same mouse on its cable.
            if (update.Slot && s.Device.Connection == DeviceConnection::UsbCable) continue;
            if (update.Connection && *update.Connection != s.Device.Connection) continue;
            const LinkState link = ResolveLinkForSleep(s.Device, s.Link, update.Link, now);
            // Nothing to change: no update, no runtime observation and no callback.
            if (link == s.Link && update.Issue == s.Issue) continue;
            const bool woke = s.Link != LinkState::Online && link == LinkState::Online;
            const bool down = link == LinkState::Asleep || link == LinkState::Offline;
            // A device woken from sleep holding an old reading is marked for refresh; once set,
            // PendingRefresh stays until a down event or a later reading clears it.
            const bool pending = woke && s.Link == LinkState::Asleep && s.Last;
            DeviceStatus next = s;
            next.Link = link;
            next.Issue = update.Issue;
            if (down) {
                next.Fresh = next.PendingRefresh = next.ChargeStatusOnly = false;
                next.Charging = Core::ChargingState::Unknown;
            } else {
                next.PendingRefresh = pending || s.PendingRefresh;
            }
            devices_.Set(id, next);
            ObserveRuntime(id, next, now);
            result.Changed = true;
            // Woken devices and their routes are returned for re-reading, and history records them
            // online.
            if (woke) {
                refresh.Add(id);
                if (const auto* route = routes_.Find(id)) refresh.Add(*route);
                UpdateHistory(id, next, now);
            }
            // The callback gets the identity as held before the change.
            if (onLinkChange) onLinkChange(s.Device, s.Link, link);
        }
    }
    result.RefreshIds = refresh.ToVector();
    return result;
}

// Only an offline device can be removed.
bool TrayModel::CanRemove(std::string_view id) const {
    const auto* status = devices_.Find(id);
    return status && status->Link == LinkState::Offline;
}

// Drops every table entry under the stored key, which may differ from the id passed, and every
// alias pointing at it; the result is that of recording the key in removedOffline_.
bool TrayModel::RemoveOffline(std::string_view id) {
    if (!CanRemove(id)) return false;
    const std::string key = *devices_.FindKey(id);
    devices_.Remove(key);
    RemoveReminders(key);
    history_.Remove(key);
    runtime_.Remove(key);
    shownRuntimeHours_.Remove(key);
    shownChargeHours_.Remove(key);
    asleepSince_.Remove(key);
    routes_.Remove(key);
    std::vector<std::string> aliasKeys;
    for (const auto& entry : aliases_)
        if (Core::EqualsIgnoreCase(entry.Value, key)) aliasKeys.push_back(entry.Key);
    for (const auto& alias : aliasKeys) aliases_.Remove(alias);
    return removedOffline_.Add(key);
}

}  // namespace Tovra::Tray
