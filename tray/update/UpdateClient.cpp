/*
 * Fetches release records and installers over HTTPS. Check walks the configured sources in order,
 * each under its own LimitedStop timeout, and returns the first result AvailableUpdate::Select
 * gives. It moves on past sources that report nothing newer or that fail in a fallback-eligible
 * way. DownloadVerified downloads the checksum list and the installer into the UpdateCache,
 * verifies them, and tries once more from the update's Fallback. GetFollow makes every request and
 * keeps redirects on the source's allowed hosts, and CopyAsset streams one asset with a stall
 * limit per read and an exact size check.
 */
#include "tray/update/UpdateClient.h"

#include <string_view>

#include "tray/store/FileSystem.h"
#include "tray/update/HttpsAddress.h"
#include "tray/update/UpdateErrors.h"

namespace Tovra::Tray {
namespace {

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw UpdateCancelled();
}

std::string ReadRecordText(IHttpResponse& response, std::stop_token stop) {
    // Stops reading past the limit rather than holding whatever a server sends.
    std::string text;
    std::vector<std::uint8_t> buffer(16'384);
    for (;;) {
        ThrowIfStopped(stop);
        const auto got = response.Read(buffer, stop);
        if (got == 0) return text;
        // The check comes before the append, so the text never grows past MaxRecordBytes. A read
        // of 0 bytes ends the body.
        if (text.size() + got > ReleaseJson::MaxRecordBytes) throw UpdateJsonError("发行记录过大");
        text.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
}

}  // namespace

// The timers come from Options when given, otherwise from SystemUpdateTimers. An empty source list
// is replaced by the built-in sources.
UpdateClient::UpdateClient(IHttpClient& http, Options options)
    : http_(http), options_(std::move(options)), timers_(options_.Timers ? *options_.Timers : SystemUpdateTimers()) {
    if (options_.Sources.empty()) options_.Sources = UpdateSource::BuiltIn();
}

// The error is rethrown only to test its type. A cancellation counts only when the caller's own
// stop was not requested, so it came from a timer. The listed update errors qualify, and any other
// exception, such as a FileError, does not.
bool UpdateClient::IsFallbackEligible(const std::exception_ptr& error, const std::stop_token& caller) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateCancelled&) {
        return !caller.stop_requested();
    } catch (const UpdateTimeoutError&) {
        return true;
    } catch (const UpdateHttpError&) {
        return true;
    } catch (const UpdateJsonError&) {
        return true;
    } catch (const UpdateInvalidDataError&) {
        return true;
    } catch (const UpdateCryptoError&) {
        return true;
    } catch (const UpdateAddressError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<AvailableUpdate> UpdateClient::Check(const VersionNumber& current, std::stop_token stop, bool force) {
    bool answered = false;
    const auto& sources = options_.Sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool followed = i + 1 < sources.size();
        // Every source but the last, and the last once an earlier one has answered, gets
        // FallbackTimeout. Only a last source with no answer yet uses Timeout, so a single source
        // always gets Timeout.
        const auto limit = followed || answered ? options_.FallbackTimeout : options_.Timeout;
        LimitedStop limited(timers_, stop, limit);
        try {
            auto result = CheckSource(sources[i], current, force, limited.Token());
            answered = true;
            if (result) return result;
            // Nothing newer here: a mirror can lag behind the code host, so ask on.
        } catch (...) {
            // The nested rethrow only finds out whether this is a cancellation, while error keeps
            // the original for IsFallbackEligible.
            const auto error = std::current_exception();
            bool cancelled = false;
            try {
                throw;
            } catch (const UpdateCancelled&) {
                cancelled = true;
            } catch (...) {
            }
            // A stop requested by the caller always propagates as a cancellation.
            if (cancelled && stop.stop_requested()) throw;
            // A timer cancellation on the last source with no earlier answer becomes a timeout
            // error that names the source.
            if (cancelled && limited.TimerFired() && !followed && !answered) {
                throw UpdateTimeoutError("检查 " + sources[i].Name + " 更新超时。");
            }
            // An eligible error moves on to the next source when one follows. On the last source
            // it is dropped if an earlier source answered, and the loop then returns none. Errors
            // that are not eligible propagate.
            if ((followed || answered) && IsFallbackEligible(error, stop)) continue;
            throw;
        }
    }
    // answered is false here only when no source was tried, because a last source that fails
    // without an earlier answer throws above.
    if (answered) return std::nullopt;
    throw UpdateInvalidOperation("未配置有效的更新源。");
}

std::optional<AvailableUpdate> UpdateClient::CheckSource(const UpdateSource& source, const VersionNumber& current,
                                                         bool force, std::stop_token stop) {
    // 404 gets its own message, and any other status outside 2xx becomes UpdateHttpError carrying
    // the status. A record that is just null reaches Select as none.
    const auto response = GetFollow(source.LatestUri, source, stop);
    if (response->Status() == 404) throw UpdateInvalidDataError(source.Name + " 上暂时没有可访问的正式版本。");
    if (response->Status() < 200 || response->Status() > 299) {
        throw UpdateHttpError("HTTP " + std::to_string(response->Status()), response->Status(), HttpErrorKind::None);
    }
    const auto record = ReleaseJson::Read(ReadRecordText(*response, stop));
    return AvailableUpdate::Select(record, current, source, force);
}

std::unique_ptr<IHttpResponse> UpdateClient::GetFollow(const std::string& url, const UpdateSource& source,
                                                       std::stop_token stop) {
    // The first address is ours and is used as it is; every redirect must stay on an allowed host.
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        // The first request plus MaxRedirects redirects are allowed. A further redirect throws.
        if (redirects > MaxRedirects) throw UpdateInvalidDataError("发行资源跳转次数过多。");
        ThrowIfStopped(stop);
        auto response = http_.Get(current, stop);
        const int status = response->Status();
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // A redirect status with no Location header is returned as it is, and the callers' 2xx
        // checks then reject it.
        const auto location = redirect ? response->Location() : std::nullopt;
        if (!location) return response;
        response.reset();
        const auto base = HttpsAddress::Parse(current);
        if (!base) throw UpdateAddressError("无法解析下载地址");
        // Location is resolved against the current address, so relative redirects work. The result
        // must pass IsAllowedRedirect for the source's AllowedHosts.
        const auto next = HttpsAddress::Resolve(*base, *location);
        if (!next) throw UpdateAddressError("无法解析跳转地址");
        if (!next->IsAllowedRedirect(source.AllowedHosts)) throw UpdateInvalidDataError("发行资源跳转到了未知的下载地址。");
        current = next->ToString();
    }
}

