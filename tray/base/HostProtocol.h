#pragma once
#include <cstdint>

// The host window's private messages and one-shot timers. Background work reaches the UI thread
// only through the application's queues plus one of these messages; a message carries no data.
namespace Tovra::Tray {

inline constexpr std::uint32_t WmApp = 0x8000;

enum class HostMessage : std::uint32_t {
    TrayIcon = WmApp + 1,         // the shell, for the notification-area icons
    PollResult = WmApp + 2,       // one queued poll result
    Foreground = WmApp + 3,       // WinEvent: the foreground window changed
    ForegroundMoved = WmApp + 4,  // WinEvent: the foreground window moved or resized
    Diagnostics = WmApp + 5,      // the diagnostic export ended
    HeartbeatResult = WmApp + 6,  // one queued heartbeat result
    PushedPresence = WmApp + 7,   // pushed presence changes queued (any number)
    UpdateActions = WmApp + 8,    // update client callbacks queued
    StripGeometry = WmApp + 9,    // the taskbar reader has new geometry
    StripAppBar = WmApp + 10,     // the shell's app-bar notification
};

// Every host timer is one-shot: its handler kills it before acting, and arming an armed timer
// restarts its wait.
enum class HostTimer : std::uint32_t {
    Work = 1,
    ForegroundSettle = 2,
    PanelClose = 3,
    UpdateCleanup = 4,
    IconRetry = 5,
    DeviceChange = 6,
    DesktopRefresh = 7,
    HoverCard = 8,
    MenuClose = 9,
    AutomaticUpdate = 10,
    StripRetry = 11,
    Banner = 12,
    BackdropSample = 13,
    GameModeRecheck = 14,
};

}  // namespace Tovra::Tray
