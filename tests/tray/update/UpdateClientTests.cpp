/*
 * Drives UpdateClient against ScriptedHttp, which answers each URL with a scripted reply, while
 * ManualTimers supplies the clock so time limits pass without waiting. Check asks the mirror, then
 * the code host, for the release record; DownloadVerified fetches SHA256SUMS.txt and the installer
 * into an UpdateCache, falling back from mirror to code host once. FailureText gives a failure's
 * user text, (ok) on success and (cancelled) on cancellation.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto/Sha256.h"
#include "tests/tray/store/TempFolder.h"
#include "tests/tray/update/ScriptedHttp.h"
#include "tests/tray/update/UpdateTestSupport.h"
#include "tray/update/ReleaseRecord.h"
#include "tray/update/HttpsAddress.h"
#include "tray/update/UpdateClient.h"

using namespace Tovra::Tray;
using namespace std::chrono_literals;
using Tovra::Tray::Testing::FailureText;
using Tovra::Tray::Testing::Hex;

namespace {

const VersionNumber CurrentVersion{0, 2, 28};
const std::string Tag = "v0.2.29";
const std::string InstallerName = "Tovra-Setup-0.2.29-x64.exe";
// 200,000 bytes served as the installer; its SHA-256 goes into every checksum list.
const std::string Payload(200'000, 'p');

// A negative sumsSize means the size of the real checksum text, so the record matches what the
// server sends; another value makes the download size check fail.
std::string RecordOf(const UpdateSource& source, const std::string& tag, std::int64_t installerSize = 200'000,
                     std::int64_t sumsSize = -1) {
    const std::string name = "Tovra-Setup-" + tag.substr(1) + "-x64.exe";
    const std::string sums = Hex(Tovra::Core::Crypto::Sha256(Payload)) + "  " + name + "\n";
    return ReleaseJson::Write(ReleaseResponse{
        .Tag = tag, .Body = "notes", .Draft = false, .Prerelease = false,
        .Assets = std::vector<ReleaseAsset>{
            {name, installerSize, source.AssetBasePrefix + tag + "/" + name},
            {"SHA256SUMS.txt", sumsSize < 0 ? static_cast<std::int64_t>(sums.size()) : sumsSize,
             source.AssetBasePrefix + tag + "/SHA256SUMS.txt"}}});
}

std::string SumsText() { return Hex(Tovra::Core::Crypto::Sha256(Payload)) + "  " + InstallerName + "\n"; }

std::string Asset(const UpdateSource& source, const std::string& name) { return source.AssetBasePrefix + Tag + "/" + name; }

class UpdateClientTest : public testing::Test {
protected:
    // Client uses the default source list, mirror first; CodeHostOnly keeps the code host alone,
    // so a test scripts just its URL.
    UpdateClient Client() { return UpdateClient(http, {.Timers = &timers}); }
    UpdateClient CodeHostOnly() { return UpdateClient(http, {.Sources = {UpdateSource::CodeHost()}, .Timers = &timers}); }

    // Scripts a code host record for Tag and returns the offer Check makes from it.
    AvailableUpdate CodeHostUpdate() {
        http.On(UpdateSource::CodeHost().LatestUri, {.Body = RecordOf(UpdateSource::CodeHost(), Tag)});
        return *CodeHostOnly().Check(CurrentVersion, {}, false);
    }
    void ServeAssets(const UpdateSource& source, ScriptedReply installer = {}) {
        http.On(Asset(source, "SHA256SUMS.txt"), {.Body = SumsText()});
        // An empty reply gets the whole Payload unless it generates bytes, so callers may pass
        // only chunking or timing.
        if (installer.Body.empty() && !installer.GeneratedBytes) installer.Body = Payload;
        http.On(Asset(source, InstallerName), installer);
    }
    std::string DownloadText(const AvailableUpdate& update) {
        return FailureText([&] { (void)Client().DownloadVerified(update, cache, nullptr, {}); });
    }
    bool NoInstallerLeft() const {
        return !std::filesystem::exists(cache.Folder()) || std::filesystem::is_empty(cache.Folder());
    }

    // Members initialize in declaration order: http holds timers and cache is built from temp's
    // path, so each must follow what it uses.
    ManualTimers timers;
    ScriptedHttp http{timers};
    TempFolder temp;
    UpdateCache cache{temp.Path() + "/updates"};
};

}  // namespace

TEST_F(UpdateClientTest, FollowsOnlyAllowedRedirects) {
    const auto& code = UpdateSource::CodeHost();
    // Port 443 is the default, hosts compare case-insensitively and a relative Location resolves
    // against the release path. Another port, plain http or an unknown host is refused, and so is
    // any user-info part, even when the API host stands before the @.
    const struct { const char* Name; std::string Location; bool Followed; } cases[] = {
        {"SameHostPort443", "https://api.github.com:443/next", true},
        {"AssetHost", "https://OBJECTS.githubusercontent.com/next", true},
        {"Relative", "next", true},
        {"OtherPort", "https://api.github.com:8443/next", false},
        {"PlainHttp", "http://api.github.com/next", false},
        {"UnknownHost", "https://evil.example/next", false},
        {"UserInfo", "https://user:pw@api.github.com/next", false},
        {"UserInfoSpoof", "https://api.github.com@evil.example/next", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ManualTimers caseTimers;
        ScriptedHttp server(caseTimers);
        server.On(code.LatestUri, {.Status = 302, .Location = c.Location});
        // The follow-up is scripted under the form HttpsAddress normalizes to, so a followed
        // redirect finds its reply.
        const auto followed = c.Location == "next" ? "https://api.github.com/repos/pellovard/tovra-battery/releases/next"
                                                   : HttpsAddress::Parse(c.Location)->ToString();
        server.On(followed, {.Body = RecordOf(code, Tag)});
        const auto text = FailureText([&] {
            (void)UpdateClient(server, {.Sources = {code}, .Timers = &caseTimers}).Check(CurrentVersion, {}, false);
        });
        EXPECT_EQ(text, c.Followed ? "(ok)" : "发行资源跳转到了未知的下载地址。");
    }
}

TEST_F(UpdateClientTest, FollowsThreeRedirectsAndRefusesTheFourth) {
    const auto& code = UpdateSource::CodeHost();
    for (const int redirects : {3, 4}) {
        SCOPED_TRACE(redirects);
        ManualTimers caseTimers;
        ScriptedHttp server(caseTimers);
        std::string from = code.LatestUri;
        for (int i = 1; i <= redirects; ++i) {
            // Redirects alternate 301 and 307 and use host-relative paths, each resolved against
            // the API host.
            server.On(from, {.Status = i % 2 ? 301 : 307, .Location = "/r" + std::to_string(i)});
            from = "https://api.github.com/r" + std::to_string(i);
        }
        server.On(from, {.Body = RecordOf(code, Tag)});
        EXPECT_EQ(FailureText([&] {
                      (void)UpdateClient(server, {.Sources = {code}, .Timers = &caseTimers}).Check(CurrentVersion, {}, false);
                  }),
                  redirects == 3 ? "(ok)" : "发行资源跳转次数过多。");
    }
}

TEST_F(UpdateClientTest, AsksTheCodeHostWhenTheMirrorLagsOrFails) {
    // The mirror offers only the installed version, so the code host is asked and its newer record
    // wins.
    http.On(UpdateSource::Mirror().LatestUri, {.Body = RecordOf(UpdateSource::Mirror(), "v0.2.28")});
    http.On(UpdateSource::CodeHost().LatestUri, {.Body = RecordOf(UpdateSource::CodeHost(), Tag)});
    const auto update = Client().Check(CurrentVersion, {}, false);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->EffectiveSource().Name, "GitHub");

    // Rollback: both sources offer only an older version.
    ManualTimers t2;
    ScriptedHttp older(t2);
    older.On(UpdateSource::Mirror().LatestUri, {.Body = RecordOf(UpdateSource::Mirror(), "v0.2.27")});
    older.On(UpdateSource::CodeHost().LatestUri, {.Body = RecordOf(UpdateSource::CodeHost(), "v0.2.27")});
    EXPECT_EQ(UpdateClient(older, {.Timers = &t2}).Check(CurrentVersion, {}, true), std::nullopt);

    // The mirror answered "nothing newer": the code host's broken connection is not shown.
    ManualTimers t3;
    ScriptedHttp broken(t3);
    broken.On(UpdateSource::Mirror().LatestUri, {.Body = RecordOf(UpdateSource::Mirror(), "v0.2.28")});
    broken.On(UpdateSource::CodeHost().LatestUri, {.FailRequest = HttpErrorKind::Other});
    EXPECT_EQ(UpdateClient(broken, {.Timers = &t3}).Check(CurrentVersion, {}, false), std::nullopt);

    // Both 404: the code host's text.
    ManualTimers t4;
    ScriptedHttp missing(t4);
    missing.On(UpdateSource::Mirror().LatestUri, {.Status = 404});
    missing.On(UpdateSource::CodeHost().LatestUri, {.Status = 404});
    EXPECT_EQ(FailureText([&] { (void)UpdateClient(missing, {.Timers = &t4}).Check(CurrentVersion, {}, false); }),
              "GitHub 上暂时没有可访问的正式版本。");
}

TEST_F(UpdateClientTest, GivesEachSourceItsTimeLimit) {
    // The mirror takes longer than 8 s; the code host then has 30 s, and 20 s is enough.
    http.On(UpdateSource::Mirror().LatestUri, {.Body = "{}", .HeadersAfter = 9s});
    http.On(UpdateSource::CodeHost().LatestUri, {.Body = RecordOf(UpdateSource::CodeHost(), Tag), .HeadersAfter = 20s});
    EXPECT_TRUE(Client().Check(CurrentVersion, {}, false));

    ManualTimers t2;
    ScriptedHttp slow(t2);
    slow.On(UpdateSource::Mirror().LatestUri, {.HeadersAfter = 9s});
    slow.On(UpdateSource::CodeHost().LatestUri, {.HeadersAfter = 31s});
    EXPECT_EQ(FailureText([&] { (void)UpdateClient(slow, {.Timers = &t2}).Check(CurrentVersion, {}, false); }),
              "请求或下载超时，请检查网络后重试。");
    // The thrown UpdateTimeoutError names the source, while FailureText shows the generic timeout
    // text.
    try {
        (void)UpdateClient(slow, {.Timers = &t2}).Check(CurrentVersion, {}, false);
    } catch (const UpdateTimeoutError& error) {
        EXPECT_STREQ(error.what(), "检查 GitHub 更新超时。");
    }
}

TEST_F(UpdateClientTest, RefusesAHugeReleaseRecordWithoutReadingItAll) {
    // 3 GB announced and generated on demand: reading stops just past 2 MiB.
    http.On(UpdateSource::CodeHost().LatestUri, {.GeneratedBytes = 3'000'000'000LL});
    EXPECT_EQ(FailureText([&] { (void)CodeHostOnly().Check(CurrentVersion, {}, false); }), "无法读取更新服务器返回的发行信息。");
    // MaxBodyOffered is how far the server got in offering data; staying within 64 KiB past
    // MaxRecordBytes shows reading stopped early.
    EXPECT_LE(http.MaxBodyOffered(), static_cast<std::int64_t>(ReleaseJson::MaxRecordBytes + 65'536));
}

TEST_F(UpdateClientTest, DownloadsAndVerifiesTheInstaller) {
    const auto update = CodeHostUpdate();
    // 7,000-byte chunks yield several progress reports; the last carries the full size with its
    // final flag set.
    ServeAssets(UpdateSource::CodeHost(), {.ChunkBytes = 7'000});
    std::vector<UpdateProgress> reports;
    const auto package = Client().DownloadVerified(update, cache, [&](const UpdateProgress& p) { reports.push_back(p); }, {});
    EXPECT_EQ(package.Size, 200'000);
    EXPECT_EQ(package.Sha256, Tovra::Core::Crypto::Sha256(Payload));
    EXPECT_EQ(std::filesystem::file_size(package.Path), 200'000u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.Folder()), {}), 1);  // no partial file left
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (UpdateProgress{0, 200'000, false}));
    EXPECT_EQ(reports.back(), (UpdateProgress{200'000, 200'000, true}));
}

TEST_F(UpdateClientTest, EveryDownloadFailureEndsInItsTextAndLeavesNoInstaller) {
    const auto& code = UpdateSource::CodeHost();
    // Each case has its own server and clock, and the record's checksum size matches its SumsBody,
    // so only the intended check fails. Length faults are caught whether announced or counted, 30
    // s stalled after half the data times out like 31 s without headers, and an HTTP error shows
    // its status.
    const struct { const char* Name; std::string SumsBody; ScriptedReply Installer; std::string Text; } cases[] = {
        {"DeclaredLengthDiffers", SumsText(), {.Body = Payload, .DeclaredLength = 199'999}, InstallerName + " 的下载大小与发行记录不符。"},
        {"BodyLonger", SumsText(), {.Body = Payload + "extra", .OmitLength = true}, InstallerName + " 的下载大小与发行记录不符。"},
        {"BodyShorter", SumsText(), {.Body = Payload.substr(1), .OmitLength = true}, InstallerName + " 的下载大小与发行记录不符。"},
        {"WrongChecksum", std::string(64, '0') + "  " + InstallerName, {.Body = Payload}, "安装包的 SHA-256 校验失败。"},
        {"MissingChecksum", std::string(64, '0') + "  other.exe", {.Body = Payload}, "SHA256SUMS.txt 缺少安装包校验值。"},
        {"Stall", SumsText(), {.Body = Payload, .StallAfter = 100'000, .StallFor = 30s}, "请求或下载超时，请检查网络后重试。"},
        {"NoResponse", SumsText(), {.Body = Payload, .HeadersAfter = 31s}, "请求或下载超时，请检查网络后重试。"},
        {"ServerError", SumsText(), {.Status = 503}, "更新服务器请求失败（HTTP 503）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ManualTimers caseTimers;
        ScriptedHttp server(caseTimers);
        server.On(code.LatestUri, {.Body = RecordOf(code, Tag, 200'000, static_cast<std::int64_t>(c.SumsBody.size()))});
        const auto update = *UpdateClient(server, {.Sources = {code}, .Timers = &caseTimers}).Check(CurrentVersion, {}, false);
        server.On(Asset(code, "SHA256SUMS.txt"), {.Body = c.SumsBody});
        server.On(Asset(code, InstallerName), c.Installer);
        EXPECT_EQ(FailureText([&] { (void)UpdateClient(server, {.Timers = &caseTimers}).DownloadVerified(update, cache, nullptr, {}); }),
                  c.Text);
        EXPECT_TRUE(NoInstallerLeft());
        // A longer body never grew the file past the stated size: nothing was kept at all.
    }
}

TEST_F(UpdateClientTest, ASlowButSteadyDownloadHasNoLimit) {
    const auto update = CodeHostUpdate();
    // 20 s per 10 kB: 400 s in all, never 30 s without data.
    ServeAssets(UpdateSource::CodeHost(), {.ChunkBytes = 10'000, .EachReadAfter = 20s});
    EXPECT_NO_THROW((void)Client().DownloadVerified(update, cache, nullptr, {}));
}

TEST_F(UpdateClientTest, AChecksumListLongerThanItsRecordFails) {
    // The record says 64 KiB at most; a server sending more is cut at the stated size.
    http.On(UpdateSource::CodeHost().LatestUri, {.Body = RecordOf(UpdateSource::CodeHost(), Tag, 200'000, 65'536)});
    const auto update = *CodeHostOnly().Check(CurrentVersion, {}, false);
    // 70,000 bytes without a length header, so only counting against the recorded 65,536 can stop
    // it.
    http.On(Asset(UpdateSource::CodeHost(), "SHA256SUMS.txt"), {.GeneratedBytes = 70'000, .OmitLength = true});
    EXPECT_EQ(DownloadText(update), "SHA256SUMS.txt 的下载大小与发行记录不符。");
    // Reading stopped within 64 KiB past the stated size.
    EXPECT_LE(http.MaxBodyOffered(), 65'536 + 65'536);
}

TEST_F(UpdateClientTest, AMirrorDownloadIsRepeatedOnceFromTheCodeHost) {
    http.On(UpdateSource::Mirror().LatestUri, {.Body = RecordOf(UpdateSource::Mirror(), Tag)});
    const auto update = *Client().Check(CurrentVersion, {}, false);
    // The mirror announces a length of 1, failing the size check; the client then repeats the
    // download from the code host fallback.
    ServeAssets(UpdateSource::Mirror(), {.Body = Payload, .DeclaredLength = 1});
    ServeAssets(UpdateSource::CodeHost());
    const auto package = Client().DownloadVerified(update, cache, nullptr, {});
    EXPECT_EQ(package.Sha256, Tovra::Core::Crypto::Sha256(Payload));
    EXPECT_EQ(http.Requests().back(), Asset(UpdateSource::CodeHost(), InstallerName));
}

TEST_F(UpdateClientTest, TheCallersCancellationIsPassedOnAndNotRetried) {
    http.On(UpdateSource::Mirror().LatestUri, {.Body = RecordOf(UpdateSource::Mirror(), Tag)});
    const auto update = *Client().Check(CurrentVersion, {}, false);
    std::stop_source caller;
    // The stop is requested during the first read of the mirror installer.
    ServeAssets(UpdateSource::Mirror(), {.Body = Payload, .OnFirstRead = [&] { caller.request_stop(); }});
    // before leaves out Check's requests, so only the download's own requests are counted.
    const auto before = http.Requests().size();
    EXPECT_EQ(FailureText([&] { (void)Client().DownloadVerified(update, cache, nullptr, caller.get_token()); }), "(cancelled)");
    EXPECT_EQ(http.Requests().size(), before + 2);  // no retry from the code host
    EXPECT_TRUE(NoInstallerLeft());
}
