/*
 * Keeps the tray's table of devices and folds each poll's battery readings into it. ApplyReadings
 * takes a batch, optionally merges cable readings, and sends each reading through a fixed chain:
 * future timestamps clamped, alias or Logitech unit routing to an id already stored, filtering,
 * unknown-slot resolution and Bluetooth identity adoption, then ApplyReading, which builds the new
 * status with NextStatus and updates history, runtime learning and reminders. A ReadingsPass
 * collects for the whole batch which ids were seen and whether anything changed; after a complete
 * poll it drives MarkUnseenDevices and the pruning of removed devices. routes_ maps a stored id to
 * another id its readings arrived under.
 */
#include "tray/model/TrayModel.h"

#include <algorithm>

#include "tray/model/ModelIds.h"

namespace Tovra::Tray {

using Core::BatteryReading;
using Core::ChargingState;
using Core::DateTimeOffset;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::LinkState;
using Core::StartsWithIgnoreCase;

// Logitech ids with at least two slashes name a receiver slot, which is the id up to its last
// slash: P/a/b gives P/a, while P/a gives none.
std::optional<std::string> TrayModel::LogitechReceiverSlot(std::string_view id) {
    if (!StartsWithIgnoreCase(id, ModelIds::LogitechPrefix)) return std::nullopt;
    if (std::count(id.begin(), id.end(), '/') < 2) return std::nullopt;
    return std::string(id.substr(0, id.rfind('/')));
}

// The last path part of a Logitech receiver or direct id, when it starts with "unit-" in any case;
// the same unit reached by two routes yields the same text, which RouteToKnownDevice matches.
std::optional<std::string> TrayModel::LogitechUnit(std::string_view id) {
    if (!StartsWithIgnoreCase(id, ModelIds::LogitechPrefix) && !StartsWithIgnoreCase(id, ModelIds::LogitechDirectPrefix))
        return std::nullopt;
    const auto slash = id.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto unit = id.substr(slash + 1);
    if (unit.size() < 5 || !StartsWithIgnoreCase(unit, "unit-")) return std::nullopt;
    return std::string(unit);
}

// Exact id first; then, for a Bluetooth identity with a container key, the first stored device
// with that key, compared ignoring case.
std::optional<DeviceStatus> TrayModel::FindKnownDevice(const DeviceIdentity& device) const {
    if (const auto* status = devices_.Find(device.Id)) return *status;
    if (device.Connection == DeviceConnection::Bluetooth && device.BluetoothContainerKey) {
        for (const auto& entry : devices_) {
            const auto& key = entry.Value.Device.BluetoothContainerKey;
            if (key && Core::EqualsIgnoreCase(*key, *device.BluetoothContainerKey)) return entry.Value;
        }
    }
    return std::nullopt;
}

// The id this stored device's readings arrive under, or its own id when it has no route.
std::string TrayModel::ActiveRouteId(std::string_view id) const {
    if (const auto* route = routes_.Find(id)) return *route;
    return std::string(id);
}

// The route's slot comes first, so a device stored under one id but read through a receiver slot
// is counted in that slot.
std::optional<std::string> TrayModel::SlotKeyOfEntry(std::string_view id) const {
    if (const auto* route = routes_.Find(id)) {
        if (auto slot = LogitechReceiverSlot(*route)) return slot;
    }
    return LogitechReceiverSlot(id);
}

// Stored devices with a level, keyed by slot. Candidates are ordered newest reading first, then
// newer LastOnline, a device with LastOnline ahead of one without, then id ignoring case, and are
// added to the map in that order.
IdMap<DeviceStatus> TrayModel::LatestLogitechSlots() const {
    struct Candidate {
        std::string Slot;
        const IdMap<DeviceStatus>::Entry* Entry;
        std::optional<DateTimeOffset> LastOnline;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : devices_) {
        if (!entry.Value.Last) continue;
        auto slot = SlotKeyOfEntry(entry.Key);
        if (!slot) continue;
        const auto* history = history_.Find(entry.Key);
        candidates.push_back({std::move(*slot), &entry, history ? history->LastOnline : std::nullopt});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const auto& ra = a.Entry->Value.Last->ReadAt;
        const auto& rb = b.Entry->Value.Last->ReadAt;
        if (ra != rb) return ra > rb;
        if (a.LastOnline != b.LastOnline) {
            if (!a.LastOnline || !b.LastOnline) return a.LastOnline.has_value();
            return *a.LastOnline > *b.LastOnline;
        }
        return Core::IgnoreCaseLess{}(a.Entry->Key, b.Entry->Key);
    });
    IdMap<DeviceStatus> latest;
    for (const auto& candidate : candidates) latest.Add(candidate.Slot, candidate.Entry->Value);
    return latest;
}

