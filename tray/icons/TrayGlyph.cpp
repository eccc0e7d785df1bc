/*
 * Draws the device glyph for scalable icons. The outline points from TrayDeviceShape are mapped
 * through the kind's transform once, then filled in two horizontal bands split at the layout's
 * fill line, each band clipped by FillTrayGlyph. DrawScalableIcon works out the layout from the
 * appearance's fill percentage, or draws a dash when no kind is set.
 */
#include "tray/icons/TrayGlyph.h"

#include <stdexcept>
#include <vector>

#include "tray/icons/TrayDeviceShape.h"

namespace Tovra::Tray::TrayGlyph {

void TrayDeviceGlyph(ICanvas& canvas, Core::DeviceKind kind, const TrayIconGlyphLayout& layout,
                     const IconAppearance& appearance) {
    const Matrix3x2 matrix = TrayDeviceShape::Transform(kind, layout.Glyph);
    std::vector<Contour> contours;
    for (const Contour& source : TrayDeviceShape::Contours(kind)) {
        // An empty source contour throws std::out_of_range before either fill pass runs.
        if (source.empty()) throw std::out_of_range("empty glyph contour");
        Contour& mapped = contours.emplace_back();
        for (PointF p : source) mapped.push_back(matrix.Apply(p));
    }
    const IconRect& glyph = layout.Glyph;
    // A band is drawn only when it has height: FillLine equal to glyph.Y (full fill) skips the dim
    // pass, and FillLine at the bottom (fill 0) skips the fill pass.
    if (glyph.Y < layout.FillLine) FillTrayGlyph(canvas, contours, glyph, glyph.Y, layout.FillLine, appearance.DimInk);
    if (layout.FillLine < glyph.Bottom()) {
        FillTrayGlyph(canvas, contours, glyph, layout.FillLine, glyph.Bottom(), appearance.FillInk);
    }
}

void FillTrayGlyph(ICanvas& canvas, std::span<const Contour> contours, const IconRect& glyph, int top, int bottom,
                   Color color) {
    // The clip spans the glyph's full width and rows top..bottom; e.g. top 9 and bottom 13 give a
    // band 4 rows high.
    ClipScope clip(canvas, PanelRect{ static_cast<float>(glyph.X), static_cast<float>(top),
                                      static_cast<float>(glyph.Width), static_cast<float>(bottom - top) });
    canvas.FillPolygons(contours, FillRule::EvenOdd, color);
}

void DrawScalableIcon(ICanvas& canvas, int size, const IconAppearance& appearance) {
    if (appearance.Kind) {
        const auto layout = TrayIconLayout::Compute(size, *appearance.Kind, appearance.EffectiveFillPercentage());
        TrayDeviceGlyph(canvas, *appearance.Kind, layout, appearance);
        return;
    }
    const float s = static_cast<float>(size);
    // The dash sits a little above the box centre: the font's em box puts it low.
    canvas.Text("\u2013", 0, -s * 0.07f, s, s * 1.06f, s * 0.9f, appearance.FillInk, 700, true, 2, false);
}

}  // namespace Tovra::Tray::TrayGlyph
