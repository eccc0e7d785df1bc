/*
 * Builds and runs the diagnostic export. ShowDiagnostics builds the report context on the UI
 * thread and gives RunExport to the exporter as work. The exporter's completion callback only
 * posts HostMessage::Diagnostics, so CompleteDiagnostics runs on the host window's thread.
 * RunExport generates the report under a stop source that is linked to the application token and
 * cut off after the time limit, appends the review note and a masked log tail, and writes the
 * file. OpenDiagnostics and CopyAndOpenFeedback act on the written file through the desktop seam
 * and record each outcome on the exporter.
 */
#include "tray/diagnostics/DiagnosticsController.h"

#include "core/Errors.h"
#include "core/adapters/StopTimer.h"
#include "core/diagnostics/DiagnosticLogMask.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"
#include "core/threading/StopLink.h"
#include "tray/store/TrayLog.h"
#include "tray/text/Presentation.h"

namespace Tovra::Tray {

namespace {

constexpr int kHeartbeatSeconds = 8;
constexpr int kGameHeartbeatSeconds = 30;
constexpr std::string_view kReviewNote = "\r\n# 请先完整检查报告，再自行决定是否复制、发送。Tovra不会上传。\r\n";
constexpr std::string_view kLogTitle = "\r\n# 托盘日志（最多 80 行）\r\n";

}  // namespace

Core::Diagnostics::DiagnosticContext BuildDiagnosticContext(const DiagnosticContextInputs& in) {
    using namespace Core::Diagnostics;
    const auto& s = in.Settings;
    // Absent inputs fall back to defaults: without a gate store the blocked count is 0, without a
    // strip both display-location fields stay empty, and an unset AutoCheckUpdates counts as on.
    DiagnosticSettingsSummary summary{
        .TrayMode = Presentation::TrayModeLabel(s.TrayMode),
        .LowBatteryThreshold = s.LowBatteryThreshold,
        .PollSeconds = s.PollSeconds,
        .GamePollSeconds = s.GamePollSeconds,
        .HeartbeatSeconds = kHeartbeatSeconds,
        .GameHeartbeatSeconds = kGameHeartbeatSeconds,
        .GameSilent = s.GameSilent,
        .CustomGameProcessCount = static_cast<int>(s.GameProcessNames.size()),
        .StartWithWindows = s.StartWithWindows,
        .BlockedReceiverCount = in.Gates ? in.Gates->BlockedCount() : 0,
        .ShowBluetoothDevices = s.ShowBluetoothDevices,
        .ActualDisplayLocation = in.Strip ? in.Strip->Actual : std::nullopt,
        .DisplayLocationReason = in.Strip ? in.Strip->Description : std::nullopt,
        .AutoCheckUpdates = s.AutoCheckUpdates.value_or(true),
    };
    DiagnosticContext context{.DeviceHistories = in.Histories, .ProcessMetrics = in.Metrics,
                              .SettingsSummary = std::move(summary), .Gates = in.Gates};
    if (in.Game) context.GameState = DiagnosticGameSummary{.Active = in.Game->Active(), .Description = in.Game->Describe()};
    return context;
}

DiagnosticsController::DiagnosticsController(DiagnosticExport& exporter, IDiagnosticsDesktop& desktop, IFileSystem& files,
                                             DiagnosticsHooks hooks, std::stop_token appToken,
                                             std::chrono::milliseconds timeLimit)
    : exporter_(exporter), desktop_(desktop), files_(files), hooks_(std::move(hooks)), appToken_(std::move(appToken)),
      timeLimit_(timeLimit) {}

void DiagnosticsController::ShowDiagnostics() {
    // The job holds its own copy of the hooks, path and limit, so the work does not reach into the
    // controller. The context is captured by value after being built here, on the UI thread.
    auto job = std::make_shared<const Job>(Job{hooks_, &files_, exporter_.Path(), timeLimit_});
    auto work = [job, context = hooks_.BuildContext(), token = appToken_] { return RunExport(*job, context, token); };
    auto post = hooks_.Post;
    exporter_.Start(std::move(work), [post] { post(HostMessage::Diagnostics); });
    if (!hooks_.IsPanelOpen()) hooks_.ShowDevicesPage();
    hooks_.RenderPopup();
}

bool DiagnosticsController::GenerateDiagnostics(const Core::Diagnostics::DiagnosticContext& context,
                                                std::stop_token appToken) const {
    return RunExport(Job{hooks_, &files_, exporter_.Path(), timeLimit_}, context, std::move(appToken));
}

bool DiagnosticsController::RunExport(const Job& job, const Core::Diagnostics::DiagnosticContext& context,
                                      std::stop_token appToken) {
    const auto& hooks = job.Hooks;
    // limited stops when the application token stops (through link) or when the timer fires after
    // job.Limit, and both the generator and the file write watch its token. link and timer live
    // until the function returns, which keeps both triggers armed for the whole export.
    std::stop_source limited;
    const auto link = Core::LinkStop(appToken, limited);
    const auto timer = Core::Adapters::StopAfter(limited, job.Limit);
    try {
        // A missing generator becomes an exception, so it takes the same failure path as any other
        // error.
        if (!hooks.GenerateReport) throw std::logic_error("no report generator");
        auto text = hooks.GenerateReport(context, limited.get_token());
        text += kReviewNote;
        auto secrets = hooks.LogSecrets();
        // Names the user gave their devices may stand in log lines; the report shows none of them.
        if (context.DeviceHistories)
            for (const auto& history : *context.DeviceHistories)
                if (Core::Diagnostics::DiagnosticPrivacy::SafeDeviceLabel(history.Device) != history.Device.Name)
                    secrets.push_back(history.Device.Name);
        const auto tail = hooks.LogTail(kLogLines);
        // The log was written over months in free text: it is masked like the report it joins.
        if (!tail.empty()) text += std::string(kLogTitle) + Core::Diagnostics::DiagnosticPrivacy::MaskLogTail(tail, secrets);
        DiagnosticExport::WriteReportFile(*job.Files, job.Path, text, limited.get_token());
        return true;
    } catch (...) {
        // Every failure returns false. It is logged only while the application is not stopping, so
        // a shutdown cancellation stays silent, while a timeout, which stops only limited, is
        // logged.
        if (!appToken.stop_requested()) hooks.Log("诊断信息导出失败", std::current_exception());
        return false;
    }
}

void DiagnosticsController::CompleteDiagnostics() {
    if (!exporter_.Complete()) return;
    // Game mode is read afresh here. The report opens by itself only when nothing else holds the
    // user: the app is not exiting, no game is running, no menu is open, no update is busy, and
    // the status is Exported.
    const bool gameActive = hooks_.RefreshGameMode();
    if (!hooks_.IsExiting() && !gameActive && !hooks_.IsMenuOpen() && !hooks_.IsUpdateBusy() &&
        exporter_.CurrentStatus() == DiagnosticExport::Exported)
        OpenDiagnostics();
    hooks_.RenderPopup();
    hooks_.ScheduleWork();
}

void DiagnosticsController::OpenDiagnostics() {
    try {
        // Opened is recorded only after the editor has started. A DesktopCallError records
        // EditorFailed and is logged, and other exceptions propagate.
        desktop_.StartEditor(exporter_.Path());
        exporter_.Opened();
    } catch (const DesktopCallError&) {
        exporter_.EditorFailed();
        hooks_.Log("打开诊断报告失败", std::current_exception());
    }
}

void DiagnosticsController::CopyAndOpenFeedback() {
    const auto& path = exporter_.Path();
    try {
        const auto size = files_.FileSize(path);
        if (!size) {
            exporter_.FeedbackFailed();
        } else if (*size >= kClipboardLimit) {
            exporter_.FeedbackFailed();
            hooks_.Log("诊断报告体积异常（" + std::to_string(*size) + " 字节），已拒绝复制到剪贴板", nullptr);
        } else {
            const auto text = files_.ReadAll(path, ReadSharing::ReadWriteDelete, kClipboardLimit - 1);
            // The browser opens only after the clipboard took the text.
            if (desktop_.SetClipboardText(text)) {
                desktop_.OpenInBrowser(std::string(kFeedbackPage));
                exporter_.FeedbackOpened();
                hooks_.Log("已复制诊断报告并打开反馈页", nullptr);
            } else {
                exporter_.FeedbackFailed();
                hooks_.Log("复制诊断报告到剪贴板失败", nullptr);
            }
        }
    } catch (const FileError&) {
        exporter_.FeedbackFailed();
        hooks_.Log("复制报告并打开反馈页失败", std::current_exception());
    } catch (const DesktopCallError&) {
        exporter_.FeedbackFailed();
        hooks_.Log("复制报告并打开反馈页失败", std::current_exception());
    }
    // Reached on every path that does not propagate an exception, so the popup shows the new
    // feedback status.
    hooks_.RenderPopup();
}

}  // namespace Tovra::Tray
