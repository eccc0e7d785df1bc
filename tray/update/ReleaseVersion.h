#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The program's own version, and the version texts of releases. None of these functions fail:
// they answer false or none and leave 0.0.0 in the version.
namespace Tovra::Tray {

// major.minor.build, ordered component by component.
struct VersionNumber {
    std::int32_t Major = 0, Minor = 0, Build = 0;
    std::string ToString() const;  // "0.2.28", no leading zeros
    auto operator<=>(const VersionNumber&) const = default;
};

struct InstalledVersion {
    VersionNumber Version{};
    bool Prerelease = false;
    std::optional<std::string> CommitId{};  // seven lower-case hexadecimal digits
    bool operator==(const InstalledVersion&) const = default;
};

namespace ReleaseVersion {

// The product version set at build time, up to the first "+" ("0.2.28", "0.2.29-beta.1").
const std::string& Current();
// FormatDisplay of Current.
const std::string& DisplayLabel();
bool IsPrerelease();

// Exactly three dotted numbers in canonical form: "1.2.3" passes; "1.2", "01.2.3", "1.2.3 " fail.
std::optional<VersionNumber> TryParse(const std::optional<std::string_view>& text);
// A version with an optional pre-release suffix after "-" and build metadata after "+".
std::optional<InstalledVersion> TryParseInstalled(const std::optional<std::string_view>& text);
// The last "."-separated part of a suffix when it is at least seven hexadecimal digits: its
// first seven, in lower case.
std::optional<std::string> ExtractCommitId(std::string_view suffix);
// "0.2.28", "0.2.29 测试版（a1b2c3d）", "0.2.29 测试版"; text that does not parse is shown up to "+".
std::string FormatDisplay(const std::optional<std::string_view>& version);
// Current as it follows from the build's version strings (exposed for tests).
std::string CurrentFrom(const std::optional<std::string_view>& productVersion,
                        const std::optional<std::string_view>& fourPartVersion);

}  // namespace ReleaseVersion
}  // namespace Tovra::Tray
