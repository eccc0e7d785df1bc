#pragma once
#include <windows.h>

#include <memory>

#include "tray/drawing/Composition.h"

namespace Tovra::Tray::Windows {

// The composition of one window on DirectComposition: a Direct3D 11 device (hardware, else WARP)
// with Direct2D on it, a desktop composition device and a target bound to the window, not topmost.
// Failures: ComError "创建设备图形上下文失败（…）", "获取 DXGI 设备失败（…）", "创建 Direct2D 设备失败（…）",
// "创建 DirectComposition 设备失败（…）" (Wine has no DirectComposition and fails here), the
// target's own HRESULT, or InvalidOperationError "窗口合成目标为空". A failure leaves nothing behind.
std::unique_ptr<Composition> CreateComposition(HWND window, float scale, DrawingLog log);

}  // namespace Tovra::Tray::Windows
