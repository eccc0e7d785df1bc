#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/adapters/SafetyGateStore.h"
#include "core/diagnostics/DiagnosticContext.h"
#include "tray/diagnostics/DiagnosticExport.h"
#include "tray/diagnostics/DiagnosticsCommands.h"
#include "tray/diagnostics/DiagnosticsDesktop.h"
#include "tray/records/DiagnosticGameState.h"
#include "tray/records/TraySettings.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray {

// Where battery levels are shown right now and why, as the taskbar strip decides it. Until the
// strip exists nobody reports it, and the report then has no display-location line.
struct StripDisplayState {
    std::optional<std::string> Actual{};
    std::optional<std::string> Description{};
    bool operator==(const StripDisplayState&) const = default;
};

// What the tray knows at the moment of an export, gathered on the UI thread.
struct DiagnosticContextInputs {
    TraySettings Settings{};
    std::vector<Core::Diagnostics::DiagnosticDeviceHistory> Histories{};
    std::shared_ptr<Core::Adapters::SafetyGateStore> Gates{};
    std::optional<StripDisplayState> Strip{};
    std::optional<Core::Diagnostics::DiagnosticProcessMetrics> Metrics{};
    std::optional<DiagnosticGameState> Game{};
};

// The report's context: the settings summary (heartbeats 8 s and 30 s in game mode, the gate's
// blocked count, automatic updates on unless switched off), histories, metrics, gate and game state.
Core::Diagnostics::DiagnosticContext BuildDiagnosticContext(const DiagnosticContextInputs& inputs);

// The application's side of the diagnostic commands. Each hook has a harmless default, so the parts
// of the tray that do not exist yet (the panel, the menu, the update client) report nothing.
struct DiagnosticsHooks {
    // The context, built on the UI thread (after flushing the pending read-failure summary).
    std::function<Core::Diagnostics::DiagnosticContext()> BuildContext = [] { return Core::Diagnostics::DiagnosticContext{}; };
    // The report of this machine; runs on the export task. Throws on failure or cancellation.
    std::function<std::string(const Core::Diagnostics::DiagnosticContext&, std::stop_token)> GenerateReport;
    // The tray log's last lines (CR LF joined) and the words to mask in them (user and computer
    // names, device names); both read on the export task.
    std::function<std::string(int lines)> LogTail = [](int) { return std::string(); };
    std::function<std::vector<std::string>()> LogSecrets = [] { return std::vector<std::string>(); };
    // Posts the export's completion to the host window; any thread.
    ITrayHost::MessagePoster Post = [](HostMessage) { return false; };
    TrayLogSink Log = [](const std::string&, const std::exception_ptr&) {};
    std::function<bool()> IsExiting = [] { return false; };
    std::function<bool()> IsMenuOpen = [] { return false; };
    std::function<bool()> IsPanelOpen = [] { return false; };
    // The update client's busy state; false until it exists.
    std::function<bool()> IsUpdateBusy = [] { return false; };
    // Reads game mode afresh; true when a game runs.
    std::function<bool()> RefreshGameMode = [] { return false; };
    std::function<void()> ShowDevicesPage = [] {};
    std::function<void()> RenderPopup = [] {};
    std::function<void()> ScheduleWork = [] {};
};

// The export with its orchestration: generate on the pool within the time limit, append the review
// note and the masked log tail, write diagnostics.txt, and on completion open it unless that would
// disturb the user. UI thread only, except the generation itself.
class DiagnosticsController final : public IDiagnosticsCommands {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30'000};
    static constexpr int kLogLines = 80;
    static constexpr std::uint64_t kClipboardLimit = 0x800001;  // this size or more is never copied
    // The new-issue form of the project's repository (the one the update client reads releases
    // from) with the device-report template chosen.
    static constexpr std::string_view kFeedbackPage =
        "https://github.com/pellovard/tovra-battery/issues/new?template=device-report.yml";

    DiagnosticsController(DiagnosticExport& exporter, IDiagnosticsDesktop& desktop, IFileSystem& files,
                          DiagnosticsHooks hooks, std::stop_token appToken,
                          std::chrono::milliseconds timeLimit = kTimeLimit);

    void ShowDiagnostics() override;
    void OpenDiagnostics() override;
    void CopyAndOpenFeedback() override;
    std::optional<std::string_view> StatusLabel() const override { return exporter_.CurrentLabel(); }
    bool PreviewPending() const override { return exporter_.PreviewPending(); }

    // The host message WM_APP+5.
    void CompleteDiagnostics();

    // The export task's body: true when the report was written. Never throws.
    bool GenerateDiagnostics(const Core::Diagnostics::DiagnosticContext& context, std::stop_token appToken) const;

private:
    // What the export task uses, copied: the task may outlive the controller at shut-down.
    struct Job {
        DiagnosticsHooks Hooks;
        IFileSystem* Files;
        std::string Path;
        std::chrono::milliseconds Limit;
    };
    static bool RunExport(const Job& job, const Core::Diagnostics::DiagnosticContext& context, std::stop_token appToken);

    DiagnosticExport& exporter_;
    IDiagnosticsDesktop& desktop_;
    IFileSystem& files_;
    DiagnosticsHooks hooks_;
    std::stop_token appToken_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace Tovra::Tray
