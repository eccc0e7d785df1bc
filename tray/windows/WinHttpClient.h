#pragma once
#include <memory>
#include <string>

#include "tray/update/HttpClient.h"

namespace Tovra::Tray::Windows {

// The update client's HTTPS over WinHTTP: one session per update task, redirects and cookies off,
// a 15 s connect limit and no other (the update client's own limits cancel), certificate and
// host-name checks left as Windows makes them (no security flags are ever set). Only https
// addresses are requested. Cancellation closes the request handle from a watcher thread, the one
// way to end a blocking WinHTTP call early.
//
// winhttp.dll is loaded on first use rather than linked, so that every program linking the tray
// layer does not need it.
class WinHttpClient final : public IHttpClient {
public:
    WinHttpClient();
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    std::unique_ptr<IHttpResponse> Get(const std::string& url, std::stop_token stop) override;

private:
    void* session_ = nullptr;
};

}  // namespace Tovra::Tray::Windows
