#pragma once
#include <functional>

#include "tray/drawing/Geometry.h"
#include "tray/records/DiagnosticGameState.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

// The pure game-mode rules that the desktop query applies to what Windows reports.
namespace GameMode {

// SHQueryUserNotificationState values that matter here.
inline constexpr int QUNS_BUSY = 2;
inline constexpr int QUNS_RUNNING_D3D_FULL_SCREEN = 3;
inline constexpr int QUNS_PRESENTATION_MODE = 4;

// Window classes: 0 no game window, 1 covers its whole monitor, 2 a captionless window covering
// the work area, 3 a listed game process.
inline constexpr int NoGameWindow = 0, CoversMonitor = 1, CoversWorkArea = 2, ListedProcess = 3;

DiagnosticGameState Evaluate(int notificationState, int windowClass, bool gameSilent);
// classification: Desktop.Classify's answer (2 = a window of another program).
int ClassifyWindow(int classification, const Bounds& window, const Bounds& monitor, const Bounds& workArea,
                   bool captioned);
// The window reaches every edge of the area within 2 pixels (borders drawn outside the client
// area make real full-screen windows a pixel short on some drivers).
bool Covers(const Bounds& window, const Bounds& area);

// A game, or with GameSilent off a window of another program covering its whole monitor, stands in
// front of the taskbar strip (only while the strip is the display location). coversMonitor is asked
// only when that answer matters: it looks at the foreground window.
bool CoversStrip(const TraySettings& settings, const DiagnosticGameState& raw,
                 const std::function<bool()>& coversMonitor);

}  // namespace GameMode
}  // namespace Tovra::Tray
