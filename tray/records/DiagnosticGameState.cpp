/*
 * Formats the game-mode diagnostic record as one Chinese line: the notification state as a decimal
 * number, then a label for the detection reason.
 */
#include "tray/records/DiagnosticGameState.h"

#include <string_view>

namespace Tovra::Tray {

namespace {
std::string_view ReasonLabel(GameDetectionReason reason) noexcept {
    switch (reason) {
        case GameDetectionReason::D3dFullscreen: return "D3D 全屏";
        case GameDetectionReason::Presentation: return "演示模式";
        case GameDetectionReason::BusyFullscreen: return "BUSY 且前台全屏";
        case GameDetectionReason::ForegroundGeometry: return "前台几何";
        case GameDetectionReason::ProcessName: return "进程名";
        case GameDetectionReason::None: break;
    }
    // None, and any value outside the enumeration, fall through to the not-triggered label.
    return "未触发";
}
}  // namespace

std::string DiagnosticGameState::Describe() const {
    std::string text = "通知状态=";
    text += std::to_string(NotificationState);
    text += "，依据=";
    text += ReasonLabel(Reason);
    return text;
}

}  // namespace Tovra::Tray
