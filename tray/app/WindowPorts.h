#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/Time.h"
#include "tray/base/BackgroundTask.h"
#include "tray/diagnostics/DiagnosticsCommands.h"
#include "tray/drawing/Geometry.h"
#include "tray/model/DeviceStatus.h"
#include "tray/model/RuntimeEstimator.h"
#include "tray/panel/PanelFeeds.h"
#include "tray/panel/PopupTarget.h"
#include "tray/panel/TrayMenu.h"
#include "tray/base/HostProtocol.h"
#include "tray/shell/TrayInteraction.h"
#include "tray/records/TraySettings.h"
#include "tray/strip/TaskbarStripDisplay.h"
#include "tray/text/HoverCardContent.h"
#include "tray/update/UpdateOrchestrator.h"
#include "tray/update/UpdateViewState.h"

// The windows and desktop services the application's window orchestration drives. The product
// implements them over Win32 windows; host tests implement them over scenes drawn on the
// recording composition. Window handles cross these seams as plain numbers. UI thread only.
namespace Tovra::Tray {

class TrayModel;

// What one render of the panel is given.
struct PanelRenderInputs {
    Core::DateTimeOffset Now{};
    bool Refreshing = false;  // a poll is running
    std::optional<std::string> SettingsError{};
    int DiagnosticsStatus = 0;
    bool DiagnosticsPreviewPending = false;
    PanelUpdateView Update = PanelUpdateView::Idle();
    std::optional<std::string> DisplayLocationFallbackReason{};
    bool Force = false;  // rebuild the graphics (theme change, lost device)
    bool TaskbarPrefersDark = true;
};

// What a finished rename box gives back: the alias to apply when committed.
struct PanelEditResult {
    bool Committed = false;
    std::optional<std::string> DeviceId{};
    std::optional<std::string> Text{};
    bool operator==(const PanelEditResult&) const = default;
};

// The pop-up panel's window object. Pointer positions come as the window message's packed
// client coordinates (physical pixels).
class IPanelWindow {
public:
    virtual ~IPanelWindow() = default;
    virtual void Render(const PanelRenderInputs& inputs) = 0;
    virtual void Show() = 0;
    virtual bool TryReclaimFocus() = 0;
    virtual void ReclaimHandled() = 0;
    // True: a close motion runs and the window is destroyed after it; false: destroy it now.
    virtual bool BeginClose() = 0;
    virtual void Dispose() noexcept = 0;

    virtual void Navigate(int page) = 0;
    virtual void SetAnchor(const Bounds& anchor) = 0;
    virtual void ToggleOffline() = 0;
    virtual void ToggleSetting(int row) = 0;
    virtual void SelectSetting(const PopupTarget& target, const std::function<void(const TraySettings&)>& apply) = 0;
    // One turn of the refresh button.
    virtual void Spin() = 0;
    virtual void StartEdit(const PopupTarget& target) = 0;
    virtual PanelEditResult FinishEdit(bool commit, bool returnFocus) = 0;
    virtual bool HasRenameBox() const = 0;
    // The window is the open rename box's own.
    virtual bool IsRenameBox(std::uintptr_t window) const = 0;
    // The rename box's colours for its device context; the brush it paints with.
    virtual std::intptr_t PaintEditColors(std::uintptr_t deviceContext) = 0;

    virtual void Animate() = 0;
    virtual bool UpdateCursor() = 0;
    virtual void PointerMove(std::int64_t point) = 0;
    virtual void PointerLeave() = 0;
    virtual void CaptureChanged() = 0;
    virtual PopupTarget PointerButton(std::int64_t point, bool down) = 0;
    virtual PopupTarget Key(int virtualKey) = 0;
    virtual void Wheel(int delta) = 0;

