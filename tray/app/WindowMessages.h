#pragma once
#include <cstdint>

// The window messages and notification codes the application answers, by their Windows values,
// so that the decisions about them can be made and tested away from Windows.
namespace Tovra::Tray::WindowMessages {

inline constexpr std::uint32_t Destroy = 0x0002, Activate = 0x0006, KillFocus = 0x0008, Close = 0x0010,
                               SysColorChange = 0x0015, SettingChange = 0x001A, TimeChange = 0x001E,
                               SetCursor = 0x0020, MouseActivate = 0x0021, DisplayChange = 0x007E, KeyDown = 0x0100,
                               Timer = 0x0113, CtlColorEdit = 0x0133, MouseMove = 0x0200, LeftDown = 0x0201,
                               LeftUp = 0x0202, MouseWheel = 0x020A, CaptureChanged = 0x0215,
                               PowerBroadcast = 0x0218, DeviceChange = 0x0219, MouseLeave = 0x02A3,
                               SessionChange = 0x02B1, DpiChanged = 0x02E0, ThemeChanged = 0x031A,
                               DwmCompositionChanged = 0x031E, DwmColorizationColorChanged = 0x0320;
// Posted to the panel or menu window by itself: take the foreground back; the rename box is done.
inline constexpr std::uint32_t Reclaim = 0x8010, FinishEdit = 0x8011;

inline constexpr std::uint32_t Inactive = 0;          // WA_INACTIVE
inline constexpr std::intptr_t HitClient = 1;         // HTCLIENT
inline constexpr std::intptr_t NoActivate = 3;        // MA_NOACTIVATE
inline constexpr std::uint32_t AnimationTimer = 1;    // the panel's own timer

// WM_POWERBROADCAST: the three resume codes.
inline constexpr std::uint64_t ResumeCritical = 6, ResumeSuspend = 7, ResumeAutomatic = 18;
// WM_DEVICECHANGE.
inline constexpr std::uint64_t DeviceArrival = 0x8000, DeviceRemoveComplete = 0x8004, DevNodesChanged = 7;
// WM_WTSSESSION_CHANGE: the codes after which the session is back.
inline constexpr std::uint64_t ConsoleConnect = 1, RemoteConnect = 3, SessionLogon = 5, SessionUnlock = 8;

}  // namespace Tovra::Tray::WindowMessages
