/*
 * Builds the installed executable's path and compares paths as text for autostart and installation
 * checks. Both sides of a comparison go through NormalizeForComparison: it unquotes, resolves dot
 * segments of rooted paths via ResolveSegments and trims separators, and a case-insensitive match
 * follows. ResolveInstalledExecutable prefers a non-blank recorded install location over the
 * default folder under localAppData.
 */
#include "tray/shell/InstallPaths.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/Text.h"

namespace Tovra::Tray::InstallPaths {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool IsBlank(const std::optional<std::string>& text) { return !text || Trim(*text).empty(); }

std::string Join(std::string_view folder, std::string_view name) {
    std::string result(folder);
    // Adds a backslash only when the folder lacks one; an empty folder yields the bare name.
    if (!result.empty() && !IsSeparator(result.back())) result += '\\';
    result += name;
    return result;
}

// "C:\..." or "\\server\share\..." or "\..."; "C:relative" is not rooted in a usable sense.
bool IsRooted(std::string_view path) {
    if (!path.empty() && IsSeparator(path.front())) return true;
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// What GetFullPathName does to a rooted path without touching the disk: "." and ".." resolved,
// repeated separators folded. The root (drive or UNC share) is never climbed out of.
std::string ResolveSegments(std::string_view path) {
    std::string root;
    std::size_t pos = 0;
    // A leading pair of separators becomes the "\\" root, and the rest is split as ordinary
    // segments.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        root = "\\\\";
        pos = 2;
    } else if (path.size() >= 2 && path[1] == ':') {
        // A drive root gets a backslash, so "C:" and "C:\" resolve alike.
        root = std::string(path.substr(0, 2)) + "\\";
        pos = 2;
    } else {
        root = "\\";
    }
    std::vector<std::string_view> parts;
    // The <= lets the segment after the last separator be read; an empty segment there is skipped.
    // For example, "C:\a\.\b\..\c" resolves to "C:\a\c".
    while (pos <= path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const auto part = path.substr(pos, end - pos);
        if (part == "..") {
            // A ".." with nothing left to pop is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string result = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += '\\';
        result += parts[i];
    }
    // A trailing separator survives, so "C:\a\" stays "C:\a\".
    if (IsSeparator(path.back()) && !parts.empty()) result += '\\';
    return result;
}

}  // namespace

std::string InstalledExecutable(std::string_view localAppData) {
    return Join(Join(Join(localAppData, "Programs"), "Tovra"), ExecutableName);
}

std::string ResolveInstalledExecutable(std::string_view localAppData, const std::optional<std::string>& installLocation) {
    // A location made only of quotes, spaces or separators falls back to the default.
    if (!IsBlank(installLocation)) {
        const auto folder = TrimDirectorySeparators(Unquote(*installLocation));
        if (!folder.empty()) return Join(folder, ExecutableName);
    }
    return InstalledExecutable(localAppData);
}

bool IsInstalledExecutable(const std::optional<std::string>& processPath, std::string_view localAppData,
                           const std::optional<std::string>& installLocation) {
    // No process path means not installed.
    if (IsBlank(processPath)) return false;
    return Core::EqualsIgnoreCase(NormalizeForComparison(*processPath),
                                  NormalizeForComparison(ResolveInstalledExecutable(localAppData, installLocation)));
}

bool ShouldRepairAutostart(const std::optional<RegistryValue>& current, const std::optional<std::string>& expected) {
    // With no expected value, any existing value of any type must be deleted.
    if (!expected) return current.has_value();
    const auto* text = current ? std::get_if<std::string>(&*current) : nullptr;
    // A DWORD or other type, or different text, is rewritten. Text that matches ignoring case is
    // kept.
    return text == nullptr || !Core::EqualsIgnoreCase(*text, *expected);
}

std::string Unquote(std::string_view text) {
    text = Trim(text);
    // Quotes are stripped from both ends whenever either end has one, so "\"C:\x" becomes C:\x.
    // Spaces inside the quotes are trimmed afterwards.
    if (!text.empty() && (text.front() == '"' || text.back() == '"')) {
        while (!text.empty() && text.front() == '"') text.remove_prefix(1);
        while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    }
    return std::string(Trim(text));
}

std::string TrimDirectorySeparators(std::string_view text) {
    while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
    std::string result(text);
    // A bare drive keeps its root: "C:\\" becomes "C:" and then "C:\".
    if (result.size() == 2 && result[1] == ':') result += '\\';
    return result;
}

std::string NormalizeForComparison(std::string_view path) {
    std::string p = Unquote(path);
    // Paths that are not rooted keep their segments as written.
    if (IsRooted(p)) p = ResolveSegments(p);
    std::replace(p.begin(), p.end(), '/', '\\');
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
}

}  // namespace Tovra::Tray::InstallPaths
