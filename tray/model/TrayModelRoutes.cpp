/*
 * Merges readings that reach one device over more than one route into a single reading under one
 * stored id. Each of the two merge passes splits the poll into pass-through and mergeable
 * readings. The unit-based pass groups by the unit id its parser yields; the model pass groups ids
 * with the checked prefix by name and kind. Each group is ranked with OrderByKeys, and the winner
 * is relabelled with WithId. routes_ records which source id fed each target, and aliases_ (model
 * pass only) maps extra ids back to their target. Surplus stored records are folded into the
 * target by Collapse, which raises the caller's changed flag.
 */
#include <algorithm>
#include <array>

#include "tray/model/ModelIds.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

using Core::BatteryReading;
using Core::ChargingState;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::LinkState;

namespace {

bool IsOnline(const BatteryReading& r) { return r.Link == LinkState::Online; }
bool IsAsleep(const BatteryReading& r) { return r.Link == LinkState::Asleep; }
bool OnCable(const BatteryReading& r) { return r.Device.Connection == DeviceConnection::UsbCable; }
// Full counts with Charging so that a full battery reported over the cable can also lend its state
// to a receiver reading.
bool IsChargingOrFull(const BatteryReading& r) {
    return r.Charging == ChargingState::Charging || r.Charging == ChargingState::Full;
}

// Stable ordering by a list of yes/no keys, yes first.
template <typename... Keys>
void OrderByKeys(std::vector<BatteryReading>& group, Keys... keys) {
    // a goes before b when, at the first key on which they differ, a's answer is true. For
    // example, with keys (online, has percentage), two online readings tie on the first key, so
    // the one with a percentage wins. Readings equal on every key keep their input order.
    std::stable_sort(group.begin(), group.end(), [&](const BatteryReading& a, const BatteryReading& b) {
        for (const auto& key : std::array<std::function<bool(const BatteryReading&)>, sizeof...(Keys)>{keys...}) {
            const bool ka = key(a), kb = key(b);
            if (ka != kb) return ka;
        }
        // Equal on all keys must be false to keep a strict weak ordering; otherwise stable_sort's
        // ordering guarantee is lost.
        return false;
    });
}

// Groups in order of first appearance.
template <typename Key, typename SameKey>
std::vector<std::pair<Key, std::vector<BatteryReading>>> GroupBy(std::vector<std::pair<Key, BatteryReading>> items,
                                                                 SameKey same) {
    std::vector<std::pair<Key, std::vector<BatteryReading>>> groups;
    for (auto& [key, reading] : items) {
        // Each item is tested against every existing group with the caller's predicate, so keys
        // that the predicate calls equal (e.g. differing only in case) share a group. That group
        // keeps the key of its first item.
        auto it = std::find_if(groups.begin(), groups.end(), [&, &key = key](const auto& g) { return same(g.first, key); });
        if (it == groups.end()) {
            groups.push_back({key, {}});
            it = groups.end() - 1;
        }
        it->second.push_back(std::move(reading));
    }
    return groups;
}

// The reading is taken by value and returned with only its id replaced.
BatteryReading WithId(BatteryReading reading, const std::string& id) {
    reading.Device.Id = id;
    return reading;
}

}  // namespace

// Drops every trace of each id: record, sleep time, route, reminders and history. Its runtime
// estimate moves to target, and with alias the id is also remembered as an alias of target.
// changed is only ever set to true, and only when a device record was really removed.
void TrayModel::Collapse(const std::vector<std::string>& ids, const std::string& target, bool& changed, bool alias) {
    for (const auto& id : ids) {
        if (devices_.Remove(id)) changed = true;
        asleepSince_.Remove(id);
        routes_.Remove(id);
        RemoveReminders(id);
        history_.Remove(id);
        MoveRuntime(id, target);
        if (alias) aliases_.Set(id, target);
    }
}

