#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/shell/InstallPaths.h"

// How the desktop queries read what Windows stores: theme and accent values, the panel palette,
// the backdrop choice and the taskbar's window classes. Pure; the registry and window calls are
// in tray/windows.
namespace Tovra::Tray::DesktopRules {

inline constexpr std::string_view PersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view AccentKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";

// "AppsUseLightTheme": dark exactly when it is a DWORD 0 (a string "0" is not).
bool DarkApps(const std::optional<RegistryValue>& appsUseLightTheme);
// "EnableTransparency": on unless it is a DWORD 0.
bool Transparency(const std::optional<RegistryValue>& enableTransparency);
// "AccentColorMenu" is 0xAABBGGRR: the accent as 0xRRGGBB, or none when it is not a DWORD.
std::optional<std::uint32_t> Accent(const std::optional<RegistryValue>& accentColorMenu);
// The system accent only when the panel follows the system's app theme (dark == darkApps).
Palette PanelPalette(bool dark, bool darkApps, const std::optional<RegistryValue>& accentColorMenu);

// DWMWA_SYSTEMBACKDROP_TYPE: 3 (transient acrylic) with transparency on, else 1 (none).
int BackdropType(bool transparency);

// The taskbar's own windows (primary, secondary, overflow and its XAML hosts); names compared exactly.
bool IsTaskbarClass(std::string_view className);

// Where a window with neither a click point nor an icon to sit by is anchored: a 1 × 1 rectangle
// at the taskbar's notification corner. A horizontal taskbar (width ≥ height) gives the work area's
// right edge at the taskbar's middle height; a vertical one its middle at the work area's bottom.
// The point is kept on the taskbar's monitor: an auto-hidden taskbar lies mostly off its monitor.
Bounds TaskbarAnchor(const Bounds& taskbar, const Bounds& monitor, const Bounds& work);

// GetDpiForMonitor's answer when it gave one, else the system DPI, else 96.
unsigned Dpi(std::optional<unsigned> monitorDpi, unsigned systemDpi);

// The wait before clipboard try `attempt` + 1 after `attempt` failures (1 to 3): 15, 30, 45 ms.
inline constexpr int ClipboardTries = 3;
constexpr unsigned ClipboardRetryMs(int attempt) noexcept { return 15u * static_cast<unsigned>(attempt); }

}  // namespace Tovra::Tray::DesktopRules
