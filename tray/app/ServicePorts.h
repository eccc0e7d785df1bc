/*
 * Adapts the update orchestrator and the diagnostics controller and exporter to the tray's update
 * and diagnostics ports, so callers of those ports never touch the concrete classes. Each adapter
 * holds only references, so the wrapped objects must outlive it. Most calls pass straight through
 * to a member of the same or a similar name. The panel view is built from the orchestrator's view
 * state through UpdatePanelFeed, and Stop is two orchestrator calls.
 */
#pragma once
#include "tray/app/WindowPorts.h"
#include "tray/diagnostics/DiagnosticExport.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/update/UpdateOrchestrator.h"
#include "tray/panel/UpdatePanelFeed.h"

// The update client and the diagnostic export as the window orchestration and the host's messages
// reach them.
namespace Tovra::Tray {

class OrchestratorUpdates final : public ITrayUpdates {
public:
    explicit OrchestratorUpdates(UpdateOrchestrator& updates) : updates_(updates) {}
    const UpdateViewState& ViewState() const override { return updates_.ViewState(); }
    void StartUpdateCheck(bool background) override { updates_.StartUpdateCheck(background); }
    void StartUpdateDownload(bool install, bool background) override { updates_.StartUpdateDownload(install, background); }
    bool CancelUpdate() override { return updates_.CancelUpdate(); }
    void OpenReleasePage() override { updates_.OpenReleasePage(); }
    // The panel view is derived from the current view state on each call and returned by value;
    // nothing is cached here.
    PanelUpdateView PanelView() const override { return UpdatePanelFeed::From(updates_.ViewState()); }
    void OnUpdatesPageOpened() override { updates_.OnUpdatesPageOpened(); }
    void CleanupUpdates() override { updates_.CleanupUpdates(); }
    void RunAutoUpdate() override { updates_.RunAutoUpdate(); }
    void ScheduleAutoUpdate() override { updates_.ScheduleAutoUpdate(); }
    void CompleteUpdateEvents() override { updates_.CompleteUpdateEvents(); }
    void OnAutoUpdateChanged(bool enabled) override { updates_.OnAutoUpdateChanged(enabled); }
    // Stop marks the orchestrator as exiting first, then asks it to cancel the work in flight.
    void Stop() override {
        updates_.SetExiting();
        updates_.RequestCancel();
    }
    BackgroundTask Task() const override { return updates_.UpdateTask(); }

private:
    UpdateOrchestrator& updates_;
};

class ExportDiagnostics final : public ITrayDiagnostics {
public:
    // Preview and status come from the exporter, the commands from the controller. Both are held
    // by reference and must outlive this adapter.
    ExportDiagnostics(DiagnosticsController& controller, const DiagnosticExport& exporter)
        : controller_(controller), exporter_(exporter) {}
    void ShowDiagnostics() override { controller_.ShowDiagnostics(); }
    void OpenDiagnostics() override { controller_.OpenDiagnostics(); }
    void CopyAndOpenFeedback() override { controller_.CopyAndOpenFeedback(); }
    std::optional<std::string_view> StatusLabel() const override { return controller_.StatusLabel(); }
    bool PreviewPending() const override { return exporter_.PreviewPending(); }
    int Status() const override { return exporter_.CurrentStatus(); }
    void CompleteDiagnostics() override { controller_.CompleteDiagnostics(); }
    BackgroundTask ExportTask() const override { return exporter_.Task(); }

private:
    DiagnosticsController& controller_;
    const DiagnosticExport& exporter_;
};

}  // namespace Tovra::Tray
