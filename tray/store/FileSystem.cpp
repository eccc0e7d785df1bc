/*
 * Path helpers that work on strings alone, treating both slash kinds as separators whatever the
 * platform.
 */
#include "tray/store/FileSystem.h"

#include "core/Text.h"

namespace Tovra::Tray {

std::string JoinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    std::string path(folder);
    // An empty folder gives the name alone, and a folder already ending in either slash gets no
    // second one.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += kSeparator;
    path += name;
    return path;
}

std::string ParentPath(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

bool NameMatches(std::string_view name, std::string_view prefix, std::string_view suffix) noexcept {
    // The length check comes first so prefix and suffix cannot overlap: "ab" does not match prefix
    // "ab" with suffix "b".
    return name.size() >= prefix.size() + suffix.size() && Core::StartsWithIgnoreCase(name, prefix) &&
           Core::EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace Tovra::Tray
