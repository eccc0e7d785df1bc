#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>

#include "tray/drawing/Geometry.h"
#include "tray/strip/TaskbarStripPalette.h"

// The desktop queries the taskbar strip needs: the monitor and its dpi, the theme behind the
// taskbar, and screen samples beside the strip. UI thread (TryGetMonitor and Dpi also on the
// worker thread).
namespace Tovra::Tray::Windows::StripDesktop {

// A 32-bit top-down DIB section's header of width × height (screen samples, the strip's upload).
BITMAPINFO TopDownBitmap(int width, int height);

std::optional<Bounds> TryGetMonitor(HMONITOR monitor);
std::uint32_t Dpi(HMONITOR monitor);
// "EnableTransparency" of the personalisation settings; on when the value is absent.
bool Transparency();

bool IsHighContrast();
std::optional<std::uint32_t> ReadTaskbarAccentRgb();
TaskbarBackdrop ReadTaskbarBackdropFallback();
bool TrySampleTaskbarBackdrop(HWND taskbar, HWND strip, const Bounds& bar, const Bounds& stripRect, int margin,
                              TaskbarBackdrop& backdrop);
bool IsRegionUnobstructed(const Bounds& region, HWND taskbar, HWND strip);
bool IsSamplePointUnobstructed(int x, int y, HWND taskbar, HWND strip);

}  // namespace Tovra::Tray::Windows::StripDesktop
