/*
 * Drives DiagnosticsController, DiagnosticExport and BuildDiagnosticContext through in-memory
 * fakes, covering the export that writes the report, its note and the masked log tail, whether the
 * report is opened, the copy-and-open-feedback path, and the status labels. The Fixture owns a
 * fake file system, a fake desktop and the exporter, and supplies the controller's hooks as
 * lambdas over its own fields, so each test steers the controller by setting flags before the
 * call. An export runs on a pool and posts a completion message. Tests must therefore wait for
 * both the task and the post, then call CompleteDiagnostics, before reading results or letting the
 * fixture go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Errors.h"
#include "core/adapters/StopAwareDelay.h"
#include "tests/support/Blocker.h"
#include "tests/tray/store/FakeFileSystem.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/update/AvailableUpdate.h"

namespace Tovra::Tray {
namespace {

using namespace std::chrono_literals;
using Core::Diagnostics::DiagnosticContext;
using Testing::FakeFileSystem;

const std::string kFolder = JoinPath("data", "");
// The report path every exporter in these tests writes to, inside the "data" folder the fixture
// creates.
const std::string kPath = JoinPath("data", "diagnostics.txt");

// Records each desktop call it receives; the three flags make the matching call throw or refuse
// instead, so the failure statuses can be reached.
class FakeDesktop final : public IDiagnosticsDesktop {
public:
    std::vector<std::string> Editors, Clipboard, Pages;
    bool EditorFails = false, ClipboardRefuses = false, BrowserFails = false;

    void StartEditor(const std::string& file) override {
        if (EditorFails) throw DesktopCallError("CreateProcessW", 2);
        Editors.push_back(file);
    }
    bool SetClipboardText(const std::string& text) override {
        if (ClipboardRefuses) return false;
        Clipboard.push_back(text);
        return true;
    }
    void OpenInBrowser(const std::string& url) override {
        if (BrowserFails) throw DesktopCallError("ShellExecuteW", 5);
        Pages.push_back(url);
    }
};

// Moves fail with a sharing violation the first n times, as when an editor holds the old report.
class BusyTarget final : public IFileSystem {
public:
    explicit BusyTarget(FakeFileSystem& inner) : inner_(inner) {}
    int MoveFailures = 0;
    int Moves = 0;
    bool FileExists(const std::string& p) override { return inner_.FileExists(p); }
    std::optional<std::uint64_t> FileSize(const std::string& p) override { return inner_.FileSize(p); }
    std::string ReadAll(const std::string& p, ReadSharing s, std::uint64_t m) override { return inner_.ReadAll(p, s, m); }
    void WriteFlushed(const std::string& p, std::string_view b) override { inner_.WriteFlushed(p, b); }
    void Append(const std::string& p, std::string_view b) override { inner_.Append(p, b); }
    void Rename(const std::string& f, const std::string& t) override { inner_.Rename(f, t); }
    void Replace(const std::string& t, const std::string& r) override { inner_.Replace(t, r); }
    // Every attempt is counted, failed ones included, so a test can check how many times the
    // exporter tried.
    void Move(const std::string& f, const std::string& t, bool r) override {
        ++Moves;
        if (MoveFailures > 0) {
            --MoveFailures;
            throw FileError(FileErrorKind::Io, "in use", 32);
        }
        inner_.Move(f, t, r);
    }
    void Copy(const std::string& f, const std::string& t, bool r) override { inner_.Copy(f, t, r); }
    void Delete(const std::string& p) override { inner_.Delete(p); }
    void CreateDirectories(const std::string& p) override { inner_.CreateDirectories(p); }
    std::vector<std::string> ListFiles(const std::string& f, std::string_view p, std::string_view s) override {
        return inner_.ListFiles(f, p, s);
    }

private:
    FakeFileSystem& inner_;
};

// Test state shared by one controller; the hooks read and write these fields, so tests change
// behaviour by setting them before calling the controller.
struct Fixture {
    FakeFileSystem files;
    FakeDesktop desktop;
    DiagnosticExport exporter{kPath, files};
    std::stop_source app;
    std::vector<std::string> log;
    std::atomic<int> posts{0};
    bool gameActive = false, menuOpen = false, updateBusy = false, panelOpen = false;
    int pagesShown = 0, renders = 0;
    std::string report = "Tovra / Tovra Battery 诊断报告 v1\r\n";
    // Holds a secret listed by LogSecrets and a user-folder path; the export test expects both
    // replaced by the mask text.
    std::string tail = "10:00 用户 alice 打开 C:\\Users\\alice\\x";
    // Runs inside report generation with the export's stop token, letting a test block or delay
    // generation; by default it returns at once.
    std::function<void(std::stop_token)> duringReport = [](std::stop_token) {};

    Fixture() { files.Folders.insert("data"); }

    DiagnosticsHooks Hooks() {
        DiagnosticsHooks hooks;
        hooks.GenerateReport = [this](const DiagnosticContext&, std::stop_token stop) {
            duringReport(stop);
            return report;
        };
        hooks.LogTail = [this](int lines) {
            // Fails the test if the controller asks for any tail length other than 80 lines.
            EXPECT_EQ(lines, 80);
            return tail;
        };
        hooks.LogSecrets = [] { return std::vector<std::string>{"alice"}; };
        // Counts completion messages so AwaitExport can tell a new post from an old one.
        hooks.Post = [this](HostMessage m) {
            EXPECT_EQ(m, HostMessage::Diagnostics);
            ++posts;
            return true;
        };
        hooks.Log = [this](const std::string& line, const std::exception_ptr&) { log.push_back(line); };
        hooks.IsMenuOpen = [this] { return menuOpen; };
        hooks.IsUpdateBusy = [this] { return updateBusy; };
        hooks.IsPanelOpen = [this] { return panelOpen; };
        hooks.RefreshGameMode = [this] { return gameActive; };
        hooks.ShowDevicesPage = [this] { ++pagesShown; };
        hooks.RenderPopup = [this] { ++renders; };
        return hooks;
    }

    // Uses the fixture's fake file system unless a test passes another, such as BusyTarget, and
    // takes a shorter time limit for the timeout test.
    std::unique_ptr<DiagnosticsController> Controller(IFileSystem* fs = nullptr,
                                                      std::chrono::milliseconds limit = DiagnosticsController::kTimeLimit) {
        return std::make_unique<DiagnosticsController>(exporter, desktop, fs ? *fs : files, Hooks(), app.get_token(),
                                                       limit);
    }

    // Waits for the running export and handles its completion message.
    void Finish(DiagnosticsController& controller) {
        AwaitExport();
        controller.CompleteDiagnostics();
    }
    // The completion message is posted from the pool after the export's task has completed: a test
    // that ended at the task alone would let the post reach a fixture that is gone.
    void AwaitExport() {
        ASSERT_TRUE(exporter.Task().WaitFor(10s));
        // Polls up to about 10 seconds (10000 × 1 ms) until the post count rises above the last
        // one already waited for.
        for (int i = 0; i < 10000 && posts.load() == awaited; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_GT(posts.load(), awaited) << "no completion message";
        // Remembering the count makes the next call wait for a newer message rather than return on
        // this one.
        awaited = posts.load();
    }
    int awaited = 0;  // completion messages already waited for

    bool HasTemporaryFile() const {
        for (const auto& [name, _] : files.Files)
            if (name.ends_with(".tmp")) return true;
        return false;
    }
};

// Statuses 1 to 6 each have a label; 0 and 7 show that values outside that range give none.
TEST(DiagnosticExport, LabelsEveryStatus) {
    EXPECT_EQ(DiagnosticExport::Label(0), std::nullopt);
    EXPECT_EQ(DiagnosticExport::Label(1), "正在导出诊断…");
    EXPECT_EQ(DiagnosticExport::Label(2), "诊断已导出");
    EXPECT_EQ(DiagnosticExport::Label(3), "诊断导出失败");
    EXPECT_EQ(DiagnosticExport::Label(4), "报告已保存，打开失败");
    EXPECT_EQ(DiagnosticExport::Label(5), "已复制报告，请在浏览器粘贴");
    EXPECT_EQ(DiagnosticExport::Label(6), "复制或打开反馈页失败");
    EXPECT_EQ(DiagnosticExport::Label(7), std::nullopt);
}

// The saved file is the generated report, then the note, then a log section headed with the
// 80-line limit whose secret and path have been masked.
TEST(DiagnosticsController, ExportsTheReportWithItsNoteAndMaskedLogThenOpensIt) {
    Fixture f;
    auto controller = f.Controller();
    controller->ShowDiagnostics();
    EXPECT_EQ(controller->StatusLabel(), "正在导出诊断…");
    EXPECT_EQ(f.pagesShown, 1);
    f.Finish(*controller);

    ASSERT_TRUE(f.files.Files.contains(kPath));
    EXPECT_EQ(f.files.Files[kPath], f.report +
                                        "\r\n# 请先完整检查报告，再自行决定是否复制、发送。Tovra不会上传。\r\n"
                                        "\r\n# 托盘日志（最多 80 行）\r\n10:00 用户 [已遮蔽] 打开 [已遮蔽]");
    EXPECT_FALSE(f.HasTemporaryFile());
    EXPECT_EQ(f.posts.load(), 1);
    EXPECT_EQ(f.desktop.Editors, std::vector<std::string>{kPath});
    EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::Exported);
    EXPECT_FALSE(controller->PreviewPending());
}

TEST(DiagnosticsController, AnEmptyLogAddsNoLogSection) {
    Fixture f;
    f.tail.clear();
    auto controller = f.Controller();
    controller->ShowDiagnostics();
    f.Finish(*controller);
    EXPECT_EQ(f.files.Files[kPath], f.report + "\r\n# 请先完整检查报告，再自行决定是否复制、发送。Tovra不会上传。\r\n");
}

// A game, an open menu or a busy update client: the report is saved and waits to be opened.
TEST(DiagnosticsController, DoesNotOpenTheReportWhenThatWouldDisturb) {
    // Each pass sets exactly one disturbing condition, so each one alone must keep the editor
    // closed while the export still succeeds.
    for (int reason = 0; reason < 3; ++reason) {
        SCOPED_TRACE(reason);
        Fixture f;
        f.gameActive = reason == 0;
        f.menuOpen = reason == 1;
        f.updateBusy = reason == 2;
        auto controller = f.Controller();
        controller->ShowDiagnostics();
        f.Finish(*controller);
        EXPECT_TRUE(f.desktop.Editors.empty());
        EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::Exported);
        EXPECT_TRUE(controller->PreviewPending());
    }
}

// The blocker holds generation open so the second command arrives while the first export is still
// running.
TEST(DiagnosticsController, ASecondCommandWhileExportingStartsNothing) {
    Fixture f;
    Tovra::Testing::Blocker door;
    f.duringReport = [&](std::stop_token) { door.Wait(); };
    f.panelOpen = true;
    auto controller = f.Controller();
    controller->ShowDiagnostics();
    controller->ShowDiagnostics();
    // Each command renders the popup even though only one export starts.
    EXPECT_EQ(f.renders, 2);
    EXPECT_EQ(f.pagesShown, 0);  // the panel was open already
    door.Open();
    f.Finish(*controller);
    // Gives a second, unwanted completion post time to arrive before checking that exactly one was
    // sent.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.posts.load(), 1);
    EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::Exported);
}

// The generation outruns the time limit: the export fails, the old report stays, no temporary file.
TEST(DiagnosticsController, AnExportOverItsTimeLimitFailsAndKeepsTheOldReport) {
    Fixture f;
    f.files.Files[kPath] = "old";
    // The delay only ends early when stop is requested, so with a 50 ms limit the controller's own
    // timeout has to cancel generation.
    f.duringReport = [](std::stop_token stop) { Core::Adapters::StopAwareDelay(60s, stop); };
    auto controller = f.Controller(nullptr, 50ms);
    controller->ShowDiagnostics();
    f.Finish(*controller);
    EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::ExportFailed);
    EXPECT_EQ(controller->StatusLabel(), "诊断导出失败");
    EXPECT_EQ(f.files.Files[kPath], "old");
    EXPECT_FALSE(f.HasTemporaryFile());
    // Exactly one log line: the timeout is reported once.
    EXPECT_EQ(f.log, std::vector<std::string>{"诊断信息导出失败"});
    EXPECT_TRUE(f.desktop.Editors.empty());
}

// A stop from the application token ends the export as a cancellation, which leaves the log empty,
// unlike the timeout case; a completion message is still posted.
TEST(DiagnosticsController, ShutDownCancelsWithoutLogging) {
    Fixture f;
    f.duringReport = [](std::stop_token stop) { Core::Adapters::StopAwareDelay(60s, stop); };
    auto controller = f.Controller();
    controller->ShowDiagnostics();
    f.app.request_stop();
    f.AwaitExport();
    EXPECT_TRUE(f.log.empty());
}

TEST(DiagnosticExport, RetriesAMoveRefusedByAReaderTwice) {
    // With 2 failures the third move succeeds; with 3 every attempt fails and Write throws. In
    // both cases Moves is 3, so Write tries at most three times.
    for (const int failures : {2, 3}) {
        SCOPED_TRACE(failures);
        FakeFileSystem inner;
        inner.Folders.insert("data");
        inner.Files[kPath] = "old";
        BusyTarget files(inner);
        files.MoveFailures = failures;
        const DiagnosticExport exporter(kPath, files);
        if (failures == 2) {
            exporter.Write("new", {});
            EXPECT_EQ(inner.Files[kPath], "new");
        } else {
            EXPECT_THROW(exporter.Write("new", {}), FileError);
            EXPECT_EQ(inner.Files[kPath], "old");
        }
        EXPECT_EQ(files.Moves, 3);
        EXPECT_EQ(inner.Files.size(), 1u);  // no temporary file left
    }
}

// A failing editor sets OpenFailed and logs once; after FeedbackOpened, a successful open brings
// the status back to Exported.
TEST(DiagnosticsController, OpeningTheReport) {
    Fixture f;
    auto controller = f.Controller();
    f.desktop.EditorFails = true;
    controller->OpenDiagnostics();
    EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::OpenFailed);
    EXPECT_EQ(f.log, std::vector<std::string>{"打开诊断报告失败"});
    f.desktop.EditorFails = false;
    f.exporter.FeedbackOpened();
    controller->OpenDiagnostics();
    EXPECT_EQ(f.exporter.CurrentStatus(), DiagnosticExport::Exported);
}

TEST(DiagnosticsController, CopiesTheReportAndOpensTheFeedbackPage) {
    struct Case {
        const char* Name;
        std::optional<std::string> File;
        bool ClipboardRefuses, BrowserFails;
        int Status;
        std::vector<std::string> Log;
    };
    // 0x800001 is 8388609 bytes, one byte over 0x800000 (8388608), which is still copied, so the
    // size limit includes 8388608. A missing file fails with status 6 and logs nothing.
    const Case cases[] = {
        {"Missing", std::nullopt, false, false, 6, {}},
        {"TooLarge", std::string(0x800001, 'x'), false, false, 6,
         {"诊断报告体积异常（8388609 字节），已拒绝复制到剪贴板"}},
        {"JustSmallEnough", std::string(0x800000, 'x'), false, false, 5, {"已复制诊断报告并打开反馈页"}},
        {"ClipboardRefuses", std::string("report"), true, false, 6, {"复制诊断报告到剪贴板失败"}},
        {"BrowserFails", std::string("report"), false, true, 6, {"复制报告并打开反馈页失败"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        if (c.File) f.files.Files[kPath] = *c.File;
        f.desktop.ClipboardRefuses = c.ClipboardRefuses;
        f.desktop.BrowserFails = c.BrowserFails;
        auto controller = f.Controller();
        controller->CopyAndOpenFeedback();
        EXPECT_EQ(f.exporter.CurrentStatus(), c.Status);
        EXPECT_EQ(f.log, c.Log);
        // Every case, success or failure, renders the popup exactly once.
        EXPECT_EQ(f.renders, 1);
        if (c.Status == 5) {
            EXPECT_EQ(f.desktop.Clipboard, std::vector<std::string>{*c.File});
            EXPECT_EQ(f.desktop.Pages,
                      std::vector<std::string>{std::string(DiagnosticsController::kFeedbackPage)});
        }
    }
}

// The feedback form belongs to the repository whose releases the update client installs.
TEST(DiagnosticsFeedback, ThePageIsTheDeviceReportFormOfTheReleasesRepository) {
    // The page is assembled from the update host constants plus the device-report issue template,
    // so it follows whichever repository the update client uses.
    const std::string page(DiagnosticsController::kFeedbackPage);
    EXPECT_EQ(page, "https://" + std::string(UpdateHosts::CodeHost) + "/" + std::string(UpdateHosts::Repository) +
                        "/issues/new?template=device-report.yml");
}

// The settings give only a threshold and two game names; the heartbeat values and update flag come
// from defaults, and the blocked receiver count comes from the one-entry gate snapshot.
TEST(DiagnosticsContextBuilder, SummarisesTheSettingsAndState) {
    DiagnosticContextInputs in;
    in.Settings.LowBatteryThreshold = 25;
    in.Settings.GameProcessNames = {"game1", "game2"};
    in.Gates = std::make_shared<Core::Adapters::SafetyGateStore>(
        Core::Adapters::SafetyGateSnapshot{{"046D:C547:FF00:0002:20:20:0", "回复异常"}});
    in.Game = DiagnosticGameState{.NotificationState = 3, .Reason = GameDetectionReason::ProcessName};
    const auto context = BuildDiagnosticContext(in);
    ASSERT_TRUE(context.SettingsSummary);
    const auto& s = *context.SettingsSummary;
    EXPECT_EQ(s.LowBatteryThreshold, 25);
    EXPECT_EQ(s.HeartbeatSeconds, 8);
    EXPECT_EQ(s.GameHeartbeatSeconds, 30);
    EXPECT_EQ(s.CustomGameProcessCount, 2);
    EXPECT_EQ(s.BlockedReceiverCount, 1);
    EXPECT_TRUE(s.AutoCheckUpdates);  // absent counts as on
    EXPECT_EQ(s.ActualDisplayLocation, std::nullopt);  // nobody reports the strip yet
    ASSERT_TRUE(context.GameState);
    EXPECT_TRUE(context.GameState->Active);
    EXPECT_EQ(context.GameState->Description, "通知状态=3，依据=进程名");
    // The context holds the same gate store pointer as the input rather than a copy of its
    // snapshot.
    EXPECT_EQ(context.Gates, in.Gates);
}

}  // namespace
}  // namespace Tovra::Tray
