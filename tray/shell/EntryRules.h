#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Tray {

// What the command line asks for. Only an exact single switch counts: "--CHECK" or two arguments
// start the tray normally.
enum class EntryMode : std::int32_t { Run = 0, Check = 1, AfterSetup = 2 };

EntryMode ParseEntryArguments(const std::vector<std::string>& arguments);

// Windows 10 1809 (10.0.17763) is the oldest system the tray runs on.
bool IsSupportedWindowsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build);

inline constexpr const char* UnsupportedWindowsText = "Tovra托盘程序需要 Windows 10 1809 或更高版本。";

// Exit codes of the process.
inline constexpr int ExitNormal = 0;
inline constexpr int ExitStartupFailure = 1;
inline constexpr int ExitUnsupportedWindows = 2;

}  // namespace Tovra::Tray