// Only the identities from LatestLogitechSlots, keyed by slot.
IdMap<DeviceIdentity> TrayModel::SavedLogitechSlots() const {
    IdMap<DeviceIdentity> slots;
    for (const auto& entry : LatestLogitechSlots()) slots.Set(entry.Key, entry.Value.Device);
    return slots;
}

bool TrayModel::ApplyReadings(const std::vector<BatteryReading>& input, DateTimeOffset now,
                              const ReadingsContext& context) {
    ReadingsPass pass;
    // Recorded before any reading, even for an empty batch.
    RecordScan(context.ScanFailed, context.UnknownReceivers);

    std::vector<BatteryReading> merged;
    const std::vector<BatteryReading>* readings = &input;
    // Merging cable readings stands in for routing: apply calls RouteToKnownDevice only when they
    // are not merged.
    if (context.MergeCables) {
        merged = MergeLogitechCableReadings(input, pass.Changed);
        merged = MergeRazerCableReadings(std::move(merged), pass.Changed);
        readings = &merged;
    }

    // A reading stamped beyond now plus the tolerance is taken as read now, so a clock running
    // ahead cannot make every later reading look older.
    const DateTimeOffset limit = ModelIds::Plus(now, ModelIds::FutureTolerance);
    const auto apply = [&](BatteryReading r) {
        if (r.ReadAt > limit) r.ReadAt = now;
        if (!context.MergeCables) RouteToKnownDevice(r);
        if (IsIgnoredReading(r)) return;
        ResolveUnknownLogitechSlot(r);
        // False means the reading is dropped here.
        if (!AdoptKnownBluetoothIdentity(r)) return;
        ApplyReading(std::move(r), now, context.OnLinkChange, pass);
    };
    // The merged list is ours to take apart; the caller's is copied reading by reading.
    if (readings == &merged) {
        for (auto& r : merged) apply(std::move(r));
    } else {
        for (const auto& r : input) apply(r);
    }

    // Only a complete poll treats absence as news; after a partial one unseen devices stay as they
    // were.
    if (context.Complete) MarkUnseenDevices(context, now, pass);
    if (pass.TookReading || pass.AppliedChargeOnly) lastUpdated_ = now;
    // Removed devices are forgotten only after a complete, successful scan, since a failed one
    // sees nothing.
    if (context.Complete && !context.ScanFailed) ForgetRemovedDevicesNotSeen(pass);
    TrimHistory();
    // True on a change shown to the user, a change in the removed list, a taken reading while
    // changeReported_ is still unset, or half an hour of learning not yet saved. Once
    // changeReported_ is set, a taken reading alone returns false.
    const bool result = pass.Changed || pass.RemovedChanged || (pass.TookReading && !changeReported_) ||
                        unsavedLearningHours_ >= 0.5;
    if (result) changeReported_ = true;
    return result;
}

void TrayModel::RecordScan(bool scanFailed, int unknownReceivers) {
    scanFailed_ = scanFailed;
    // A failed scan cannot count receivers; keep the last count rather than claim there are none.
    if (!(scanFailed && unknownReceivers <= 0)) unknownReceivers_ = unknownReceivers;
}

