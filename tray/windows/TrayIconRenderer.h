#pragma once
#include <windows.h>

#include <cstdint>
#include <span>

#include "tray/drawing/IconAppearance.h"

namespace Tovra::Tray::Windows::TrayIconRenderer {

// A new icon of size × size pixels that the caller destroys: the 16-pixel glyphs at 16, Direct2D
// at every other size. InvalidOperationError "无法分配托盘图标位图", "托盘图标为空",
// "无法分配托盘图标掩码" or "无法创建托盘图标句柄"; ComError from the renderer. Any thread with
// COM initialised; each thread keeps its own renderer.
HICON Draw(int size, const IconAppearance& appearance);
// Draws the scalable icon into size × size premultiplied BGRA pixels. A lost graphics device is
// retried once with a new renderer.
void DrawScalable(std::span<std::uint8_t> pixels, int size, const IconAppearance& appearance);
// Drops the calling thread's renderer (factories and cached surfaces).
void DisposeSharedRenderer() noexcept;

}  // namespace Tovra::Tray::Windows::TrayIconRenderer
