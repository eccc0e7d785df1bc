/*
 * Parses and resolves absolute addresses for checking redirects. Parse checks the scheme and "//",
 * rejects blanks and control bytes, and passes the rest to ParseAuthorityAndPath, which splits
 * user information, port and host and normalises the path. Resolve applies a Location value to a
 * base address, and IsAllowedRedirect then checks scheme, port, user information and host.
 */
#include "tray/update/HttpsAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/Text.h"

namespace Tovra::Tray {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsSchemeText(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Removes "." and ".." segments (RFC 3986 5.2.4).
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 1;
    // A path not starting with '/' is returned as it is; start = 1 skips the leading slash.
    if (path.empty() || path.front() != '/') return std::string(path);
    for (;;) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        const bool last = slash == std::string_view::npos;
        // Example: "/a/b/../c" keeps a and b, ".." drops b, then c is added: "/a/c". A final ".."
        // or "." leaves a trailing slash: "/a/." gives "/a/".
        if (segment == "..") {
            if (!out.empty()) out.pop_back();
            if (last) out.push_back({});
        } else if (segment == ".") {
            if (last) out.push_back({});
        } else {
            // Empty segments are kept, so "//x" stays "//x".
            out.push_back(segment);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string result;
    for (const auto& segment : out) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

// Authority and path-and-query after "//".
std::optional<HttpsAddress> ParseAuthorityAndPath(std::string scheme, std::string_view rest) {
    HttpsAddress address;
    address.Scheme = std::move(scheme);
    const auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    auto path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    // The last '@' ends the user information, so the host is whatever follows the final '@'.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        address.HasUserInfo = true;
        address.UserInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    // The port is split at the last colon only when the authority has no ']'. An empty port, as in
    // "host:", leaves Port empty; text that is not a whole number or lies outside 0..65535 fails
    // the parse.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        const auto portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!portText.empty()) {
            int port = 0;
            const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (error != std::errc{} || end != portText.data() + portText.size() || port < 0 || port > 65535) {
                return std::nullopt;
            }
            address.Port = port;
        }
    }
    if (authority.empty()) return std::nullopt;
    address.Host = Lower(authority);
    if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    std::string full(path);
    if (full.empty() || full.front() == '?') full.insert(full.begin(), '/');
    const auto query = full.find('?');
    address.PathAndQuery = RemoveDotSegments(std::string_view(full).substr(0, query)) +
                           (query == std::string::npos ? "" : full.substr(query));
    return address;
}

}  // namespace

std::string HttpsAddress::ToString() const {
    // Appended one part at a time: g++ 12 at -O2 warns falsely (-Wrestrict) on string + "literal".
    std::string out;
    out.append(Scheme).append("://");
    if (HasUserInfo) out.append(UserInfo).append("@");
    out.append(Host);
    if (Port) out.append(":").append(std::to_string(*Port));
    out.append(PathAndQuery);
    return out;
}

int HttpsAddress::EffectivePort() const {
    if (Port) return *Port;
    return Scheme == "http" ? 80 : Scheme == "https" ? 443 : -1;
}

std::optional<HttpsAddress> HttpsAddress::Parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !IsSchemeText(text.substr(0, colon))) return std::nullopt;
    if (text.substr(colon + 1, 2) != "//") return std::nullopt;
    for (char c : text) {
        // Control characters and blanks never belong in an address we request.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    return ParseAuthorityAndPath(Lower(text.substr(0, colon)), text.substr(colon + 3));
}

std::optional<HttpsAddress> HttpsAddress::Resolve(const HttpsAddress& base, std::string_view reference) {
    for (char c : reference) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    // Treated as absolute only when scheme-shaped text ends at a colon that comes before any '/',
    // '?' or '#'; "a/b:c" is a relative path.
    if (const auto colon = reference.find(':');
        colon != std::string_view::npos && IsSchemeText(reference.substr(0, colon)) &&
        reference.find_first_of("/?#") > colon) {
        return Parse(reference);
    }
    // A network-path reference keeps the base scheme.
    if (reference.starts_with("//")) return ParseAuthorityAndPath(base.Scheme, reference.substr(2));
    auto resolved = base;
    std::string_view path = reference;
    if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    // An empty or fragment-only reference gives the base address unchanged.
    if (path.empty()) return resolved;
    const auto baseQuery = base.PathAndQuery.find('?');
    const std::string basePath = base.PathAndQuery.substr(0, baseQuery);
    // A query-only reference keeps the base path and replaces its query.
    if (path.front() == '?') {
        resolved.PathAndQuery = basePath + std::string(path);
        return resolved;
    }
    const auto query = path.find('?');
    const std::string tail = query == std::string_view::npos ? "" : std::string(path.substr(query));
    const auto pathOnly = path.substr(0, query);
    // Relative paths join the base path up to its last '/': base "/d/e?x" with "../f" gives
    // "/d/../f", then "/f".
    std::string merged = pathOnly.front() == '/' ? std::string(pathOnly)
                                                 : basePath.substr(0, basePath.rfind('/') + 1) + std::string(pathOnly);
    resolved.PathAndQuery = RemoveDotSegments(merged) + tail;
    return resolved;
}

bool HttpsAddress::IsAllowedRedirect(const std::vector<std::string>& allowedHosts) const {
    // An explicit ":443" passes as well as no port, since the effective port is compared.
    if (Scheme != "https" || EffectivePort() != 443 || HasUserInfo) return false;
    return std::any_of(allowedHosts.begin(), allowedHosts.end(),
                       [&](const std::string& host) { return Core::EqualsIgnoreCase(host, Host); });
}

}  // namespace Tovra::Tray
