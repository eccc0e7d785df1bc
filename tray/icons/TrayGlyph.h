#pragma once
#include <span>

#include "tray/drawing/ICanvas.h"
#include "tray/drawing/IconAppearance.h"
#include "tray/icons/TrayIconLayout.h"

namespace Tovra::Tray::TrayGlyph {

// The kind's outline mapped onto the layout's glyph box and filled twice: DimInk above the fill
// line, FillInk from it down. The outline's own edges stay antialiased; only the cut at the fill
// line is sharp (an aliased clip).
void TrayDeviceGlyph(ICanvas& canvas, Core::DeviceKind kind, const TrayIconGlyphLayout& layout,
                     const IconAppearance& appearance);
// Fills the contours clipped to the rows top..bottom of the glyph box.
void FillTrayGlyph(ICanvas& canvas, std::span<const Contour> contours, const IconRect& glyph, int top, int bottom,
                   Color color);
// What a scalable (not 16-pixel) icon shows on a cleared size × size canvas: the glyph, or an en
// dash centred in the square when the appearance has no kind.
void DrawScalableIcon(ICanvas& canvas, int size, const IconAppearance& appearance);

}  // namespace Tovra::Tray::TrayGlyph
