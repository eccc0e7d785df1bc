/*
 * Turns the command line into an entry mode and checks a Windows version against the minimum
 * build.
 */
#include "tray/shell/EntryRules.h"

namespace Tovra::Tray {

EntryMode ParseEntryArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return EntryMode::Run;
    if (arguments[0] == "--check") return EntryMode::Check;
    if (arguments[0] == "--after-setup") return EntryMode::AfterSetup;
    return EntryMode::Run;
}

bool IsSupportedWindowsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    // A later major or minor version passes whatever its build, e.g. 10.1.0.
    if (major != 10) return major > 10;
    if (minor != 0) return minor > 0;
    return build >= 17763;
}

}  // namespace Tovra::Tray
