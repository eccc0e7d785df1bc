/*
 * Performs the update client's HTTPS GETs through WinHTTP, which is loaded at run time and reached
 * only through the Api table. WinHttpClient holds one session. Get checks the address and opens a
 * connection and a request. From then on, a RequestWatch thread closes the request as soon as the
 * followed stop token fires, which makes the blocking WinHTTP call fail. The returned
 * WinHttpResponse owns both the connection and the watch, reads the headers once and then serves
 * body reads, each one following the caller's latest token. Handles close request first, then
 * connection, and the session only when the client goes.
 */
#include "tray/windows/WideText.h"
#include "tray/windows/WinHttpClient.h"

#include <windows.h>
#include <winhttp.h>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Utf16Text.h"
#include "core/threading/StopAwareWait.h"
#include "tray/update/UpdateErrors.h"

namespace Tovra::Tray::Windows {
namespace {

// Passed to WinHttpSetTimeouts as the connect limit; name resolution is left unlimited (0).
constexpr DWORD ConnectTimeoutMs = 15000;
// Used as both the send and the receive limit.
constexpr DWORD TransferBackstopMs = 30000;
constexpr DWORD DisableCookies = 0x00000001;  // WINHTTP_DISABLE_COOKIES

// The WinHTTP entry points, looked up once.
struct WinHttp {
    decltype(&::WinHttpOpen) Open = nullptr;
    decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
    decltype(&::WinHttpConnect) Connect = nullptr;
    decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
    decltype(&::WinHttpSetOption) SetOption = nullptr;
    decltype(&::WinHttpSendRequest) SendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
    decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
    decltype(&::WinHttpReadData) ReadData = nullptr;
    decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
    bool Loaded = false;
};

// GetProcAddress gives null for a missing name, which leaves Loaded false; the cast goes through
// void* to turn the generic procedure pointer into the exact function type.
template <typename F>
void Resolve(HMODULE module, const char* name, F& target) {
    target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The library is loaded once, on the first call, through a function-local static, so concurrent
// first callers share one initialisation. The module is never freed, which keeps every resolved
// pointer valid for the life of the process.
const WinHttp& Api() {
    static const WinHttp api = [] {
        WinHttp w;
        HMODULE module = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return w;
        Resolve(module, "WinHttpOpen", w.Open);
        Resolve(module, "WinHttpSetTimeouts", w.SetTimeouts);
        Resolve(module, "WinHttpCrackUrl", w.CrackUrl);
        Resolve(module, "WinHttpConnect", w.Connect);
        Resolve(module, "WinHttpOpenRequest", w.OpenRequest);
        Resolve(module, "WinHttpSetOption", w.SetOption);
        Resolve(module, "WinHttpSendRequest", w.SendRequest);
        Resolve(module, "WinHttpReceiveResponse", w.ReceiveResponse);
        Resolve(module, "WinHttpQueryHeaders", w.QueryHeaders);
        Resolve(module, "WinHttpReadData", w.ReadData);
        Resolve(module, "WinHttpCloseHandle", w.CloseHandle);
        // Loaded is true only when all eleven entry points resolved; the WinHttpClient constructor
        // refuses to run otherwise.
        w.Loaded = w.Open && w.SetTimeouts && w.CrackUrl && w.Connect && w.OpenRequest && w.SetOption &&
                   w.SendRequest && w.ReceiveResponse && w.QueryHeaders && w.ReadData && w.CloseHandle;
        return w;
    }();
    return api;
}

// Sorts a WinHTTP error into name lookup, secure connection (each certificate, channel and
// client-certificate error listed) or Other for anything else.
HttpErrorKind KindOf(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return HttpErrorKind::NameResolution;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        return HttpErrorKind::SecureConnection;
    default:
        return HttpErrorKind::Other;
    }
}

// Closes the request when the current operation's stop fires. WinHTTP offers no other way to end
// a blocking call early: a closed handle makes it fail with ERROR_WINHTTP_OPERATION_CANCELLED.
class RequestWatch {
public:
    // thread_ is the last member, so the handle, mutex and flags are all set up before Watch
    // starts on the new thread.
    explicit RequestWatch(HINTERNET request) : request_(request), thread_([this] { Watch(); }) {}
    // Raising ending_ under the lock and notifying wakes the watcher. After the join, only this
    // thread reads closed_, so the request is closed exactly once, by whichever side got there
    // first.
    ~RequestWatch() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (!closed_) Api().CloseHandle(request_);
    }
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    HINTERNET Handle() const { return request_; }
    // Swaps in the token for the next blocking call; bumping followed_ wakes the waiting watcher,
    // which drops the old token and starts over with this one.
    void Follow(std::stop_token stop) {
        {
            std::lock_guard lock(mutex_);
            stop_ = std::move(stop);
            ++followed_;
        }
        changed_.notify_all();
    }
    // True once the watcher has closed the request; callers use it to tell a cancel from a real
    // failure, since a closed handle fails the call in progress.
    bool Closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    // At first stop_ has no stop state and never reports a stop, so the watcher just waits until
    // Follow hands it a real token. Once it closes the request it returns, and closed_ prevents
    // any further pass.
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!ending_ && !closed_) {
            if (stop_.stop_requested()) {
                Api().CloseHandle(request_);
                closed_ = true;
                return;
            }
            // Woken by a stop of the followed token, a new token to follow, or the end.
            const int following = followed_;
            // Rebuilt on every pass around the current stop_, so a token swapped in by Follow is
            // the one whose stop can end the wait.
            const Core::StopWakeup wakeup(stop_, changed_, mutex_);
            // following is taken before the wait, so a Follow that lands during the wait changes
            // followed_ and ends it.
            changed_.wait(lock, [&] { return ending_ || following != followed_ || stop_.stop_requested(); });
        }
    }

    HINTERNET request_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_token stop_{};
    bool ending_ = false;
    bool closed_ = false;
    int followed_ = 0;
    std::thread thread_;
};

