#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

// The update client's view of HTTPS: one GET at a time, answered once the headers are in, with
// the body read a buffer at a time. WinHTTP implements it in the product; a scripted server in tests.
//
// What every implementation must do: never follow redirects (the update client follows them
// itself, checking each address), keep no cookies, connect within 15 s, keep certificate and
// host-name checks on, send "User-Agent: Tovra-Battery", and give up at once when the stop token
// fires (throwing UpdateCancelled).
namespace Tovra::Tray {

class IHttpResponse {
public:
    virtual ~IHttpResponse() = default;
    virtual int Status() const = 0;
    // The Location header, when present.
    virtual std::optional<std::string> Location() const = 0;
    // The declared Content-Length, when present.
    virtual std::optional<std::int64_t> ContentLength() const = 0;
    // Up to buffer.size() bytes of the body; 0 at its end. Throws UpdateConnectionError when the
    // body breaks off and UpdateCancelled when stop fires.
    virtual std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) = 0;
};

class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // Throws UpdateHttpError (no status; name resolution, secure connection or other) when no
    // response came, UpdateAddressError for an address it cannot use, UpdateCancelled on stop.
    virtual std::unique_ptr<IHttpResponse> Get(const std::string& url, std::stop_token stop) = 0;
};

}  // namespace Tovra::Tray
