#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/update/UpdateCache.h"
#include "tray/update/VerifiedPackage.h"

// The rules for starting the downloaded installer after shut-down, apart from the process call.
// The installer lay in a folder the user can write to from verification until now, so it is
// checked again immediately before it starts.
namespace Tovra::Tray::InstallerLaunch {

inline constexpr std::string_view SilentSwitches[] = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/TOVRARESTART"};
inline constexpr std::string_view AfterSetupSwitch = "--after-setup";

// none when the package may start: it lies directly in the updates folder and `reverify` finds
// it unchanged (the verified size and SHA-256). Otherwise why not (for the log). The launch passes
// a check that keeps the file open and locked against writers until the installer has started.
std::optional<std::string> Refusal(const VerifiedPackage& package, const UpdateCache& cache,
                                   const std::function<bool(const VerifiedPackage&)>& reverify = UpdateCache::TryReverify);

// One argument quoted as the C runtime reads it back (CommandLineToArgvW): quotes around it,
// backslashes before a quote doubled, quotes escaped.
std::string QuoteArgument(std::string_view argument);
// The program quoted, then each argument quoted when it needs it.
std::string CommandLine(std::string_view program, const std::vector<std::string_view>& arguments);

}  // namespace Tovra::Tray::InstallerLaunch
