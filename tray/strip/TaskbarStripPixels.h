#pragma once
#include <cstdint>
#include <vector>

#include "tray/strip/TaskbarStripModel.h"
#include "tray/strip/TaskbarStripPalette.h"

namespace Tovra::Tray {

// The strip as 32-bit premultiplied 0xAARRGGBB pixels, row-major, top row first: hand-made pixel
// glyphs, each logical pixel a scale × scale square, so the strip stays crisp at every scale.
namespace TaskbarStripPixels {
// Core::ArgumentOutOfRangeError "scale" for scale <= 0.
std::vector<std::uint32_t> Render(const TaskbarStripLayout& layout, const TaskbarStripPalette& palette, int scale);
// Transparent pixels become alpha 1, so the whole layered window takes mouse input.
void FillLayeredHitAlpha(std::vector<std::uint32_t>& pixels) noexcept;
std::uint32_t CompositeOver(std::uint32_t source, std::uint32_t destination) noexcept;
}  // namespace TaskbarStripPixels

}  // namespace Tovra::Tray
