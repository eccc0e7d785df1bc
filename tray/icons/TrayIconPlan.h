#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"
#include "tray/drawing/IconAppearance.h"

namespace Tovra::Tray {

// The key of the one combined icon (lowest-battery mode, or no device at all).
inline constexpr std::string_view SingleIconKey = "__single__";
inline constexpr std::string_view EmptyTrayTooltip = "Tovra · 点击打开面板";

// One tray device as the model presents it.
struct TrayIconDevice {
    std::string Id{};               // the device identity's id
    IconAppearance Appearance{};    // Presentation.Icon(status, dark taskbar, the device's threshold)
    std::string Tooltip{};          // Presentation.DeviceTooltip(model, status)
    bool operator==(const TrayIconDevice&) const = default;
};

// What the icons are planned from, built by the application from its model on every refresh.
struct TrayIconInputs {
    std::vector<TrayIconDevice> Devices{};  // TrayModel.TrayDevices(), in that order
    bool LowestBattery = false;             // the settings' tray mode is LowestBattery
    std::string CombinedTooltip{};          // Presentation.Tooltip(model), shown when a device exists
    IconAppearance EmptyAppearance{};       // Presentation.Icon(none, dark taskbar, LowBatteryThreshold)
    bool operator==(const TrayIconInputs&) const = default;
};

// One planned icon.
struct TrayIconSlot {
    std::string Key{};                      // the device id, or SingleIconKey
    std::optional<std::string> DeviceId{};  // the device shown, none for the empty combined icon
    IconAppearance Appearance{};
    std::string Tooltip{};
    bool operator==(const TrayIconSlot&) const = default;
};

// Ids given to slot keys (ignoring case). Only grows: a key keeps its id for the manager's life,
// so a device that leaves and comes back gets the same shell icon id.
struct ReservedIconIds {
    std::map<std::string, std::uint32_t, Core::IgnoreCaseLess> ByKey{};
    std::set<std::uint32_t> Held{};
    bool operator==(const ReservedIconIds&) const = default;
};

namespace TrayIconPlan {
// SingleIconKey (any case) → 1; any other key → FNV-1a over the invariantly upper-cased UTF-16
// units, mod 65000, + 2: 2..65001.
std::uint32_t StableId(std::string_view key);
// The key's reserved id, or its stable id moved past ids other keys hold (wrapping 0xFFFF to 2),
// so ids fit the 16-bit id the version-4 callback reports. InvalidOperationError when all are held.
std::uint32_t ReserveId(std::string_view key, ReservedIconIds& reserved);
// One slot per device unless the mode is LowestBattery or there is no device; then one combined slot.
std::vector<TrayIconSlot> Build(const TrayIconInputs& inputs, bool suppressTooltips, bool show);
}  // namespace TrayIconPlan

}  // namespace Tovra::Tray
