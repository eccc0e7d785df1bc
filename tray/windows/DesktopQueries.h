#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/shell/DiagnosticGameState.h"
#include "tray/shell/InstallPaths.h"
#include "tray/shell/InstanceWake.h"
#include "tray/store/TraySettings.h"

// What the tray asks Windows about the user's desktop: the foreground window for game mode, the
// last input time, the autostart entry and the folders the program lives in. UI thread only.
namespace Tovra::Tray::Windows::Desktop {

// Window classifications of Classify.
inline constexpr int NoWindow = 0, OwnWindow = 1, OtherProgram = 2;

DiagnosticGameState GameMode(HWND foreground, const TraySettings& settings);
int IsGameWindow(HWND window, const std::vector<std::string>& processNames, bool busyState);
bool ProcessMatches(DWORD processId, const std::vector<std::string>& names);
int Classify(HWND window, DWORD& processId);
std::string ClassOf(HWND window);
std::optional<std::uint32_t> LastInputTick();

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
