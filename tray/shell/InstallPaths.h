#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Tovra::Tray {

// A registry value of a type the program never reads (binary, multi-string, ...).
struct OtherRegistryValue {
    std::uint32_t Type = 0;
    bool operator==(const OtherRegistryValue&) const = default;
};

// A value read from the registry: a string (REG_SZ / REG_EXPAND_SZ), a DWORD, or another type.
// Absent values are std::nullopt at the call sites.
using RegistryValue = std::variant<std::string, std::uint32_t, OtherRegistryValue>;

// Where the installer puts the program, and the path comparisons the autostart entry and the
// update client rely on. Paths are Windows paths in UTF-8; nothing here touches the file system.
namespace InstallPaths {

inline constexpr std::string_view ExecutableName = "Tovra.exe";

// <localAppData>\Programs\Tovra\Tovra.exe
std::string InstalledExecutable(std::string_view localAppData);
// The installer's recorded location when it names a folder, else the default location.
std::string ResolveInstalledExecutable(std::string_view localAppData, const std::optional<std::string>& installLocation);
bool IsInstalledExecutable(const std::optional<std::string>& processPath, std::string_view localAppData,
                           const std::optional<std::string>& installLocation);
// Whether the Run value must be rewritten (expected present) or deleted (expected absent).
bool ShouldRepairAutostart(const std::optional<RegistryValue>& current, const std::optional<std::string>& expected);

std::string Unquote(std::string_view text);
std::string TrimDirectorySeparators(std::string_view text);
// Unquoted, made absolute when rooted (". " and ".." segments resolved), "/" as "\", no trailing
// separator except after a bare drive.
std::string NormalizeForComparison(std::string_view path);

}  // namespace InstallPaths
}  // namespace Tovra::Tray
