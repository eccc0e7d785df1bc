/*
 * Maps what Windows reports about the foreground to a game-detection reason, and decides whether
 * the taskbar strip is covered. ClassifyWindow uses Covers to turn window and monitor bounds into
 * the window class that Evaluate reads. CoversStrip takes a DiagnosticGameState of the kind
 * Evaluate returns.
 */
#include "tray/shell/GameMode.h"

namespace Tovra::Tray::GameMode {
namespace {
bool IsNonEmpty(const Bounds& r) { return r.Left < r.Right && r.Top < r.Bottom; }
}  // namespace

DiagnosticGameState Evaluate(int notificationState, int windowClass, bool gameSilent) {
    GameDetectionReason reason = GameDetectionReason::None;
    switch (notificationState) {
    // Busy counts only when the foreground window fills its monitor. A busy state with a window
    // that only covers the work area yields no reason.
    case QUNS_BUSY:
        if (windowClass == CoversMonitor) reason = GameDetectionReason::BusyFullscreen;
        break;
    case QUNS_RUNNING_D3D_FULL_SCREEN:
        reason = GameDetectionReason::D3dFullscreen;
        break;
    case QUNS_PRESENTATION_MODE:
        reason = GameDetectionReason::Presentation;
        break;
    // Any other state detects a game only with GameSilent on, either from the window's geometry or
    // from a listed process.
    default:
        if (!gameSilent) break;
        if (windowClass == CoversMonitor || windowClass == CoversWorkArea) {
            reason = GameDetectionReason::ForegroundGeometry;
        } else if (windowClass == ListedProcess) {
            reason = GameDetectionReason::ProcessName;
        }
        break;
    }
    return DiagnosticGameState{.NotificationState = notificationState, .Reason = reason};
}

int ClassifyWindow(int classification, const Bounds& window, const Bounds& monitor, const Bounds& workArea,
                   bool captioned) {
    // Only another program's window can be a game window, and a captioned window must fill the
    // monitor itself.
    if (classification != 2) return NoGameWindow;
    if (Covers(window, monitor)) return CoversMonitor;
    if (!captioned && Covers(window, workArea)) return CoversWorkArea;
    return NoGameWindow;
}

bool Covers(const Bounds& window, const Bounds& area) {
    // With the monitor at 0,0,1920,1080, a window at -1,0,1918,1081 passes, because its right edge
    // 1918 is at least 1920-2. Empty rectangles never cover.
    return IsNonEmpty(window) && IsNonEmpty(area) && window.Left <= area.Left + 2 && window.Top <= area.Top + 2 &&
           window.Right >= area.Right - 2 && window.Bottom >= area.Bottom - 2;
}

bool CoversStrip(const TraySettings& settings, const DiagnosticGameState& raw,
                 const std::function<bool()>& coversMonitor) {
    if (settings.DisplayLocation != TrayDisplayLocation::Taskbar) return false;
    // An active raw state answers without calling coversMonitor.
    if (raw.Active()) return true;
    return !settings.GameSilent && coversMonitor && coversMonitor();
}

}  // namespace Tovra::Tray::GameMode
