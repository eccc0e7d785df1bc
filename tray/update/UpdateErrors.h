#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The update client's failure kinds. Which kind a failure is decides whether the next source is
// asked and which text the user reads (UpdateViewState::ExplainError); the log names the kind by
// its short name. File failures are the data folder's FileError (tray/store/FileSystem.h).
namespace Tovra::Tray {

// The operation was cancelled: by the caller, or by a time limit the caller set.
class UpdateCancelled : public std::runtime_error {
public:
    UpdateCancelled() : std::runtime_error("cancelled") {}
};

// A time limit of the update client ran out; the text names the source or asset.
class UpdateTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a request failed below HTTP, when it failed there.
enum class HttpErrorKind : std::int32_t { None = 0, NameResolution = 1, SecureConnection = 2, Other = 3 };

// A request failed (no status) or answered a status outside 200-299.
class UpdateHttpError : public std::runtime_error {
public:
    UpdateHttpError(const std::string& message, std::optional<int> status, HttpErrorKind kind)
        : std::runtime_error(message), status_(status), kind_(kind) {}
    std::optional<int> Status() const noexcept { return status_; }
    HttpErrorKind TransportKind() const noexcept { return kind_; }

private:
    std::optional<int> status_;
    HttpErrorKind kind_;
};

// The response body broke off (a kind of HTTP failure).
class UpdateConnectionError : public UpdateHttpError {
public:
    explicit UpdateConnectionError(const std::string& message) : UpdateHttpError(message, std::nullopt, HttpErrorKind::Other) {}
};

// The release record is not JSON or does not match its mapping.
class UpdateJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A release, asset, redirect or download is not what it must be. The text is shown as it is.
class UpdateInvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UpdateCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UpdateAddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A misuse of the client, such as an empty source list.
class UpdateInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A process (the installer) could not be started.
class UpdateProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tovra::Tray