// A reading under a new id of a device already shown (its alias, or another route to the same
// Logitech unit) updates that device, and the route is remembered.
void TrayModel::RouteToKnownDevice(BatteryReading& r) {
    // An id already stored needs no routing.
    if (devices_.Contains(r.Device.Id)) return;
    const auto* alias = aliases_.Find(r.Device.Id);
    // The reading goes to the alias target, and the target remembers the incoming id as its route.
    if (alias && devices_.Contains(*alias)) {
        const std::string target = *alias;
        routes_.Set(target, r.Device.Id);
        r.Device.Id = target;
    } else if (const auto unit = LogitechUnit(r.Device.Id)) {
        for (const auto& entry : devices_) {
            const auto other = LogitechUnit(entry.Key);
            if (other && Core::EqualsIgnoreCase(*other, *unit)) {
                routes_.Set(entry.Key, r.Device.Id);
                r.Device.Id = entry.Key;
                break;
            }
        }
    }
}

bool TrayModel::IsIgnoredReading(const BatteryReading& r) const {
    if (!settings_.ShowBluetoothDevices && r.Device.Connection == DeviceConnection::Bluetooth) return true;
    // The receiver itself answered but named no device: there is nothing to show for it.
    return StartsWithIgnoreCase(r.Device.Id, ModelIds::LogitechPrefix) && r.Device.Id.find('/') == std::string::npos &&
           !r.Percentage;
}

// A device in a slot the receiver could not name is the slot's one known device, when there is one.
void TrayModel::ResolveUnknownLogitechSlot(BatteryReading& r) const {
    if (devices_.Contains(r.Device.Id) || !r.Device.Id.ends_with(ModelIds::UnknownSlotSuffix) ||
        !StartsWithIgnoreCase(r.Device.Id, ModelIds::LogitechPrefix)) {
        return;
    }
    // Drops the suffix but keeps its first character, so the prefix ends at the same boundary as
    // in stored ids. Exactly one stored device with that prefix lends its whole identity, id
    // included; none or several leave the reading unchanged.
    const std::string_view prefix =
        std::string_view(r.Device.Id).substr(0, r.Device.Id.size() - (ModelIds::UnknownSlotSuffix.size() - 1));
    const DeviceStatus* only = nullptr;
    int matches = 0;
    for (const auto& entry : devices_) {
        if (StartsWithIgnoreCase(entry.Key, prefix)) {
            only = &entry.Value;
            ++matches;
        }
    }
    if (matches == 1) r.Device = only->Device;
}

// A Windows Bluetooth reading of a device known by another route takes that device's identity
// (its id, and its better name and kind). False when the reading is to be dropped: an unknown
// Bluetooth device without a level.
bool TrayModel::AdoptKnownBluetoothIdentity(BatteryReading& r) const {
    if (r.Device.Connection != DeviceConnection::Bluetooth) return true;
    const auto known = FindKnownDevice(r.Device);
    // An unknown Bluetooth device is kept only when it brings a level.
    if (!known) return r.Percentage.has_value();
    const DeviceIdentity& k = known->Device;
    DeviceIdentity d = r.Device;
    // The stored name wins only when it came from HID++ and the reading's did not.
    const bool knownName = k.NameFromHidpp && !d.NameFromHidpp;
    // The stored kind is taken when the reading says Other, or when the stored name wins and its
    // kind is not Other.
    const auto kind =
        (d.Kind == Core::DeviceKind::Other || (knownName && k.Kind != Core::DeviceKind::Other)) ? k.Kind : d.Kind;
    d.Id = k.Id;
    if (knownName) d.Name = k.Name;
    d.Kind = kind;
    // The merged identity keeps the HID++ flag when either side had it; the container key and
    // source label are filled only when missing.
    d.NameFromHidpp = k.NameFromHidpp || r.Device.NameFromHidpp;
    if (!d.BluetoothContainerKey) d.BluetoothContainerKey = k.BluetoothContainerKey;
    if (!d.SourceLabel) d.SourceLabel = k.SourceLabel;
    r.Device = std::move(d);
    return true;
}

