#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Geometry.h"
#include "tray/records/DiagnosticGameState.h"
#include "tray/records/TraySettings.h"
#include "tray/shell/InstallPaths.h"
#include "tray/shell/InstanceWake.h"

// What the tray asks Windows about the user's desktop: theme, accent and transparency, the panel
// palette and backdrop, monitors and DPI, the foreground window for game mode, the last input time,
// the clipboard, the autostart entry and the folders the program lives in. UI thread only, except
// the log.
namespace Tovra::Tray::Windows::Desktop {

// Window classifications of Classify.
inline constexpr int NoWindow = 0, OwnWindow = 1, OtherProgram = 2;

DiagnosticGameState GameMode(HWND foreground, const TraySettings& settings);
int IsGameWindow(HWND window, const std::vector<std::string>& processNames, bool busyState);
bool ProcessMatches(DWORD processId, const std::vector<std::string>& names);
int Classify(HWND window, DWORD& processId);
std::string ClassOf(HWND window);
std::optional<std::uint32_t> LastInputTick();

// The apps' theme is dark ("AppsUseLightTheme" is DWORD 0); transparency effects are on.
bool DarkApps();
bool Transparency();
// The accent colour as 0xRRGGBB ("AccentColorMenu"), when Windows has one.
std::optional<std::uint32_t> AccentColor();
// The panel theme, with the system accent when the panel follows the apps' theme.
Palette PanelPalette(bool dark);
// Client-area animations are on (SPI_GETCLIENTAREAANIMATION).
bool Animations();
// Dark frame, round corners and, with transparency on, the transient acrylic backdrop behind the
// window's client area. True when acrylic was applied: the window then skips its own fades.
bool Backdrop(HWND window, bool dark);
// A window of the taskbar itself (primary, secondary, overflow or their XAML hosts).
bool IsTaskbarWindow(HWND window);
// The monitor's rectangles; false for a null handle, a failed call or an empty monitor rectangle.
bool TryGetMonitor(HMONITOR monitor, MONITORINFO& info);
Bounds MonitorBounds(const MONITORINFO& info);
Bounds WorkBounds(const MONITORINFO& info);
// The monitor's effective DPI, else the system's, else 96.
unsigned Dpi(HMONITOR monitor);
// Puts UTF-8 text on the clipboard as Unicode text; false when the clipboard stays busy (three
// tries, 15, 30 and 45 ms apart) or a step fails.
bool SetClipboardText(HWND owner, std::string_view text);

// The application log: one line, or a line and the failure behind it. Any thread.
void Log(const std::string& message);
void Log(const std::string& message, const std::exception_ptr& error);
// The log as the drawing layer takes it.
DrawingLog LogSink();

// HKCU\subKey\valueName; none when absent or unreadable (logged "读取系统设置失败").
std::optional<RegistryValue> GetRegistry(const std::string& subKey, const std::string& valueName);
std::optional<std::string> ReadInstalledDirectory();
// Writes or deletes the Run value; throws AutostartError for registry failures.
void SetAutostart(bool enabled, bool clearStartupApproval);

// %LOCALAPPDATA% (the known folder), and the program's data folder "Tovra" in it.
std::string LocalAppData();
std::string DataFolder();
// The running executable's full path (empty when Windows does not say).
std::wstring ProcessPath();
// The image path of another process, or empty when it cannot be read.
std::wstring ProcessImagePath(DWORD processId);
// The identity of the file at path (volume serial and file index), or none when it cannot be
// opened. Opening asks for no access, so a running executable can be asked too.
std::optional<FileIdentity> FileIdentityOf(const std::wstring& path);

}  // namespace Tovra::Tray::Windows::Desktop