// Readings without a unit pass through first, in input order. One merged reading per unit follows,
// in order of first appearance.
std::vector<BatteryReading> TrayModel::MergeLogitechCableReadings(std::vector<BatteryReading> readings, bool& changed) {
    std::vector<BatteryReading> output;
    std::vector<std::pair<std::string, BatteryReading>> withUnit;
    for (auto& reading : readings) {
        if (auto unit = LogitechUnit(reading.Device.Id)) {
            withUnit.push_back({std::move(*unit), std::move(reading)});
        } else {
            output.push_back(std::move(reading));
        }
    }
    // Units are looked up by hash, not compared pair by pair: with many Logitech devices in one
    // poll a pairwise search made this merge grow with the square of their number.
    std::vector<std::pair<std::string, std::vector<BatteryReading>>> groups;
    // Maps a unit key to its index in groups, so each reading finds its group in one lookup.
    IdMap<std::size_t> groupOfUnit;
    for (auto& [unit, reading] : withUnit) {
        const IdKeys::Key key(unit);
        if (const std::size_t* at = groupOfUnit.Find(key)) {
            groups[*at].second.push_back(std::move(reading));
        } else {
            groupOfUnit.Set(key, groups.size());
            groups.push_back({std::move(unit), {}});
            groups.back().second.push_back(std::move(reading));
        }
    }
    // The entries of every Logitech unit in table order, worked out once and again only after
    // entries were collapsed.
    IdMap<std::vector<const std::string*>> knownUnits;
    // Collapse removes entries from devices_, so the unit index is rebuilt before the next group
    // whenever a group collapsed records.
    bool knownUnitsCurrent = false;
    for (auto& [unit, group] : groups) {
        if (!knownUnitsCurrent) {
            knownUnits.Clear();
            for (const auto& entry : devices_) {
                if (auto other = LogitechUnit(entry.Key)) {
                    if (auto* keys = knownUnits.Find(*other)) keys->push_back(&entry.Key);
                    else knownUnits.Set(*other, {&entry.Key});
                }
            }
            knownUnitsCurrent = true;
        }
        std::vector<std::string> existing;
        if (const auto* keys = knownUnits.Find(unit))
            for (const std::string* key : *keys) existing.push_back(*key);
        // Ids with a stored last reading move to the front, keeping table order otherwise; the
        // front one becomes the merge target.
        std::stable_partition(existing.begin(), existing.end(),
                              [&](const std::string& id) { return devices_.Find(id)->Last.has_value(); });
        std::optional<Core::DateTimeOffset> stored;
        if (!existing.empty()) {
            if (const auto& last = devices_.Find(existing.front())->Last) stored = last->ReadAt;
        }
        // anyNewer is true only if the target has a stored time and some online reading in the
        // group is newer than it.
        const bool anyNewer = stored && std::any_of(group.begin(), group.end(), [&](const BatteryReading& r) {
                                  return IsOnline(r) && r.ReadAt > *stored;
                              });
        // When anyNewer holds, only readings newer than the stored time count as current;
        // otherwise all do. Example: stored time 100, cable online at 105, receiver online at 98.
        // The cable is current and the receiver is not, so the cable ranks first.
        const auto current = [&](const BatteryReading& r) { return !anyNewer || r.ReadAt > *stored; };
        // The unsorted copy lets the charging search below scan readings in arrival order, not
        // ranked order.
        const std::vector<BatteryReading> inputOrder = group;
        OrderByKeys(
            group, [&](const BatteryReading& r) { return IsOnline(r) && current(r); },
            [](const BatteryReading& r) { return IsOnline(r) && r.Percentage.has_value(); }, IsOnline, IsAsleep,
            OnCable);
        // A group is created holding its first reading, so front() always exists.
        BatteryReading best = group.front();
        // Only an online winner with a level and no known charging state borrows the first
        // current, online cable reading that is charging or full.
        if (IsOnline(best) && best.Percentage &&
            (best.Charging == ChargingState::Unknown || best.Charging == ChargingState::NotCharging)) {
            // The receiver route knows the level, the cable knows it is charging: show both.
            for (const auto& r : inputOrder) {
                if (OnCable(r) && IsOnline(r) && current(r) && IsChargingOrFull(r)) {
                    best.Charging = r.Charging;
                    break;
                }
            }
        }
        // The oldest stored record with a reading keeps its id; with no stored record the winner's
        // own id is used. routes_ then maps that target to the id the value really came from.
        const std::string target = existing.empty() ? best.Device.Id : existing.front();
        routes_.Set(target, best.Device.Id);
        output.push_back(WithId(std::move(best), target));
        if (existing.size() > 1) {
            // Extra records are collapsed without aliases, since the unit id already ties them
            // together.
            Collapse({existing.begin() + 1, existing.end()}, target, changed, false);
            knownUnitsCurrent = false;
        }
    }
    return output;
}

// True for ids with the checked prefix on a receiver or cable, except the dongle with the name
// excluded here.
bool TrayModel::IsMergeableRazer90B(const DeviceIdentity& device) {
    return Core::StartsWithIgnoreCase(device.Id, "razer-90b:") &&
           (device.Connection == DeviceConnection::Receiver || device.Connection == DeviceConnection::UsbCable) &&
           !Core::EqualsIgnoreCase(device.Name, "Razer HyperPolling Wireless Dongle");
}

namespace {
bool SameRazerModel(const std::string& nameA, Core::DeviceKind kindA, const std::string& nameB, Core::DeviceKind kindB) {
    return kindA == kindB && Core::EqualsIgnoreCase(nameA, nameB);
}
}  // namespace

bool TrayModel::IsAmbiguousRazerModel(const RazerModelKey& key) const {
    return std::any_of(ambiguousRazerModels_.begin(), ambiguousRazerModels_.end(), [&](const RazerModelKey& other) {
        return SameRazerModel(other.Name, other.Kind, key.Name, key.Kind);
    });
}

