#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tray/update/AvailableUpdate.h"
#include "tray/update/HttpClient.h"
#include "tray/update/UpdateCache.h"
#include "tray/update/UpdateTimers.h"
#include "tray/update/UpdateViewState.h"

// The network side of the update client: asks the sources in order for their latest release,
// follows redirects only to hosts the source allows, streams assets with size checks and time
// limits, and downloads, verifies and keeps an installer. One per update task; blocking calls for
// a worker thread. Failures are the kinds of UpdateErrors.h and FileError.
namespace Tovra::Tray {

using ProgressSink = std::function<void(const UpdateProgress&)>;

class UpdateClient {
public:
    struct Options {
        std::vector<UpdateSource> Sources{};  // empty: the built-in sources
        std::chrono::milliseconds FallbackTimeout{8000};
        std::chrono::milliseconds Timeout{30000};  // 0 or less: no limit
        IUpdateTimers* Timers = nullptr;           // none: the system's
    };
    static constexpr int MaxRedirects = 3;
    static constexpr std::size_t BufferBytes = 65'536;

    UpdateClient(IHttpClient& http, Options options);
    explicit UpdateClient(IHttpClient& http) : UpdateClient(http, Options{}) {}

    // none: no source has anything newer than current.
    std::optional<AvailableUpdate> Check(const VersionNumber& current, std::stop_token stop, bool force);
    VerifiedPackage DownloadVerified(const AvailableUpdate& update, const UpdateCache& cache,
                                     const ProgressSink& progress, std::stop_token stop);
    std::string Download(const AvailableUpdate& update, const UpdateCache& cache, const ProgressSink& progress,
                         std::stop_token stop) {
        return DownloadVerified(update, cache, progress, stop).Path;
    }

    // Whether a failure may be answered by asking the next source.
    static bool IsFallbackEligible(const std::exception_ptr& error, const std::stop_token& caller);

private:
    std::optional<AvailableUpdate> CheckSource(const UpdateSource& source, const VersionNumber& current, bool force,
                                               std::stop_token stop);
    std::unique_ptr<IHttpResponse> GetFollow(const std::string& url, const UpdateSource& source, std::stop_token stop);
    void CopyAsset(const ReleaseAsset& asset, const UpdateSource& source,
                   const std::function<void(std::span<const std::uint8_t>)>& write,
                   const std::function<void(std::int64_t)>& progress, std::stop_token stop);
    VerifiedPackage DownloadFromSource(const AvailableUpdate& update, const UpdateCache& cache,
                                       const ProgressSink& progress, std::stop_token stop);
    bool Limited() const { return options_.Timeout.count() > 0; }

    IHttpClient& http_;
    Options options_;
    IUpdateTimers& timers_;
};

}  // namespace Tovra::Tray
