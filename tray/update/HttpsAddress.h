#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Absolute addresses as the update client checks them: where a redirect leads, and whether that
// place is one the source allows.
namespace Tovra::Tray {

struct HttpsAddress {
    std::string Scheme{};    // lower case
    std::string UserInfo{};  // what precedes "@" in the authority, when there is one
    bool HasUserInfo = false;
    std::string Host{};
    std::optional<int> Port{};  // as written; none when the authority names none
    std::string PathAndQuery{}; // "/" at least; the fragment is dropped

    std::string ToString() const;
    // The port in use: the written one or the scheme's default (443 for https, 80 for http).
    int EffectivePort() const;

    // none for text that is not an absolute address.
    static std::optional<HttpsAddress> Parse(std::string_view text);
    // A Location header (absolute, network-path, absolute-path or relative) against the address
    // it came from. none when it cannot be read.
    static std::optional<HttpsAddress> Resolve(const HttpsAddress& base, std::string_view reference);
    // https, its default port, no user information, and a host in allowedHosts (ignoring case).
    bool IsAllowedRedirect(const std::vector<std::string>& allowedHosts) const;
};

}  // namespace Tovra::Tray
