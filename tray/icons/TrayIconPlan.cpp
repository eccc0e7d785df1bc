/*
 * Turns TrayIconInputs into the list of icon slots and gives each slot key a shell icon id. Build
 * makes one slot per device, or one shared slot under SingleIconKey in lowest-battery mode or when
 * no device is known. ReserveId maps each key to an id once and keeps it for the run, starting
 * from the hash StableId derives.
 */
#include "core/Utf16Text.h"
#include "tray/icons/TrayIconPlan.h"

#include "tray/base/InvariantCase.h"
#include "tray/drawing/Graphics.h"

namespace Tovra::Tray::TrayIconPlan {

std::uint32_t StableId(std::string_view key) {
    if (Core::EqualsIgnoreCase(key, SingleIconKey)) return 1;
    // FNV-1a runs over the key's upper-cased UTF-16 units, so keys that differ only in case hash
    // alike; % 65000 + 2 gives 2..65001, leaving 1 for the single icon.
    std::uint32_t hash = 0x811C9DC5u;
    for (char16_t unit : Core::Utf8ToUtf16(key)) {
        hash ^= UpperInvariant(unit);
        hash *= 16777619u;
    }
    return hash % 65000u + 2u;
}

std::uint32_t ReserveId(std::string_view key, ReservedIconIds& reserved) {
    if (const auto found = reserved.ByKey.find(key); found != reserved.ByKey.end()) return found->second;
    std::uint32_t candidate = StableId(key);
    // 2..0xFFFF is 65534 ids; past that many keys the search would never end.
    for (std::uint32_t tries = 0; reserved.Held.contains(candidate); ++tries) {
        if (tries > 0xFFFFu) throw InvalidOperationError("托盘图标编号已用尽");
        candidate = candidate < 0xFFFFu ? candidate + 1 : 2;
    }
    reserved.ByKey.emplace(std::string(key), candidate);
    reserved.Held.insert(candidate);
    return candidate;
}

std::vector<TrayIconSlot> Build(const TrayIconInputs& inputs, bool suppressTooltips, bool show) {
    if (!show) return {};
    std::vector<TrayIconSlot> slots;
    if (!inputs.LowestBattery && !inputs.Devices.empty()) {
        for (const auto& device : inputs.Devices) {
            slots.push_back({ .Key = device.Id,
                              .DeviceId = device.Id,
                              .Appearance = device.Appearance,
                              .Tooltip = suppressTooltips ? std::string() : device.Tooltip });
        }
        return slots;
    }
    // The single icon shows the first device's look and id with the combined tooltip; with no
    // devices it uses EmptyAppearance and EmptyTrayTooltip.
    const TrayIconDevice* first = inputs.Devices.empty() ? nullptr : &inputs.Devices.front();
    std::string tooltip;
    if (!suppressTooltips) tooltip = first ? inputs.CombinedTooltip : std::string(EmptyTrayTooltip);
    slots.push_back({ .Key = std::string(SingleIconKey),
                      .DeviceId = first ? std::optional(first->Id) : std::nullopt,
                      .Appearance = first ? first->Appearance : inputs.EmptyAppearance,
                      .Tooltip = std::move(tooltip) });
    return slots;
}

}  // namespace Tovra::Tray::TrayIconPlan
