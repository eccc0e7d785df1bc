#pragma once
#include <windows.h>

#include <optional>

#include "tray/strip/TaskbarControls.h"

// The shell's own windows and app-bar messages, read for the taskbar strip. Never throws: a
// missing window, failed call or empty rectangle answers false or none.
namespace Tovra::Tray::Windows::TaskbarStripShell {

// The primary taskbar ("Shell_TrayWnd"), or null.
HWND Find();
// App-bar notifications (ABN_*) to host as callbackMessage.
bool Subscribe(HWND host, UINT callbackMessage);
void Unsubscribe(HWND host);
// The primary taskbar's edge: 0 left, 1 top, 2 right, 3 bottom; none when the shell does not say.
// Also used to place the panel, hover card and menu.
std::optional<int> ReadTaskbarEdge();
// Worker thread: the taskbar's monitor, rectangle, dpi, visibility and dock edge (no controls yet),
// and the notification area from the shell's child windows.
bool TryRead(HWND taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& nativeArea);
std::optional<Bounds> ReadNativeRightBoundary(HWND taskbar, const Bounds& bar);
std::optional<Bounds> ReadChildBounds(HWND parent, const wchar_t* className);

}  // namespace Tovra::Tray::Windows::TaskbarStripShell