void TrayModel::ApplyReading(BatteryReading r, DateTimeOffset now, const LinkChangeCallback& onLinkChange,
                             ReadingsPass& pass) {
    const DateTimeOffset limit = ModelIds::Plus(now, ModelIds::FutureTolerance);
    // The stored status itself: it stays in place until the new status replaces it below.
    const DeviceStatus* previous = devices_.Find(r.Device.Id);
    // A passive device reported asleep while its stored level is fresh, online and unexpired is
    // only marked seen, so MarkUnseenDevices leaves it alone; otherwise it keeps its stored
    // identity.
    const bool passive = IsPassive(r.Device);
    if (passive && previous && r.Link == LinkState::Asleep) {
        // Passive mice go quiet between reports; "asleep" from silence must not hide a fresh level.
        if (previous->Fresh && previous->Link == LinkState::Online && previous->Last &&
            !IsExpired(*previous->Last, now, gameMode_)) {
            pass.Seen.Add(r.Device.Id);
            return;
        }
        r.Device = previous->Device;
    }
    // A reading with no level and no online link keeps the stored name rather than renaming the
    // device.
    if (previous && !r.Percentage && r.Link != LinkState::Online && r.Device.Name != previous->Device.Name) {
        r.Device.Name = previous->Device.Name;
    }
    const DeviceIdentity& d = r.Device;
    const IdKeys::Key key(d.Id);  // every table below is looked up by this one id
    // An online, non-passive reading that says charging or full but has no level can still give a
    // charge-only status.
    const bool chargeOnlyCandidate = !passive && r.Link == LinkState::Online && !r.Percentage &&
                                     (r.Charging == ChargingState::Charging || r.Charging == ChargingState::Full);
    // A new id is stored only when it brings something to show; a useless reading of a removed
    // device still counts as seen, so ForgetRemovedDevicesNotSeen keeps it removed.
    if (!previous) {
        const bool useful = (r.Link == LinkState::Online && r.Percentage) || chargeOnlyCandidate ||
                            (passive && (r.Link == LinkState::Online || r.Link == LinkState::Asleep));
        if (!useful) {
            if (removedOffline_.Contains(key)) pass.Seen.Add(key);
            return;
        }
    }
    pass.Seen.Add(key);
    // A removed device comes back only when it reports online; any other link leaves it removed,
    // though seen.
    if (removedOffline_.Contains(key)) {
        if (r.Link != LinkState::Online) return;
        removedOffline_.Remove(key);
        pass.RemovedChanged = true;
    }

    const LinkState link =
        ResolveLinkForSleep(d, previous ? std::optional<LinkState>(previous->Link) : std::nullopt, r.Link, now);
    // Older means behind the stored level; a stored time beyond now plus the tolerance is not
    // compared, so it cannot make every reading older.
    const bool older = previous && previous->Last && previous->Last->ReadAt <= limit && r.ReadAt < previous->Last->ReadAt;
    const std::optional<LinkState> previousLink = previous ? std::optional<LinkState>(previous->Link) : std::nullopt;
    // previous points at the stored status; NextStatus and previousLink read it before Set
    // replaces it.
    devices_.Set(key, NextStatus(r, previous, link, older, chargeOnlyCandidate, now, pass));
    // What follows changes other tables only, so the stored status stays where it is.
    const DeviceStatus& s = *devices_.Find(key);
    if (onLinkChange) onLinkChange(d, previousLink, link);
    UpdateHistory(key, s, now);
    // An older reply while online is kept from the runtime learner, since its level lies behind
    // one already observed.
    if (!(older && link == LinkState::Online)) ObserveRuntime(key, s, now);
    // Reminders are checked only for a fresh level or a charge-only status.
    if ((s.Fresh || s.ChargeStatusOnly) && UpdateReminder(s, now)) pass.Changed = true;
}

