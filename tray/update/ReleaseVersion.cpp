/*
 * Parses and formats version texts. TryParse splits on dots and accepts exactly three canonical
 * components. TryParseInstalled drops build metadata after "+", splits a pre-release suffix at the
 * first "-" and takes a commit id from it through ExtractCommitId. FormatDisplay builds the label
 * shown to the user from that result. Current fixes the program's own version once from the
 * build-time macro through CurrentFrom, and DisplayLabel and IsPrerelease are both derived from
 * it.
 */
#include "tray/update/ReleaseVersion.h"

#include <charconv>
#include <vector>

#include "tray/update/UpdateText.h"

namespace Tovra::Tray {
namespace {

using UpdateText::Trim;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One canonical non-negative number: digits only, no leading zero unless it is "0".
std::optional<std::int32_t> ParseComponent(std::string_view part) {
    // Leading zeros are refused before parsing: "01" gives none, while "0" passes.
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end check rejects trailing characters, as in "1a". Values above the int32 maximum fail
    // with an error. The value < 0 check rejects "-1", because a signed from_chars accepts the
    // minus sign.
    if (error != std::errc{} || end != part.data() + part.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::string VersionNumber::ToString() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

namespace ReleaseVersion {

std::optional<VersionNumber> TryParse(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    std::vector<std::int32_t> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text->find('.', start);
        // When no dot remains, npos used as the length takes the rest of the text.
        const auto part = ParseComponent(text->substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (!part) return std::nullopt;
        parts.push_back(*part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    return VersionNumber{parts[0], parts[1], parts[2]};
}

// Only the text after the last dot is examined, and every character of it must be hexadecimal, not
// just the first seven. Example: "beta.A1B2C3D4" leaves "A1B2C3D4", which is eight hex digits, so
// the result is its first seven in lower case: "a1b2c3d".
std::optional<std::string> ExtractCommitId(std::string_view suffix) {
    if (const auto dot = suffix.rfind('.'); dot != std::string_view::npos) suffix = suffix.substr(dot + 1);
    if (suffix.size() < 7) return std::nullopt;
    for (char c : suffix) {
        if (!IsHexDigit(c)) return std::nullopt;
    }
    std::string id(suffix.substr(0, 7));
    for (char& c : id) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return id;
}

// Example: "0.2.29-beta.a1b2c3d+build5" keeps "0.2.29-beta.a1b2c3d" and splits at the first dash
// into "0.2.29" and "beta.a1b2c3d". The result is 0.2.29, pre-release, commit "a1b2c3d". Only the
// outer text is trimmed, so "0.2.29 -beta" fails in TryParse.
std::optional<InstalledVersion> TryParseInstalled(const std::optional<std::string_view>& text) {
    if (!text || Trim(*text).empty()) return std::nullopt;
    const auto kept = Trim(text->substr(0, text->find('+')));
    const auto dash = kept.find('-');
    if (dash == std::string_view::npos) {
        const auto version = TryParse(kept);
        if (!version) return std::nullopt;
        return InstalledVersion{.Version = *version, .Prerelease = false, .CommitId = std::nullopt};
    }
    const auto suffix = kept.substr(dash + 1);
    const auto version = TryParse(kept.substr(0, dash));
    // A bare trailing dash, as in "1.2.3-", leaves an empty suffix and fails. A suffix with no
    // commit id still counts as a pre-release.
    if (suffix.empty() || !version) return std::nullopt;
    return InstalledVersion{.Version = *version, .Prerelease = true, .CommitId = ExtractCommitId(suffix)};
}

// Text that does not parse falls back to the raw text cut at the first "+", untrimmed. A missing
// version gives an empty string.
std::string FormatDisplay(const std::optional<std::string_view>& version) {
    if (const auto parsed = TryParseInstalled(version)) {
        const auto number = parsed->Version.ToString();
        if (!parsed->Prerelease) return number;
        if (parsed->CommitId) return number + " 测试版（" + *parsed->CommitId + "）";
        return number + " 测试版";
    }
    if (!version) return "";
    return std::string(version->substr(0, version->find('+')));
}

std::string CurrentFrom(const std::optional<std::string_view>& productVersion,
                        const std::optional<std::string_view>& fourPartVersion) {
    // An empty product version is treated like a missing one. Otherwise it is cut at its first
    // "+".
    if (productVersion && !productVersion->empty()) return std::string(productVersion->substr(0, productVersion->find('+')));
    if (fourPartVersion) {
        // The first three components of a four-part number.
        std::size_t end = std::string_view::npos;
        for (std::size_t i = 0, dots = 0; i < fourPartVersion->size(); ++i) {
            if ((*fourPartVersion)[i] == '.' && ++dots == 3) {
                end = i;
                break;
            }
        }
        return std::string(fourPartVersion->substr(0, end));
    }
    return "0.0.0";
}

// Computed on the first call and held in a function-local static. Without the build-time macro the
// result is "0.0.0".
const std::string& Current() {
#ifdef TOVRA_PRODUCT_VERSION
    static const std::string current = CurrentFrom(std::string_view(TOVRA_PRODUCT_VERSION), std::nullopt);
#else
    static const std::string current = CurrentFrom(std::nullopt, std::nullopt);
#endif
    return current;
}

const std::string& DisplayLabel() {
    static const std::string label = FormatDisplay(std::string_view(Current()));
    return label;
}

// Parses Current on every call instead of caching. A version that does not parse counts as not a
// pre-release.
bool IsPrerelease() {
    const auto parsed = TryParseInstalled(std::string_view(Current()));
    return parsed && parsed->Prerelease;
}

}  // namespace ReleaseVersion
}  // namespace Tovra::Tray