// Ids of stored records that pass IsMergeableRazer90B and match name (ignoring case) and kind, in
// table order.
std::vector<std::string> TrayModel::RazerRecordIds(const RazerModelKey& key) const {
    std::vector<std::string> ids;
    for (const auto& entry : devices_) {
        const auto& device = entry.Value.Device;
        if (IsMergeableRazer90B(device) && SameRazerModel(device.Name, device.Kind, key.Name, key.Kind))
            ids.push_back(entry.Key);
    }
    return ids;
}

std::vector<BatteryReading> TrayModel::MergeRazerCableReadings(std::vector<BatteryReading> readings, bool& changed) {
    std::vector<BatteryReading> output;
    std::vector<std::pair<RazerModelKey, BatteryReading>> mergeable;
    for (auto& reading : readings) {
        // A model without a name cannot be told apart from another one: leave it alone.
        if (IsMergeableRazer90B(reading.Device) && !reading.Device.Name.empty()) {
            mergeable.push_back({RazerModelKey{reading.Device.Name, reading.Device.Kind}, std::move(reading)});
        } else {
            output.push_back(std::move(reading));
        }
    }
    auto groups = GroupBy(std::move(mergeable), [](const RazerModelKey& a, const RazerModelKey& b) {
        return SameRazerModel(a.Name, a.Kind, b.Name, b.Kind);
    });
    for (auto& [model, group] : groups) {
        const auto onlineCount = std::count_if(group.begin(), group.end(), IsOnline);
        // With two or more online, every id of the model loses its alias and route, and so does
        // any alias pointing at one of them. The readings are then passed through unmerged.
        if (onlineCount >= 2) {
            // Two mice of one model in use at once: a model name cannot tell their routes apart.
            if (!IsAmbiguousRazerModel(model)) ambiguousRazerModels_.push_back(model);
            IdSet ids;
            for (const auto& r : group) ids.Add(r.Device.Id);
            for (const auto& id : RazerRecordIds(model)) ids.Add(id);
            for (const auto& id : ids.ToVector()) {
                aliases_.Remove(id);
                routes_.Remove(id);
            }
            // Keys are gathered first so aliases_ is not changed while it is being iterated.
            std::vector<std::string> pointing;
            for (const auto& entry : aliases_)
                if (ids.Contains(entry.Value)) pointing.push_back(entry.Key);
            for (const auto& id : pointing) aliases_.Remove(id);
            output.insert(output.end(), group.begin(), group.end());
            continue;
        }
        // both is true when the group holds at least one cable reading and at least one receiver
        // reading.
        const bool both = std::any_of(group.begin(), group.end(), OnCable) &&
                          std::any_of(group.begin(), group.end(), [](const BatteryReading& r) {
                              return r.Device.Connection == DeviceConnection::Receiver;
                          });
        std::vector<std::string> existing = RazerRecordIds(model);
        std::stable_partition(existing.begin(), existing.end(),
                              [&](const std::string& id) { return devices_.Find(id)->Last.has_value(); });
        // A model marked ambiguous stays unmerged while it has two or more stored records, even if
        // only one is online now.
        if (IsAmbiguousRazerModel(model) && existing.size() >= 2) {
            output.insert(output.end(), group.begin(), group.end());
            continue;
        }
        const BatteryReading& first = group.front();
        const std::size_t n = group.size();
        // An existing alias is only looked up for a lone reading.
        const std::string* aliasTarget = n == 1 ? aliases_.Find(first.Device.Id) : nullptr;
        const bool aliasKnown = aliasTarget && devices_.Contains(*aliasTarget);
        bool single = false;
        // A lone reading with a new id, facing exactly one stored record, merges into it if any of
        // three holds: the record uses the other connection, the reading's alias target exists, or
        // the record is offline. Example: an online receiver record and a new cable reading differ
        // in connection, so single is true.
        if (n == 1 && !devices_.Contains(first.Device.Id) && existing.size() == 1) {
            const DeviceStatus& e = *devices_.Find(existing.front());
            single = e.Device.Connection != first.Device.Connection || aliasKnown || !e.IsOnline();
        }
        if (single || both) {
            OrderByKeys(
                group, [](const BatteryReading& r) { return IsOnline(r) && r.Percentage.has_value(); }, IsOnline,
                IsAsleep, OnCable);
            const BatteryReading& best = group.front();
            const std::string target = existing.empty() ? best.Device.Id : existing.front();
            routes_.Set(target, best.Device.Id);
            for (const auto& r : group)
                if (!Core::EqualsIgnoreCase(r.Device.Id, target)) aliases_.Set(r.Device.Id, target);
            output.push_back(WithId(best, target));
            if (existing.size() > 1) Collapse({existing.begin() + 1, existing.end()}, target, changed, true);
        } else if (aliasKnown) {
            const std::string alias = *aliasTarget;
            routes_.Set(alias, first.Device.Id);
            output.push_back(WithId(first, alias));
        } else {
            // A lone reading with its own record reports under its own id, so any old route for
            // that id is dropped.
            if (n == 1 && devices_.Contains(first.Device.Id)) routes_.Remove(first.Device.Id);
            output.insert(output.end(), group.begin(), group.end());
        }
    }
    return output;
}

}  // namespace Tovra::Tray