// The device's status after the reading: a new level, the newer level kept against an older
// reply, or the link and charge state alone.
DeviceStatus TrayModel::NextStatus(const BatteryReading& r, const DeviceStatus* previous, LinkState link,
                                   bool older, bool chargeOnlyCandidate, DateTimeOffset now, ReadingsPass& pass) const {
    const DeviceIdentity& d = r.Device;
    const bool passive = IsPassive(d);
    const bool take = link == LinkState::Online && r.Percentage && !older;
    const bool chargeOnly = chargeOnlyCandidate && link == LinkState::Online && !older;

    DeviceStatus s{};
    s.Device = d;
    s.Link = link;
    s.PendingRefresh = false;
    if (take) {
        SavedBattery last{};
        last.Device = d;
        last.Percentage = *r.Percentage;
        last.IsEstimated = r.IsEstimated;
        last.ReadAt = r.ReadAt;
        last.WasChargingOrFull = r.Charging == ChargingState::Charging || r.Charging == ChargingState::Full;
        s.Last = std::move(last);
        s.Fresh = true;
        s.ChargeStatusOnly = false;
        s.Issue = r.Issue;
        s.Charging = r.Charging;
        pass.TookReading = true;
        // Changed only when something shown differs: the same level, estimate flag, charge state,
        // identity and online fresh status give TookReading without Changed.
        const bool same = previous && previous->Last && previous->Last->Percentage == *r.Percentage &&
                          previous->Last->IsEstimated == r.IsEstimated && previous->Charging == r.Charging &&
                          previous->Device == d && previous->Link == link && previous->Fresh &&
                          !previous->ChargeStatusOnly;
        if (!same) pass.Changed = true;
    } else if (older && link == LinkState::Online && previous->Last) {
        // Replies can arrive out of order (a push overtaking a slow poll): keep the newer level.
        s.Last = previous->Last;
        s.Charging = previous->Charging;
        s.Issue = previous->Issue;
        s.ChargeStatusOnly = previous->ChargeStatusOnly;
        // Fresh is worked out again, so an older reply can show the kept level as expired.
        s.Fresh = !previous->ChargeStatusOnly && !IsExpired(*previous->Last, now, gameMode_);
        if (previous->Link != LinkState::Online || !(previous->Device == d) || previous->Fresh != s.Fresh)
            pass.Changed = true;
    } else {
        // Without a new level the stored one is kept but no longer fresh.
        s.Last = previous ? previous->Last : std::nullopt;
        s.Fresh = false;
        s.ChargeStatusOnly = chargeOnly;
        s.Issue = r.Issue;
        s.Charging = r.Charging;
        if (chargeOnly) pass.AppliedChargeOnly = true;
        // A changed charge state alone counts only for passive devices and charge-only statuses.
        if (!previous || previous->Link != link || !(previous->Device == d) ||
            previous->ChargeStatusOnly != chargeOnly ||
            (previous->Charging != r.Charging && (passive || chargeOnly))) {
            pass.Changed = true;
        }
    }
    return s;
}