    virtual std::uintptr_t Handle() const = 0;
    virtual bool IsNotice() const = 0;
    virtual int Page() const = 0;
    virtual const std::optional<std::string>& ReminderKey() const = 0;
    virtual bool Closing() const = 0;
    // Not closing, no page change or settings-list motion running and no rename box open: the
    // panel may be moved and drawn afresh.
    virtual bool Settled() const = 0;
    virtual bool UpdatesOpenedFromSettings() const = 0;
};

// What a new panel window is made with.
struct PanelSetup {
    TrayModel* Model = nullptr;
    Bounds Anchor{};
    int Page = 0;
    std::optional<std::string> ReminderKey{};
    bool Interactive = true;  // false: a notice, shown without activation
};

class IHoverCardWindow {
public:
    virtual ~IHoverCardWindow() = default;
    virtual void Show(const HoverCardContent& content, const Bounds& anchor) = 0;
    virtual void Update(const HoverCardContent& content, const Bounds& anchor, bool force) = 0;
    // True while a fade-out runs; false: hide it at once.
    virtual bool BeginClose() = 0;
    virtual void Hide() = 0;
    virtual void Dispose() noexcept = 0;
};

class IMenuWindow {
public:
    virtual ~IMenuWindow() = default;
    virtual void Show(const Bounds& anchor) = 0;
    virtual void Render(bool force) = 0;
    virtual void SetAnchor(const Bounds& anchor) = 0;
    virtual bool TryReclaimFocus() = 0;
    virtual void ReclaimHandled() = 0;
    virtual bool BeginClose() = 0;
    virtual bool UpdateCursor() = 0;
    virtual void PointerMove(std::int64_t point) = 0;
    virtual void PointerLeave() = 0;
    virtual void CaptureChanged() = 0;
    virtual TrayMenuCommand PointerButton(std::int64_t point, bool down) = 0;
    // (command, close).
    virtual std::pair<TrayMenuCommand, bool> Key(int virtualKey) = 0;
    virtual void Dispose() noexcept = 0;
    virtual std::uintptr_t Handle() const = 0;
    virtual bool Closing() const = 0;
};

class IBannerWindow {
public:
    virtual ~IBannerWindow() = default;
    virtual void Show(const DeviceStatus& device, const RuntimeEstimate& runtime, int otherCount,
                      std::uintptr_t gameWindow) = 0;
    virtual void Dispose() noexcept = 0;
};

// Creates the windows (each hidden, on its own class and style).
class ITrayWindowFactory {
public:
    virtual ~ITrayWindowFactory() = default;
    virtual std::unique_ptr<IPanelWindow> MakePanel(const PanelSetup& setup) = 0;
    virtual std::unique_ptr<IHoverCardWindow> MakeHoverCard() = 0;
    virtual std::unique_ptr<IMenuWindow> MakeMenu() = 0;
    virtual std::unique_ptr<IBannerWindow> MakeBanner() = 0;
};

// The host window's one-shot timers.
class IHostTimers {
public:
    virtual ~IHostTimers() = default;
    virtual void ArmTimer(HostTimer timer, std::uint32_t milliseconds) = 0;
    virtual void KillTimer(HostTimer timer) = 0;
};

// The notification-area icons.
class ITrayIconsPort {
public:
    virtual ~ITrayIconsPort() = default;
    virtual std::optional<std::string> KeyForId(std::uint32_t iconId) const = 0;
    // The icon's rectangle; without the icon (or without an id) that of the icon the user used
    // last, else of the first icon that has one; none when no icon has one.
    virtual std::optional<Bounds> TryGetRect(std::optional<std::uint32_t> preferredId) const = 0;
    virtual bool AnyRegistered() const = 0;
    virtual bool ContainsCursor(TrayPoint cursor) const = 0;
    virtual void MarkUsed(std::uint32_t iconId) = 0;
    // The icons are wanted: one per tray device of the model (or the one combined icon), drawn for
    // the taskbar's brightness; a failure arms the retry timer.
    virtual void Sync(bool darkTaskbar) = 0;
    // The icons are not wanted (the strip shows the batteries): every icon goes, no retry runs.
    virtual void Clear() = 0;
    // The shell restarted: every icon is added again.
    virtual void Recover() = 0;
    virtual void StopIconRetry() = 0;
    // The icon-retry timer fired: its flag is cleared.
    virtual void IconRetryExpired() = 0;
};

// The battery strip in the taskbar, as the orchestration reaches it.
class IStripPort {
public:
    virtual ~IStripPort() = default;
    // The strip window's rectangle while it exists and is shown.
    virtual std::optional<Bounds> ShownRect() const = 0;
    virtual bool Contains(TrayPoint cursor) const = 0;
    virtual bool PanelOnStrip() const = 0;
    virtual void SetPanelOnStrip(bool value) = 0;
    virtual std::optional<std::string> DisplayLocationFallbackReason() const = 0;
    virtual bool DarkTaskbar() const = 0;
    // Places and draws the strip for the model, the settings and whether a game or a full-screen
    // window stands in front of it; the icons follow from IconState afterwards.
    virtual void RefreshStrip(const TraySettings& settings, bool gameMode, bool covered) = 0;
    virtual StripIconState IconState() const = 0;
    virtual void RefreshTaskbarTheme(bool force) = 0;
    virtual void RefreshStripGeometry(bool forced, bool fromRetry) = 0;
    virtual void NotifyStripBackdropTransition() = 0;
    virtual bool ShouldRefreshStripOnForeground() = 0;
    virtual bool StripGeometryPending() const = 0;
    virtual void RecoverStrip() = 0;
    // Resume or session: the last-rendered state and the sampled and theme-transition flags.
    virtual void ResetRendered() = 0;
    // Display or DPI change: the sampled and theme-transition flags.
    virtual void ClearSampledFlags() = 0;
    virtual void HandleStripRetryTimer() = 0;
    virtual void HandleStripBackdropTimer() = 0;
    virtual void CompleteStripGeometry() = 0;
    virtual void HandleStripAppBar(std::uint32_t code) = 0;
    // Foreground-settle expiry: the strip goes back on top when nothing of ours covers it.
    virtual void ReTopmostStep(bool windowsOpen) = 0;
    // A foreground change may have put a window over the strip.
    virtual void RequestReTopmost() = 0;
};

// The desktop around the windows.
class IDesktopPort {
public:
    virtual ~IDesktopPort() = default;
    virtual std::uintptr_t ForegroundWindow() = 0;
    // window 0: the foreground window.
    virtual bool IsTaskbarWindow(std::uintptr_t window) = 0;
    // "系统窗口", "本程序" or "其他程序".
    virtual std::string ForegroundKind(std::uintptr_t window) = 0;
    virtual void SetForegroundWindow(std::uintptr_t window) = 0;
    virtual std::optional<TrayPoint> CursorPosition() = 0;
    // The taskbar's notification corner, for a window without an icon or point to sit by.
    virtual Bounds TaskbarAnchor() = 0;
    // The host re-reads the display for a window that changed DPI.
    virtual void PostDpiChanged() = 0;
    // Throws on failure.
    virtual void OpenTaskbarSettings() = 0;
    virtual void SetForegroundTracking() = 0;
    virtual void PostQuit() = 0;
};

// The update client as the orchestration and the host's messages reach it.
class ITrayUpdates : public IUpdateView {
public:
    virtual PanelUpdateView PanelView() const = 0;
    virtual void OnUpdatesPageOpened() = 0;
    virtual void CleanupUpdates() = 0;
    virtual void RunAutoUpdate() = 0;
    virtual void ScheduleAutoUpdate() = 0;
    virtual void CompleteUpdateEvents() = 0;
    virtual void OnAutoUpdateChanged(bool enabled) = 0;
    // Shut-down began: no new update work, the running one is cancelled.
    virtual void Stop() = 0;
    // The running update task, for the shut-down wait; a completed task when none runs.
    virtual BackgroundTask Task() const = 0;
};

// The diagnostic export as the panel and the host's messages reach it.
class ITrayDiagnostics : public IDiagnosticsCommands {
public:
    virtual int Status() const = 0;
    virtual void CompleteDiagnostics() = 0;
    // The running export, for the shut-down wait; a completed task when none runs.
    virtual BackgroundTask ExportTask() const = 0;
};

}  // namespace Tovra::Tray
