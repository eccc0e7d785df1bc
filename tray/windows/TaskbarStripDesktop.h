#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>

#include "tray/drawing/Geometry.h"
#include "tray/strip/TaskbarStripPalette.h"

// The desktop queries only the taskbar strip needs: the theme behind the taskbar and screen
// samples beside the strip. UI thread.
namespace Tovra::Tray::Windows::StripDesktop {

// A 32-bit top-down DIB section's header of width × height (screen samples, the strip's upload).
BITMAPINFO TopDownBitmap(int width, int height);

bool IsHighContrast();
std::optional<std::uint32_t> ReadTaskbarAccentRgb();
TaskbarBackdrop ReadTaskbarBackdropFallback();
bool TrySampleTaskbarBackdrop(HWND taskbar, HWND strip, const Bounds& bar, const Bounds& stripRect, int margin,
                              TaskbarBackdrop& backdrop);
bool IsRegionUnobstructed(const Bounds& region, HWND taskbar, HWND strip);
bool IsSamplePointUnobstructed(int x, int y, HWND taskbar, HWND strip);

}  // namespace Tovra::Tray::Windows::StripDesktop