void UpdateClient::CopyAsset(const ReleaseAsset& asset, const UpdateSource& source,
                             const std::function<void(std::span<const std::uint8_t>)>& write,
                             const std::function<void(std::int64_t)>& progress, std::stop_token stop) {
    const std::string name = asset.Name.value_or("");
    const std::string sizeText = name + " 的下载大小与发行记录不符。";
    std::unique_ptr<IHttpResponse> response;
    {
        // This first limit covers only getting the response, including redirects. Its timer firing
        // while the caller has not stopped becomes a timeout error.
        LimitedStop responseStop(timers_, stop, Limited() ? options_.Timeout : std::chrono::milliseconds(0));
        try {
            response = GetFollow(asset.DownloadUrl.value_or(""), source, responseStop.Token());
            ThrowIfStopped(responseStop.Token());
        } catch (const UpdateCancelled&) {
            if (responseStop.TimerFired() && !stop.stop_requested()) throw UpdateTimeoutError("下载 " + name + " 响应超时。");
            throw;
        }
        if (response->Status() < 200 || response->Status() > 299) {
            throw UpdateHttpError("HTTP " + std::to_string(response->Status()), response->Status(), HttpErrorKind::None);
        }
        // A declared Content-Length that differs from the record fails before any body is read.
        // Without a length, the counting below checks the size.
        if (const auto length = response->ContentLength(); length && *length != asset.Size) {
            throw UpdateInvalidDataError(sizeText);
        }
    }
    std::vector<std::uint8_t> buffer(BufferBytes);
    std::int64_t total = 0;
    for (;;) {
        // Each read gets its own stall limit; a slow but steady body has no limit of its own.
        LimitedStop readStop(timers_, stop, Limited() ? options_.Timeout : std::chrono::milliseconds(0));
        std::size_t got = 0;
        try {
            ThrowIfStopped(readStop.Token());
            got = response->Read(buffer, readStop.Token());
        } catch (const UpdateCancelled&) {
            // As with the response limit, only a timer firing without a caller stop becomes a
            // stall timeout.
            if (readStop.TimerFired() && !stop.stop_requested()) throw UpdateTimeoutError("下载 " + name + " 连接停滞超时。");
            throw;
        }
        if (got == 0) break;
        total += static_cast<std::int64_t>(got);
        // Compared before writing: a body longer than the record says never grows the file.
        if (total > asset.Size) break;
        // The caller's stop is checked again before each write, so no chunk is written after a
        // stop.
        ThrowIfStopped(stop);
        write(std::span<const std::uint8_t>(buffer.data(), got));
        if (progress) progress(total);
    }
    // A short body and an over-long one both end here: the over-long read broke out with total
    // above Size.
    if (total != asset.Size) throw UpdateInvalidDataError(sizeText);
}

