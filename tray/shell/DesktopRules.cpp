/*
 * Turns registry values and window facts into the panel's theme choices and anchor point. Each
 * registry helper goes through Dword, so only a DWORD value is read; a missing value or one of
 * another type falls to each function's default. The geometry helpers take bounds and DPI values
 * already fetched by the caller.
 */
#include "tray/shell/DesktopRules.h"

#include <algorithm>
#include <array>

namespace Tovra::Tray::DesktopRules {

namespace {
const std::uint32_t* Dword(const std::optional<RegistryValue>& value) {
    // get_if yields null when the variant holds another alternative, such as a string.
    return value ? std::get_if<std::uint32_t>(&*value) : nullptr;
}
}  // namespace

bool DarkApps(const std::optional<RegistryValue>& appsUseLightTheme) {
    const auto* value = Dword(appsUseLightTheme);
    return value != nullptr && *value == 0;
}

bool Transparency(const std::optional<RegistryValue>& enableTransparency) {
    const auto* value = Dword(enableTransparency);
    // A missing value or one of another type counts as transparency on.
    return value == nullptr || *value != 0;
}

std::optional<std::uint32_t> Accent(const std::optional<RegistryValue>& accentColorMenu) {
    const auto* value = Dword(accentColorMenu);
    if (value == nullptr) return std::nullopt;
    const std::uint32_t v = *value;  // red in the lowest byte
    // Swaps the lowest and third bytes and drops the top byte: 0xFF112233 becomes 0x332211.
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

Palette PanelPalette(bool dark, bool darkApps, const std::optional<RegistryValue>& accentColorMenu) {
    // When the panel's theme differs from the apps' theme, or the accent is no DWORD, the plain
    // palette is used.
    if (dark == darkApps) {
        if (const auto accent = Accent(accentColorMenu)) return Palette::Create(dark, *accent);
    }
    return Palette::Create(dark);
}

int BackdropType(bool transparency) { return transparency ? 3 : 1; }

bool IsTaskbarClass(std::string_view className) {
    constexpr std::array<std::string_view, 5> TaskbarClasses{ "Shell_TrayWnd", "Shell_SecondaryTrayWnd",
                                                              "NotifyIconOverflowWindow",
                                                              "TopLevelWindowForOverflowXamlIsland",
                                                              "XamlExplorerHostIslandWindow" };
    for (const auto name : TaskbarClasses) {
        // Comparison is exact and case-sensitive.
        if (name == className) return true;
    }
    return false;
}

unsigned Dpi(std::optional<unsigned> monitorDpi, unsigned systemDpi) {
    // A monitor answer of 0 is treated as no answer.
    if (monitorDpi && *monitorDpi != 0) return *monitorDpi;
    return systemDpi != 0 ? systemDpi : 96;
}

Bounds TaskbarAnchor(const Bounds& taskbar, const Bounds& monitor, const Bounds& work) {
    const bool horizontal = taskbar.Width() >= taskbar.Height();
    // Taskbar 0,1040 to 1920,1080 with a work area ending at right 1920 is horizontal (1920 ≥ 40):
    // x = 1919, y = 1040 + 20 = 1060.
    std::int32_t x = horizontal ? work.Right - 1 : taskbar.Left + taskbar.Width() / 2;
    std::int32_t y = horizontal ? taskbar.Top + taskbar.Height() / 2 : work.Bottom - 1;
    // The max keeps the clamp's upper bound from going below its lower one when the monitor has no
    // width or height.
    x = std::clamp(x, monitor.Left, std::max(monitor.Left, monitor.Right - 1));
    y = std::clamp(y, monitor.Top, std::max(monitor.Top, monitor.Bottom - 1));
    return Bounds{ x, y, x + 1, y + 1 };
}

}  // namespace Tovra::Tray::DesktopRules
