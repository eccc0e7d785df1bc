/*
 * Draws the game banner card and works out its scale and window rectangle. Area's result feeds
 * both Scale and Place, and Scale's result feeds Place, which turns DIP sizes into pixels with it.
 */
#include "tray/panel/GameBannerScene.h"

#include <algorithm>

#include "tray/drawing/Glyphs.h"
#include "tray/drawing/MotionCurve.h"

namespace Tovra::Tray::GameBannerScene {

Color Accent(const Palette& palette, BatteryTone tone) {
    return palette.Status(tone == BatteryTone::Normal ? BatteryTone::Warning : tone);
}

void Draw(ICanvas& canvas, const Content& content, const Palette& palette, bool backdrop) {
    // The fill has corner radius 8. The stroke is inset by half a pixel with radius 7.5, so its
    // 1-pixel line sits inside the fill's edge.
    canvas.Fill(0, 0, Width, Height, 8, backdrop ? palette.Flyout : palette.Solid);
    canvas.Stroke(0.5f, 0.5f, Width - 1, Height - 1, 7.5f, palette.Border, 1);
    const Color c = Accent(palette, content.Tone);
    // The tile background is the accent colour at alpha 0x24, and the glyph uses the full accent.
    Glyphs::BrandTile(canvas, content.Brand, 14, 16, 36, Color{ c.Rgb, 0x24 }, c);
    canvas.NameWithSuffix(content.Name, content.Title, 60, 12, 246, 22, 14, palette.Ink, 600);
    canvas.Text(content.Detail, 60, 35, 246, 20, 12, palette.Secondary, 400, false, 0, true);
}

Bounds Area(const Bounds& monitor, const Bounds& work) {
    return work.Left < work.Right && work.Top < work.Bottom ? work : monitor;
}

float Scale(unsigned dpi, const Bounds& area) {
    // The smallest of three factors wins. Example: at 144 DPI on a 1920 × 1040 area the factors
    // are 1.5, 5.95 and 15.0, so the scale is 1.5. An area 300 wide gives 284 / 320 ≈ 0.89.
    return std::min({ static_cast<float>(dpi) / 96.0f, static_cast<float>(area.Width() - 16) / Width,
                      static_cast<float>(area.Height() - 16) / Height });
}

Bounds Place(const Bounds& area, float scale) {
    using Motion::Pixels;
    const int w = Pixels(Width, scale), h = Pixels(Height, scale), margin = Pixels(24, scale);
    auto clamp = [](int value, int low, int high) { return value < low ? low : std::min(value, high); };
    // The bounds keep the card's left edge at or right of area.Left. If the card is wider than the
    // area, the upper bound collapses to Left and the card is pinned there; y is handled the same
    // way.
    const int x = clamp(area.Right - w - margin, area.Left, std::max(area.Left, area.Right - w));
    const int y = clamp(area.Bottom - h - margin, area.Top, std::max(area.Top, area.Bottom - h));
    return Bounds{ x, y, x + w, y + h };
}

}  // namespace Tovra::Tray::GameBannerScene