// After a complete poll, a known device without a reading is not there now: offline, or asleep
// when its receiver answered (or it is a Bluetooth device), or unknown when the scan failed.
void TrayModel::MarkUnseenDevices(const ReadingsContext& context, DateTimeOffset now, ReadingsPass& pass) {
    const IdSet* incompleteReceivers = context.IncompleteReceivers;
    const IdSet* liveTargets = context.LiveTargets;
    std::vector<std::string> unseen;
    for (const auto& entry : devices_) {
        if (pass.Seen.Contains(entry.Key)) continue;
        // A device whose receiver, by its own id or its active route, did not answer completely is
        // skipped: its silence says nothing.
        if (incompleteReceivers && (incompleteReceivers->Contains(ModelIds::ReceiverPart(entry.Key)) ||
                                    incompleteReceivers->Contains(ModelIds::ReceiverPart(ActiveRouteId(entry.Key))))) {
            continue;
        }
        unseen.push_back(entry.Key);
    }
    std::optional<IdMap<DeviceStatus>> latest;
    IdSet seenSlots;
    // The slot table and the set of answered slots are built only when there are live receivers
    // and unseen devices; slots come from seen ids and from their routes.
    if (liveTargets && !unseen.empty()) {
        latest = LatestLogitechSlots();
        if (!latest->empty()) {
            for (const auto& id : pass.Seen.ToVector()) {
                if (auto slot = LogitechReceiverSlot(id)) seenSlots.Add(*slot);
                if (const auto* route = routes_.Find(id)) {
                    if (auto slot = LogitechReceiverSlot(*route)) seenSlots.Add(*slot);
                }
            }
        }
    }
    for (const auto& id : unseen) {
        const DeviceStatus e = *devices_.Find(id);
        // Hidden Bluetooth devices are left as stored.
        if (!settings_.ShowBluetoothDevices && e.Device.Connection == DeviceConnection::Bluetooth) continue;
        std::optional<std::string> logi;
        // The Logitech id checked is the route when it is one, else the device's own id.
        if (const auto* route = routes_.Find(id); route && StartsWithIgnoreCase(*route, ModelIds::LogitechPrefix)) {
            logi = *route;
        } else if (StartsWithIgnoreCase(id, ModelIds::LogitechPrefix)) {
            logi = id;
        }
        bool live = logi && liveTargets && liveTargets->Contains(ModelIds::ReceiverPart(*logi));
        if (live) {
            if (const auto slot = LogitechReceiverSlot(*logi)) {
                // The receiver answered; a device that did not is asleep only when it is the
                // slot's newest occupant and nothing else answered from that slot.
                const DeviceStatus* newest = latest ? latest->Find(*slot) : nullptr;
                // With two devices stored under one slot and one of them answering, the other is
                // offline, not asleep. With no answer from the slot, only the device equal to the
                // slot's entry in latest counts as asleep.
                live = !seenSlots.Contains(*slot) && newest && *newest == e;
            }
        }
        // Bluetooth devices become asleep, a failed scan gives Unknown, a device behind a live
        // receiver becomes asleep and any other offline; ResolveLinkForSleep then picks the link
        // stored.
        LinkState reported = LinkState::Offline;
        if (e.Device.Connection == DeviceConnection::Bluetooth) {
            reported = LinkState::Asleep;
        } else if (context.ScanFailed) {
            reported = LinkState::Unknown;
        } else if (live) {
            reported = LinkState::Asleep;
        }
        const LinkState link = ResolveLinkForSleep(e.Device, e.Link, reported, now);
        // Changed also when the device still had a fresh or charge-only status, since both are
        // cleared below.
        if (link != e.Link || e.Fresh || e.ChargeStatusOnly) pass.Changed = true;
        DeviceStatus n = e;
        n.Link = link;
        // The level is kept but the issue and charge state are cleared and nothing stays fresh;
        // ObserveRuntime then sees the new link.
        n.Issue = Core::ReadIssue::None;
        n.Charging = ChargingState::Unknown;
        n.Fresh = n.PendingRefresh = n.ChargeStatusOnly = false;
        devices_.Set(id, n);
        ObserveRuntime(id, n, now);
        if (context.OnLinkChange) context.OnLinkChange(e.Device, e.Link, link);
    }
}

// A device the user removed while offline is forgotten as removed once a complete poll no longer
// sees it at all.
void TrayModel::ForgetRemovedDevicesNotSeen(ReadingsPass& pass) {
    // Walks a copy, as ids are removed from the set inside the loop.
    for (const auto& id : removedOffline_.ToVector()) {
        if (!pass.Seen.Contains(id)) {
            removedOffline_.Remove(id);
            pass.RemovedChanged = true;
        }
    }
}

}  // namespace Tovra::Tray
