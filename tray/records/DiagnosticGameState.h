#pragma once
#include <cstdint>
#include <string>

namespace Tovra::Tray {

// Why game mode is on. None means it is off.
enum class GameDetectionReason : std::int32_t {
    None = 0,
    D3dFullscreen = 1,
    Presentation = 2,
    BusyFullscreen = 3,
    ForegroundGeometry = 4,
    ProcessName = 5,
};

// The game-mode state as the desktop query found it, kept for the event log and the diagnostic
// report.
struct DiagnosticGameState {
    std::int32_t NotificationState = 0;  // the Windows user-notification state, as read
    GameDetectionReason Reason = GameDetectionReason::None;

    bool Active() const noexcept { return Reason != GameDetectionReason::None; }
    // "通知状态=3，依据=进程名"; a reason outside the enumeration reads as not triggered.
    std::string Describe() const;

    bool operator==(const DiagnosticGameState&) const = default;
};

}  // namespace Tovra::Tray
