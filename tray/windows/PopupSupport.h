#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "tray/drawing/Composition.h"
#include "tray/drawing/Geometry.h"

namespace Tovra::Tray::Windows {

// Makes the composition of a pop-up window; the product uses DirectComposition, tests may hand in
// a recording device (Wine has no DirectComposition).
using CompositionFactory = std::function<std::unique_ptr<Composition>(HWND window, float scale)>;
CompositionFactory DirectCompositionFactory();

// The taskbar's edge as the shell reports it (ABM_GETTASKBARPOS): 0 left, 1 top, 2 right,
// 3 bottom, or none when the shell does not say.
std::optional<int> ReadTaskbarEdge();

// SetWindowPos without z-order change or activation; false on failure.
bool MoveWindowTo(HWND window, const Bounds& rect);

}  // namespace Tovra::Tray::Windows