VerifiedPackage UpdateClient::DownloadFromSource(const AvailableUpdate& update, const UpdateCache& cache,
                                                 const ProgressSink& progress, std::stop_token stop) {
    // Order: the checksum list into memory, then the installer into the random part file, Verify
    // on the closed file, and a rename to the final name. Any failure deletes the part file and
    // prunes the folder if it is empty.
    const auto& source = update.EffectiveSource();
    const std::string finalPath = cache.PreparePackage(update.Installer.Name.value_or(""));
    const std::string partPath = UpdateCache::NewPartPath(finalPath);
    const std::int64_t size = update.Installer.Size;
    try {
        // The last field is true only in the final report, sent after the whole installer has been
        // written.
        if (progress) progress({0, size, false});
        std::string checksums;
        CopyAsset(
            update.Checksums, source,
            [&](std::span<const std::uint8_t> bytes) { checksums.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()); },
            nullptr, stop);
        // The list's length is bounded by the Checksums asset's recorded size, which CopyAsset
        // enforces.
        const auto digest = UpdateCache::ReadChecksum(checksums, update.Installer.Name.value_or(""));
        {
            PackageWriter file(partPath);
            CopyAsset(
                update.Installer, source, [&](std::span<const std::uint8_t> bytes) { file.Write(bytes); },
                [&](std::int64_t written) {
                    if (progress) progress({written, size, false});
                },
                stop);
            // Closed inside the block so write errors surface and the file is closed before Verify
            // opens it again.
            file.Close();
        }
        if (progress) progress({size, size, true});
        UpdateCache::Verify(partPath, size, digest, stop);
        // A stop after verification still prevents the rename, so a cancelled download leaves no
        // final installer.
        ThrowIfStopped(stop);
        MovePackage(partPath, finalPath);
        return VerifiedPackage{.Path = finalPath, .Size = size, .Sha256 = digest};
    } catch (...) {
        cache.TryDeletePartAndPruneEmpty(partPath);
        throw;
    }
}

VerifiedPackage UpdateClient::DownloadVerified(const AvailableUpdate& update, const UpdateCache& cache,
                                               const ProgressSink& progress, std::stop_token stop) {
    // While the caller has not stopped, a failure from the first source is retried once on
    // update.Fallback, if there is one and the error is fallback-eligible. A caller stop turns any
    // failure into UpdateCancelled.
    try {
        return DownloadFromSource(update, cache, progress, stop);
    } catch (...) {
        if (stop.stop_requested()) throw UpdateCancelled();
        if (!update.Fallback || !IsFallbackEligible(std::current_exception(), stop)) throw;
    }
    // The retry runs outside the catch, and its own errors propagate unchanged. PreparePackage
    // clears the folder again first.
    return DownloadFromSource(*update.Fallback, cache, progress, stop);
}

}  // namespace Tovra::Tray
