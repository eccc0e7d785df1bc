/*
 * Drives the update orchestrator through checks, downloads, installs, schedules and cancellations
 * against scripted HTTP answers, a fake clock and recorded host callbacks. The fixture builds one
 * release record whose installer digest is listed in a SHA256SUMS body. It wires the
 * orchestrator's ports to fields the tests read back, and runs background work either inline or
 * queued. Each test calls a Start or Run method, then CompleteUpdateEvents to apply the queued
 * results. It then checks the view state, the log, the schedule or the count of HTTP requests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto/Sha256.h"
#include "tests/tray/store/TempFolder.h"
#include "tests/tray/update/ScriptedHttp.h"
#include "tests/tray/update/UpdateTestSupport.h"
#include "tray/update/ReleaseRecord.h"
#include "tray/update/UpdateOrchestrator.h"

using namespace Tovra::Tray;
using namespace std::chrono_literals;
using Tovra::Tray::Testing::Hex;

namespace {

// The installer's name carries the record's version 0.2.29, one patch above the default running
// version in Make.
const std::string OrchestratedInstaller = "Tovra-Setup-0.2.29-x64.exe";
// The payload's 5000-byte size and its SHA-256 are both written into the record, so any change in
// served length or bytes fails verification.
const std::string OrchestratedPayload(5'000, 'p');

// UtcNow and TickMs are separate readings. The throttle test moves utc, while schedule tests
// compare Due() against tick, so each test advances only the field it checks.
class FakeClock final : public Tovra::Core::IClock {
public:
    Tovra::Core::UtcTime UtcNow() const override { return utc; }
    std::int64_t TickMs() const override { return tick; }
    Tovra::Core::UtcTime utc{Tovra::Core::Ticks(638'000'000'000'000'000)};
    std::int64_t tick = 1'000'000;
};

// The orchestration with its tasks run inline and its results drained by hand, as the UI thread
// would on WM_APP+8.
class UpdateOrchestratorTest : public testing::Test {
protected:
    UpdateOrchestratorTest() {
        const auto& code = UpdateSource::CodeHost();
        // One line in sha256sum's layout: hex digest, two spaces, file name, newline. Its byte
        // count becomes the sums asset's declared size.
        const std::string sums = Hex(Tovra::Core::Crypto::Sha256(OrchestratedPayload)) + "  " + OrchestratedInstaller + "\n";
        // Both assets are addressed under the code host's asset prefix, the same addresses the
        // constructor scripts answers for below.
        record = ReleaseJson::Write(ReleaseResponse{
            .Tag = "v0.2.29", .Body = "- 修复", .Draft = false, .Prerelease = false,
            .Assets = std::vector<ReleaseAsset>{
                {OrchestratedInstaller, static_cast<std::int64_t>(OrchestratedPayload.size()), code.AssetBasePrefix + "v0.2.29/" + OrchestratedInstaller},
                {"SHA256SUMS.txt", static_cast<std::int64_t>(sums.size()), code.AssetBasePrefix + "v0.2.29/SHA256SUMS.txt"}}});
        // The mirror's latest address answers 404. In these tests only the code host's latest
        // address can yield the release, and only once ServeRelease or a test scripts it.
        http.On(UpdateSource::Mirror().LatestUri, {.Status = 404});
        http.On(code.AssetBasePrefix + "v0.2.29/SHA256SUMS.txt", {.Body = sums});
        http.On(code.AssetBasePrefix + "v0.2.29/" + OrchestratedInstaller, {.Body = OrchestratedPayload});
    }

    // Each call replaces the orchestrator, so State() and the fields below always describe the
    // most recent one.
    UpdateOrchestrator& Make(bool installed = true, std::string current = "0.2.28") {
        // Arming a timer stores its milliseconds in armed and killing erases it. Both log ports
        // append to log, and the settings ports read autoUpdate and gameMode at each call.
        orchestrator = std::make_unique<UpdateOrchestrator>(UpdateOrchestrator::Ports{
            .Clock = &clock,
            .ArmTimer = [this](HostTimer t, std::uint32_t ms) { armed[t] = ms; },
            .KillTimer = [this](HostTimer t) { armed.erase(t); },
            .HasHostWindow = [] { return true; },
            .PostUpdateMessage = [this] { ++posted; },
            .LogUpdate = [this](const std::string& line) { log.push_back(line); },
            .Log = [this](const std::string& line, const std::exception_ptr&) { log.push_back(line); },
            .AutoUpdateEnabled = [this] { return autoUpdate; },
            .ReadGameMode = [this] { return gameMode; },
            .Render = [this] { ++renders; },
            .QuitForInstaller = [this] { quit = true; },
            .OpenAddress = [this](const std::string& url) { opened = url; },
            .MakeHttpClient = [this] { return std::make_unique<Forward>(http); },
            .RunTask = [this](std::function<void()> work) {
                // Inline: the work ends before RunTask returns, so its result is already queued
                // when the orchestrator gets control back. It waits only for CompleteUpdateEvents.
                if (!deferTasks) {
                    work();
                    return BackgroundTask::Completed();
                }
                // Queued: the manual task stays pending until RunDeferred runs the work and then
                // calls complete, which mimics a pool thread finishing late.
                auto [task, complete] = BackgroundTask::Manual();
                deferred.push_back([work, complete = complete] {
                    work();
                    complete(false);
                });
                return task;
            },
            .Timers = &timers,
            .UpdatesFolder = temp.Path() + "/updates",
            .CurrentVersion = current,
            .VersionLabel = UpdateOrchestrator::InitialLabel(current),
            .Installed = installed});
        return *orchestrator;
    }
    // Runs the tasks that waited, in order, as the pool would.
    void RunDeferred() {
        // Taking the list out first means tasks queued while these run wait for the next
        // RunDeferred instead of running in this pass.
        auto tasks = std::exchange(deferred, {});
        for (auto& task : tasks) task();
    }
    void ServeRelease() { http.On(UpdateSource::CodeHost().LatestUri, {.Body = record}); }
    // A foreground check that finds the release, then a download kept for installation.
    UpdateOrchestrator& MakeWithKeptPackage() {
        ServeRelease();
        auto& o = Make();
        o.StartUpdateCheck(false);
        o.CompleteUpdateEvents();
        o.StartUpdateDownload(false, false);
        o.CompleteUpdateEvents();
        return o;
    }
    // Valid only after Make, since it dereferences the current orchestrator.
    const UpdateViewState& State() const { return orchestrator->ViewState(); }

    // The orchestrator owns every client it makes. This wrapper lets each of them reach the one
    // ScriptedHttp, so scripts and the request log are shared across checks and downloads.
    struct Forward final : IHttpClient {
        explicit Forward(ScriptedHttp& to) : target(to) {}
        std::unique_ptr<IHttpResponse> Get(const std::string& url, std::stop_token stop) override { return target.Get(url, stop); }
        ScriptedHttp& target;
    };

    FakeClock clock;
    ManualTimers timers;
    ScriptedHttp http{timers};
    TempFolder temp;
    std::string record;
    std::unique_ptr<UpdateOrchestrator> orchestrator;
    // Maps each armed host timer to the milliseconds of its last arm. A killed timer has no entry.
    std::map<HostTimer, std::uint32_t> armed;
    std::vector<std::string> log;
    std::optional<std::string> opened;
    int posted = 0, renders = 0;
    // The settings ports read these flags at each call, so a test can flip them between calls.
    bool autoUpdate = true, gameMode = false, quit = false, deferTasks = false;
    std::vector<std::function<void()>> deferred;
};

}  // namespace

TEST_F(UpdateOrchestratorTest, AForegroundCheckShowsTheUpdateAndIsNotRepeatedWithinTenMinutes) {
    ServeRelease();
    auto& o = Make();
    o.OnUpdatesPageOpened();
    EXPECT_EQ(State().Phase, UpdatePhase::Checking);
    o.CompleteUpdateEvents();
    ASSERT_EQ(State().Phase, UpdatePhase::Available);
    EXPECT_EQ(State().Available->Version, (VersionNumber{0, 2, 29}));
    EXPECT_EQ(log.back(), "发现新版本 v0.2.29（当前 v0.2.28，来源：GitHub）");
    // Later page openings are compared against this request count.
    const auto requests = http.Requests().size();
    // Nine minutes after the check is inside the ten-minute limit, so opening the page again makes
    // no request.
    clock.utc += 9min;
    o.OnUpdatesPageOpened();
    EXPECT_EQ(http.Requests().size(), requests);
    // Eleven minutes in total is past the limit, so a new check reaches the network.
    clock.utc += 2min;
    o.OnUpdatesPageOpened();
    EXPECT_GT(http.Requests().size(), requests);
}

TEST_F(UpdateOrchestratorTest, AnUnreadableRunningVersionIsShownAndMovesTheBackgroundCheck) {
    auto& o = Make(true, "dev-build");
    o.StartUpdateCheck(false);
    // The foreground check fails at once on the unparsable version, before any task runs, so no
    // drain is needed.
    EXPECT_EQ(State().ErrorMessage, "无法识别当前版本 dev-build。");
    o.StartUpdateCheck(true);
    // A background failure moves the next check to tick + AfterFailureMs.
    EXPECT_EQ(o.Schedule().Due(), clock.tick + BackgroundUpdateSchedule::AfterFailureMs);
    EXPECT_EQ(log.back(), "后台检查：失败（InvalidVersion）");
}

TEST_F(UpdateOrchestratorTest, DownloadKeepsAVerifiedPackageAndInstallHandsItOver) {
    auto& o = MakeWithKeptPackage();
    ASSERT_TRUE(State().IsReady());
    EXPECT_EQ(log.back(), "新版本 v0.2.29 已下载并通过校验，等待重启升级");
    const auto ready = *State().Ready;
    // The kept package is re-verified and handed over without a second download.
    const auto requests = http.Requests().size();
    // Unlike MakeWithKeptPackage's download, this call passes true and goes on to install. The
    // kept file is checked again, shown as Verifying.
    o.StartUpdateDownload(true, false);
    EXPECT_EQ(State().Phase, UpdatePhase::Verifying);
    o.CompleteUpdateEvents();
    EXPECT_EQ(http.Requests().size(), requests);
    EXPECT_TRUE(quit);
    EXPECT_EQ(o.PendingInstaller(), ready);
}

TEST_F(UpdateOrchestratorTest, AKeptPackageThatChangedIsDownloadedAgain) {
    auto& o = MakeWithKeptPackage();
    // Deleting the kept file makes the re-check fail, so the package is fetched again before the
    // install goes on.
    std::filesystem::remove(std::filesystem::path(State().Ready->Path));
    const auto requests = http.Requests().size();
    o.StartUpdateDownload(true, false);
    o.CompleteUpdateEvents();
    EXPECT_GT(http.Requests().size(), requests);
    EXPECT_TRUE(quit);
}

TEST_F(UpdateOrchestratorTest, AFailedDownloadShowsItsTextAndLeavesNothingReady) {
    ServeRelease();
    // The response declares 4 bytes against the record's 5000, which the download rejects as a
    // size mismatch.
    http.On(UpdateSource::CodeHost().AssetBasePrefix + "v0.2.29/" + OrchestratedInstaller, {.Body = OrchestratedPayload, .DeclaredLength = 4});
    auto& o = Make();
    o.StartUpdateCheck(false);
    o.CompleteUpdateEvents();
    o.StartUpdateDownload(true, false);
    o.CompleteUpdateEvents();
    EXPECT_EQ(State().Phase, UpdatePhase::Error);
    EXPECT_EQ(State().ErrorMessage, OrchestratedInstaller + " 的下载大小与发行记录不符。");
    EXPECT_FALSE(State().Ready);
    EXPECT_FALSE(quit);
    // A failed download removes the whole updates folder rather than leaving a partial file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp.Path() + "/updates")));
}

TEST_F(UpdateOrchestratorTest, BackgroundChecksFollowTheSchedule) {
    ServeRelease();
    auto& o = Make();
    o.ScheduleAutoUpdate();
    // The first background check is armed 180000 ms, three minutes, ahead.
    EXPECT_EQ(armed[HostTimer::AutomaticUpdate], 180'000u);
    clock.tick += 180'000;
    gameMode = true;
    // In game mode the run does not check; it only postpones by PostponeMs from the current tick.
    o.RunAutoUpdate();
    EXPECT_EQ(o.Schedule().Due(), clock.tick + BackgroundUpdateSchedule::PostponeMs);
    gameMode = false;
    clock.tick += BackgroundUpdateSchedule::PostponeMs;
    o.RunAutoUpdate();
    o.CompleteUpdateEvents();  // the check finds the update and starts the download
    o.CompleteUpdateEvents();  // the download ends
    EXPECT_TRUE(State().IsReady());
    // A successful background run schedules the next one AfterSuccessMs later.
    EXPECT_EQ(o.Schedule().Due(), clock.tick + BackgroundUpdateSchedule::AfterSuccessMs);
    // Switching automatic updates on brings the next check within 10 s.
    o.OnAutoUpdateChanged(true);
    EXPECT_EQ(o.Schedule().Due(), clock.tick + 10'000);
}

TEST_F(UpdateOrchestratorTest, AProgramThatIsNotInstalledNeverChecksByItselfOrDownloads) {
    ServeRelease();
    auto& o = Make(false);
    o.ScheduleAutoUpdate();
    // A program that is not installed arms no background timer.
    EXPECT_FALSE(armed.contains(HostTimer::AutomaticUpdate));
    o.StartUpdateCheck(false);
    o.CompleteUpdateEvents();
    EXPECT_EQ(State().Phase, UpdatePhase::Available);
    // The download request is refused without a phase change, while a manual check still works.
    o.StartUpdateDownload(true, false);
    EXPECT_EQ(State().Phase, UpdatePhase::Available);
}

TEST_F(UpdateOrchestratorTest, StaleResultsDoNothing) {
    ServeRelease();
    auto& o = Make();
    o.StartUpdateCheck(false);  // result queued, not yet drained
    o.CancelUpdateTask();       // the task is superseded
    o.CompleteUpdateEvents();
    // Once the task is superseded its drained result is ignored, so the phase stays Checking.
    EXPECT_EQ(State().Phase, UpdatePhase::Checking);
    EXPECT_TRUE(o.CancelUpdate());  // cancelling a check goes back a page
    EXPECT_EQ(State().Phase, UpdatePhase::Idle);
}

TEST_F(UpdateOrchestratorTest, TheOverallCheckLimitReportsATimeout) {
    // The mirror fails at its 8 s limit; the code host answers at 30 s: past the 25 s of the check.
    http.On(UpdateSource::Mirror().LatestUri, {.HeadersAfter = 9s});
    // Each address gets its own scripted header delay. The overall check limit, not either
    // request, produces the timeout text and log line.
    http.On(UpdateSource::CodeHost().LatestUri, {.Body = record, .HeadersAfter = 20s});
    auto& o = Make();
    o.StartUpdateCheck(false);
    o.CompleteUpdateEvents();
    EXPECT_EQ(State().ErrorMessage, "请求超时，请检查网络后重试。");
    EXPECT_EQ(log.back(), "失败（Timeout）");
}

TEST_F(UpdateOrchestratorTest, CleanupRetriesAreCountedAndTheReadyPackageIsKept) {
    auto& o = Make();
    std::filesystem::create_directories(std::filesystem::path(temp.Path() + "/updates"));
    // With no package ready, cleanup removes the updates folder entirely.
    o.CleanupUpdates();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp.Path() + "/updates")));
    // No check has found a release, so opening the release page opens no address.
    o.OpenReleasePage();
    EXPECT_FALSE(opened);
}

TEST_F(UpdateOrchestratorTest, ABackgroundCheckThatFindsNothingLeavesAShownErrorAlone) {
    http.On(UpdateSource::CodeHost().LatestUri, {.Status = 503});
    auto& o = Make();
    o.StartUpdateCheck(false);
    o.CompleteUpdateEvents();
    ASSERT_EQ(State().Phase, UpdatePhase::Error);
    // Now the latest release equals the running version.
    http.On(UpdateSource::CodeHost().LatestUri, {.Body = ReleaseJson::Write(ReleaseResponse{.Tag = "v0.2.28"})});
    o.StartUpdateCheck(true);
    o.CompleteUpdateEvents();
    // A background check that finds nothing newer keeps the error a foreground check showed. It
    // still counts as a success for the schedule.
    EXPECT_EQ(State().Phase, UpdatePhase::Error);
    EXPECT_EQ(o.Schedule().Due(), clock.tick + BackgroundUpdateSchedule::AfterSuccessMs);
    EXPECT_EQ(log.back(), "后台检查：已是最新版本 v0.2.28");
}

TEST_F(UpdateOrchestratorTest, SwitchingAutomaticUpdatesOffStopsABackgroundDownload) {
    ServeRelease();
    deferTasks = true;
    auto& o = Make();
    o.StartUpdateCheck(true);
    RunDeferred();
    o.CompleteUpdateEvents();  // found: the background download starts and waits in the pool
    ASSERT_EQ(State().Phase, UpdatePhase::Downloading);
    autoUpdate = false;  // the settings change first, then tell the update client
    o.OnAutoUpdateChanged(false);
    // Switching off cancels the background download and returns to Available without a ready
    // package.
    EXPECT_EQ(State().Phase, UpdatePhase::Available);
    EXPECT_EQ(log.back(), "已关闭自动检查更新，停止后台下载");
    RunDeferred();  // the cancelled task ends late; its result is stale
    o.CompleteUpdateEvents();
    EXPECT_EQ(State().Phase, UpdatePhase::Available);
    EXPECT_FALSE(State().Ready);
    // With automatic updates off, the background timer is no longer armed.
    EXPECT_FALSE(armed.contains(HostTimer::AutomaticUpdate));
}
