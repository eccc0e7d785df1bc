#pragma once

#include <cstdint>

#include "tray/drawing/Color.h"

// What the scenes of the panel, its pages, the hover card and their controls pass to the canvas
// by number: font weights and text alignments; and a colour at another opacity.
namespace Tovra::Tray::SceneStyle {

inline constexpr int Normal = 400, Medium = 500, SemiBold = 600;
inline constexpr int Leading = 0, Trailing = 1, Centred = 2;

constexpr Color WithAlpha(Color color, std::uint8_t alpha) { return Color{ color.Rgb, alpha }; }

}  // namespace Tovra::Tray::SceneStyle
