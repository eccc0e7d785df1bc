/*
 * Builds the device views the tray and its panel draw from the model's device map, its settings
 * and its history. OrderedDevices and OrderedForManagement drop devices that IsShown rejects and
 * put active devices first. TrayDevices chooses between them by tray mode. BuildMainPanel splits
 * non-hidden devices into a hero, online rows and offline rows, which RowCount and PanelDevices
 * read back. Every view returns copies of the stored statuses, and the toggles return a changed
 * copy of the settings while the model itself stays as it is.
 */
#include <algorithm>
#include <climits>

#include "tray/model/TrayModel.h"

namespace Tovra::Tray {

using Core::DateTimeOffset;
using Core::DeviceConnection;
using Core::DeviceIdentity;

// The hero is never counted. When any offline rows exist, one extra row is added, and the offline
// rows themselves are added only when showOffline is set. Example: 2 online and 3 offline rows
// give 2 + 1 + 3 = 6 rows shown, or 3 rows when collapsed.
int MainPanelPlan::RowCount(bool showOffline) const {
    if (!Hero) return 0;
    int rows = static_cast<int>(OnlineRows.size());
    if (!OfflineRows.empty()) rows += 1 + (showOffline ? static_cast<int>(OfflineRows.size()) : 0);
    return rows;
}

namespace {

// A device with no percentage gets INT_MAX, so it sorts after every device that reports a level.
int PercentageKey(const DeviceStatus& status) { return status.Percentage().value_or(INT_MAX); }

// A device with no reading gets the earliest possible time, so it sorts last in any newest-first
// order.
DateTimeOffset LastReadKey(const DeviceStatus& status) {
    return status.Last ? status.Last->ReadAt : DateTimeOffset::FromUtc(Core::UtcTime::min());
}

// The final tie-break is kind order, then id compared without case, so devices with distinct ids
// get a fixed order.
bool KindThenId(const DeviceStatus& a, const DeviceStatus& b) {
    if (a.Device.Kind != b.Device.Kind) return a.Device.Kind < b.Device.Kind;
    return Core::IgnoreCaseLess{}(a.Device.Id, b.Device.Id);
}

}  // namespace

// Bluetooth devices appear only when the setting allows them; devices on any other connection
// always pass.
bool TrayModel::IsShown(const DeviceIdentity& device) const {
    return settings_.ShowBluetoothDevices || device.Connection != DeviceConnection::Bluetooth;
}

// A linear scan of the hidden list, comparing ids without case.
bool TrayModel::IsHidden(std::string_view id) const {
    return std::any_of(settings_.HiddenDeviceIds.begin(), settings_.HiddenDeviceIds.end(),
                       [&](const std::string& hidden) { return Core::EqualsIgnoreCase(hidden, id); });
}

std::vector<DeviceStatus> TrayModel::OrderedDevices() const {
    std::vector<DeviceStatus> list;
    for (const auto& entry : devices_)
        if (IsShown(entry.Value.Device)) list.push_back(entry.Value);
    // Active devices come first. Among them the lowest level leads; among inactive ones the newest
    // reading leads. stable_sort keeps map order only for entries that tie on every key.
    std::stable_sort(list.begin(), list.end(), [](const DeviceStatus& a, const DeviceStatus& b) {
        if (a.IsActive() != b.IsActive()) return a.IsActive();
        if (a.IsActive()) {
            if (PercentageKey(a) != PercentageKey(b)) return PercentageKey(a) < PercentageKey(b);
        } else if (LastReadKey(a) != LastReadKey(b)) {
            return LastReadKey(a) > LastReadKey(b);
        }
        return KindThenId(a, b);
    });
    return list;
}

std::vector<DeviceStatus> TrayModel::OrderedForManagement() const {
    std::vector<DeviceStatus> list;
    for (const auto& entry : devices_)
        if (IsShown(entry.Value.Device)) list.push_back(entry.Value);
    // Only activity, kind and id decide the order here, so a device's place does not move as its
    // level or reading time changes.
    std::stable_sort(list.begin(), list.end(), [](const DeviceStatus& a, const DeviceStatus& b) {
        if (a.IsActive() != b.IsActive()) return a.IsActive();
        return KindThenId(a, b);
    });
    return list;
}

// Inactive devices sort after active ones, so the first active entry is the lowest-level active
// device. The result is nullopt when no device is active.
std::optional<DeviceStatus> TrayModel::LowestTrayDevice() const {
    for (auto& status : OrderedDevices())
        if (status.IsActive()) return status;
    return std::nullopt;
}

std::vector<DeviceStatus> TrayModel::TrayDevices() const {
    // LowestBattery mode yields at most one device. Every other mode yields each active device the
    // settings put in the tray, in management order.
    if (settings_.TrayMode == TrayDisplayMode::LowestBattery) {
        auto lowest = LowestTrayDevice();
        if (!lowest) return {};
        return {std::move(*lowest)};
    }
    std::vector<DeviceStatus> list;
    for (auto& status : OrderedForManagement())
        if (status.IsActive() && settings_.IsInTray(status.Device.Id)) list.push_back(std::move(status));
    return list;
}

MainPanelPlan TrayModel::BuildMainPanel() const {
    std::vector<DeviceStatus> online, offline;
    for (const auto& entry : devices_) {
        // Hidden devices leave only the panel; the tray views above still include them.
        if (!IsShown(entry.Value.Device) || IsHidden(entry.Key)) continue;
        (entry.Value.IsActive() ? online : offline).push_back(entry.Value);
    }
    std::stable_sort(online.begin(), online.end(), [](const DeviceStatus& a, const DeviceStatus& b) {
        if (PercentageKey(a) != PercentageKey(b)) return PercentageKey(a) < PercentageKey(b);
        return KindThenId(a, b);
    });
    // An offline device's last-seen time is its reading time, else the history's LastOnline, else
    // the earliest time, which puts it last.
    const auto lastSeen = [this](const DeviceStatus& status) {
        if (status.Last) return status.Last->ReadAt;
        const auto* history = history_.Find(status.Device.Id);
        if (history && history->LastOnline) return *history->LastOnline;
        return DateTimeOffset::FromUtc(Core::UtcTime::min());
    };
    std::stable_sort(offline.begin(), offline.end(), [&](const DeviceStatus& a, const DeviceStatus& b) {
        const auto seenA = lastSeen(a), seenB = lastSeen(b);
        if (seenA != seenB) return seenA > seenB;
        return KindThenId(a, b);
    });
    // The hero is the lowest-level online device. With nobody online, the most recently seen
    // offline device becomes the hero, marked disconnected and left out of OfflineRows. With no
    // devices at all, Hero stays empty and RowCount gives 0.
    MainPanelPlan plan{};
    if (!online.empty()) {
        plan.Hero = online.front();
        plan.OnlineRows = std::vector<DeviceStatus>(online.begin() + 1, online.end());
        plan.OfflineRows = std::move(offline);
    } else if (!offline.empty()) {
        plan.Hero = offline.front();
        plan.HeroDisconnected = true;
        plan.OfflineRows = std::vector<DeviceStatus>(offline.begin() + 1, offline.end());
    }
    return plan;
}

std::vector<DeviceStatus> TrayModel::PanelDevices() const {
    // Flattens the plan in panel order: hero, then online rows, then offline rows; the result is
    // empty when there is no hero.
    const auto plan = BuildMainPanel();
    if (!plan.Hero) return {};
    std::vector<DeviceStatus> list{*plan.Hero};
    list.insert(list.end(), plan.OnlineRows.begin(), plan.OnlineRows.end());
    list.insert(list.end(), plan.OfflineRows.begin(), plan.OfflineRows.end());
    return list;
}

std::string TrayModel::Name(const DeviceIdentity& device) const {
    // A user alias beats the fixed names for the two id prefixes, which beat the reported name.
    // Prefixes match without case.
    if (const auto* alias = settings_.DeviceAliases.Find(device.Id)) return *alias;
    if (Core::StartsWithIgnoreCase(device.Id, "ulx:")) return "Finalmouse ULX";
    if (Core::StartsWithIgnoreCase(device.Id, "inzone-h9:")) return "INZONE H9";
    return device.Name;
}

TraySettings TrayModel::ToggleVisibility(std::string_view id) const {
    // Unknown ids return the settings unchanged.
    if (!devices_.Contains(id)) return settings_;
    TraySettings copy = settings_;
    // Unhiding removes every entry that matches without case; hiding appends the id exactly as
    // given.
    if (IsHidden(id)) {
        std::erase_if(copy.HiddenDeviceIds, [&](const std::string& hidden) { return Core::EqualsIgnoreCase(hidden, id); });
    } else {
        copy.HiddenDeviceIds.emplace_back(id);
    }
    return copy;
}

TraySettings TrayModel::ToggleTrayDevice(std::string_view id) const {
    // Unknown ids are ignored; known ones go to TraySettings::ToggleTrayDevice.
    if (!devices_.Contains(id)) return settings_;
    return settings_.ToggleTrayDevice(id);
}

}  // namespace Tovra::Tray
