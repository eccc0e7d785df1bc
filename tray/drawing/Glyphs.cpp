/*
 * Draws the composite pop-up pictures through an ICanvas: the gear from a ring, lines, dots and
 * arcs, a brand tile as a rounded fill overlaid with BrandIconData polygons, and the logo as a
 * scaled bitmap.
 */
#include "tray/drawing/Glyphs.h"

#include <cmath>
#include <vector>

#include "tray/drawing/BrandIconData.h"

namespace Tovra::Tray::Glyphs {

void SettingsGear(ICanvas& canvas, float cx, float cy, Color color, float unit, float strokeWidth) {
    constexpr float Sixth = 1.0471976f, Quarter = 1.5707964f;
    canvas.Ring(cx, cy, 2.2f * unit, color, strokeWidth);
    const float inner = 4.9f * unit, outer = 6.6f * unit, dot = strokeWidth * 0.5f;
    auto at = [&](float radius, float angle) { return PointF{ cx + radius * std::cos(angle), cy + radius * std::sin(angle) }; };
    for (int i = 0; i < 6; ++i) {
        // With y down, tooth 0 sits a quarter turn before angle zero, straight up, and each next
        // tooth lies a sixth of a turn further clockwise.
        const float a = static_cast<float>(i) * Sixth - Quarter;
        const PointF corners[4] = { at(inner, a - 0.28f), at(outer, a - 0.16f), at(outer, a + 0.16f),
                                    at(inner, a + 0.28f) };
        for (int k = 0; k < 3; ++k) {
            canvas.Line(corners[k].X, corners[k].Y, corners[k + 1].X, corners[k + 1].Y, color, strokeWidth);
        }
        // Dots of half the stroke width round off the joints where the tooth's three lines meet.
        for (const PointF& corner : corners) canvas.Dot(corner.X, corner.Y, dot, color);
        // The arc follows the inner radius from this tooth's last corner to the next tooth's first
        // corner, closing the rim between teeth.
        canvas.Arc(cx, cy, inner, a + 0.28f, a + Sixth - 0.28f, color, strokeWidth);
    }
}

float TileRadius(float size) noexcept {
    if (size >= 36) return 9;
    if (size >= 30) return 8;
    return 6;
}

void BrandTile(ICanvas& canvas, DeviceBrand brand, float x, float y, float size, Color tile, Color glyph) {
    canvas.Fill(x, y, size, size, TileRadius(size), tile);
    const BrandIcon& icon = BrandIconData::Get(brand);
    const float s = size * 0.03125f * 0.01f;
    std::vector<Contour> contours;
    contours.reserve(icon.Polygons.size());
    for (const auto& polygon : icon.Polygons) {
        if (polygon.size() < 6) continue;  // fewer than three corners
        Contour contour;
        contour.reserve(polygon.size() / 2);
        for (std::size_t k = 0; k + 1 < polygon.size(); k += 2) {
            // Numbers are read as x, y pairs scaled by s. Size 32 gives s = 0.01, so the pair
            // (1600, 800) lands at (x + 16, y + 8). An odd last number is skipped.
            contour.push_back(PointF{ x + s * polygon[k], y + s * polygon[k + 1] });
        }
        contours.push_back(std::move(contour));
    }
    // With no usable contour the tile is still filled, but no glyph is drawn on it.
    if (contours.empty()) return;
    canvas.FillPolygons(contours, icon.Alternate ? FillRule::EvenOdd : FillRule::NonZero, glyph);
}

void PanelLogo(ICanvas& canvas, std::span<const std::uint8_t> pixels, float x, float y) {
    canvas.Bitmap(pixels, LogoSide, LogoSide, x, y, 20, 20, 1);
}

}  // namespace Tovra::Tray::Glyphs
