#pragma once
#include <cstdint>
#include <span>

#include "tray/drawing/ICanvas.h"
#include "tray/records/DeviceBrand.h"

// The pictures of the pop-up windows that are neither text nor plain shapes, drawn through any canvas.
namespace Tovra::Tray::Glyphs {

// The gear outline centred on (cx, cy): six teeth, the first pointing straight up, and a hub ring;
// unit scales the glyph (the teeth reach 6.6 units out).
void SettingsGear(ICanvas& canvas, float cx, float cy, Color color, float unit, float strokeWidth);

// Corner radius of a brand tile: 9 from 36 DIP up, 8 from 30, else 6 (NaN included).
float TileRadius(float size) noexcept;
// A size × size rounded tile with the maker's mark (BrandIconData) in the glyph colour.
void BrandTile(ICanvas& canvas, DeviceBrand brand, float x, float y, float size, Color tile, Color glyph);

// The program's logo: 64 × 64 premultiplied BGRA pixels (the resource "Tovra.PanelIcon").
inline constexpr int LogoSide = 64;
inline constexpr std::size_t LogoBytes = LogoSide * LogoSide * 4;
// The logo shrunk into 20 × 20 DIPs at (x, y), linear interpolation.
void PanelLogo(ICanvas& canvas, std::span<const std::uint8_t> pixels, float x, float y);

}  // namespace Tovra::Tray::Glyphs