// The error code is read first, before anything else can overwrite it. A stop already requested,
// or a request the watcher closed, means the failure came from cancelling and becomes
// UpdateCancelled; anything else is an UpdateHttpError carrying the code and its kind.
[[noreturn]] void Fail(RequestWatch& watch, const std::stop_token& stop, const char* what) {
    const DWORD error = GetLastError();
    if (stop.stop_requested() || watch.Closed()) throw UpdateCancelled();
    throw UpdateHttpError(std::string(what) + "（WinHTTP " + std::to_string(error) + "）", std::nullopt, KindOf(error));
}

class WinHttpResponse final : public IHttpResponse {
public:
    WinHttpResponse(HINTERNET connection, std::unique_ptr<RequestWatch> watch)
        : connection_(connection), watch_(std::move(watch)) {}
    // The watch is reset first, which joins its thread and closes the request, so the connection
    // under it is closed last.
    ~WinHttpResponse() override {
        watch_.reset();
        Api().CloseHandle(connection_);
    }

    // Called once, right after the response arrives. Only a failed status query throws; Location
    // and Content-Length are optional and simply stay empty when absent.
    void ReadHeaders(const std::stop_token& stop) {
        DWORD status = 0, size = sizeof status;
        if (!Api().QueryHeaders(watch_->Handle(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            Fail(*watch_, stop, "读取响应状态失败");
        }
        status_ = static_cast<int>(status);
        location_ = Header(WINHTTP_QUERY_LOCATION);
        // Content-Length must be fully parsed and not negative. "1024" gives 1024; "12a" stops
        // before the end and "-5" is negative, so both leave the length unknown.
        if (const auto length = Header(WINHTTP_QUERY_CONTENT_LENGTH)) {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
            if (error == std::errc{} && end == length->data() + length->size() && value >= 0) contentLength_ = value;
        }
    }

    int Status() const override { return status_; }
    std::optional<std::string> Location() const override { return location_; }
    std::optional<std::int64_t> ContentLength() const override { return contentLength_; }

    // Each read follows its own stop token, so the caller can change tokens between reads.
    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        watch_->Follow(stop);
        DWORD got = 0;
        // At most 1 MiB (1 << 20 = 1 048 576 bytes) per call, which also keeps the size inside a
        // DWORD for buffers of any length.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
        if (!Api().ReadData(watch_->Handle(), buffer.data(), want, &got)) {
            const DWORD error = GetLastError();
            if (stop.stop_requested() || watch_->Closed()) throw UpdateCancelled();
            throw UpdateConnectionError("下载连接中断（WinHTTP " + std::to_string(error) + "）");
        }
        // Zero bytes means the body has ended.
        return got;
    }

private:
    // Two calls: the first, with no buffer, only learns the size in bytes and must fail with
    // ERROR_INSUFFICIENT_BUFFER; any other outcome, or a size of zero, means the header is absent.
    std::optional<std::string> Header(DWORD query) const {
        DWORD size = 0;
        Api().QueryHeaders(watch_->Handle(), query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                           WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (!Api().QueryHeaders(watch_->Handle(), query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        // The second call reports the length it wrote, so the string is cut to the header's own
        // characters.
        text.resize(size / sizeof(wchar_t));
        return Narrow(text);
    }

    HINTERNET connection_;
    std::unique_ptr<RequestWatch> watch_;
    int status_ = 0;
    std::optional<std::string> location_{};
    std::optional<std::int64_t> contentLength_{};
};

}  // namespace

// Throws before opening a session when any entry point is missing, so every constructed client has
// a valid session_.
WinHttpClient::WinHttpClient() {
    if (!Api().Loaded) throw UpdateHttpError("WinHTTP 不可用", std::nullopt, HttpErrorKind::Other);
    session_ = Api().Open(L"Tovra-Battery", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) throw UpdateHttpError("WinHttpOpen 失败", std::nullopt, HttpErrorKind::Other);
    // The update client's own timers cancel by closing the request. Wine 8 does not end a blocking
    // send (the TLS handshake) when its handle is closed, so sends and receives also carry the
    // client's 30 s limit as a backstop; it never cuts a working download, whose reads each end
    // far sooner.
    Api().SetTimeouts(session_, 0, static_cast<int>(ConnectTimeoutMs), static_cast<int>(TransferBackstopMs),
                      static_cast<int>(TransferBackstopMs));
}

WinHttpClient::~WinHttpClient() {
    if (session_) Api().CloseHandle(session_);
}

// Gives up before any network work when the token has already fired.
std::unique_ptr<IHttpResponse> WinHttpClient::Get(const std::string& url, std::stop_token stop) {
    if (stop.stop_requested()) throw UpdateCancelled();
    const std::wstring wide = Wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 makes CrackUrl point each field into wide instead of copying it, so host and
    // path below are built from those pointers while wide is still alive.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwUserNameLength = static_cast<DWORD>(-1);
    parts.dwPasswordLength = static_cast<DWORD>(-1);
    if (!Api().CrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS ||
        parts.dwUserNameLength != 0 || parts.dwPasswordLength != 0 || parts.dwHostNameLength == 0) {
        throw UpdateAddressError("只能通过 HTTPS 下载更新");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment is never sent: "/a?b#c" becomes "/a?b", and an empty path becomes "/".
    if (const auto hash = path.find(L'#'); hash != std::wstring::npos) path.resize(hash);
    if (path.empty()) path = L"/";

    // Closes the connection unless a response took it; declared first, so the request (in the
    // watch) is closed before it.
    struct ConnectionGuard {
        HINTERNET Handle = nullptr;
        ~ConnectionGuard() {
            if (Handle) Api().CloseHandle(Handle);
        }
    } connection{Api().Connect(session_, host.c_str(), parts.nPort, 0)};
    if (!connection.Handle) {
        throw UpdateHttpError("WinHttpConnect 失败", std::nullopt, KindOf(GetLastError()));
    }
    HINTERNET request = Api().OpenRequest(connection.Handle, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) throw UpdateHttpError("WinHttpOpenRequest 失败", std::nullopt, KindOf(GetLastError()));
    // From here the watch owns the request; any throw destroys it before the guard, closing the
    // request and then the connection.
    auto watch = std::make_unique<RequestWatch>(request);
    // With redirects off, a redirect comes back as its own status and Location rather than being
    // followed here.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | DisableCookies;
    if (!Api().SetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
        Fail(*watch, stop, "关闭自动跳转失败");
    }
    // Following starts only now, so a stop during the send or the wait for a response closes the
    // request; before this point a stop is seen only by Fail's own check.
    watch->Follow(stop);
    if (!Api().SendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        Fail(*watch, stop, "发送更新请求失败");
    }
    if (!Api().ReceiveResponse(request, nullptr)) Fail(*watch, stop, "接收更新响应失败");
    // The exchange empties the guard, so only the response closes the connection; if ReadHeaders
    // then throws, destroying result closes both.
    auto result = std::make_unique<WinHttpResponse>(std::exchange(connection.Handle, nullptr), std::move(watch));
    result->ReadHeaders(stop);
    return result;
}

}  // namespace Tovra::Tray::Windows
