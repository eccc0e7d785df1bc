#include "tray/drawing/ICanvas.h"

#include <algorithm>
#include <cmath>

#include "tray/drawing/Graphics.h"

namespace Tovra::Tray {

void ICanvas::Cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, Color color) {
    constexpr int Segments = 12;
    auto point = [&](int i) {
        const float t = static_cast<float>(i) / Segments;
        const float u = 1.0f - t;
        // These Bernstein weights sum to 1, so t = 0 and t = 1 give exactly the two end points.
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return PointF{ a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3 };
    };
    PointF from = point(0);
    for (int i = 1; i <= Segments; ++i) {
        const PointF to = point(i);
        Line(from.X, from.Y, to.X, to.Y, color, 1.3f);
        from = to;
    }
}

void ICanvas::Arc(float cx, float cy, float radius, float startAngle, float endAngle, Color color,
                  float strokeWidth) {
    constexpr int Segments = 18;
    auto point = [&](int k) {
        // Point 18 lands exactly on endAngle. Equal angles draw 18 zero-length lines, and a
        // reversed range turns counter-clockwise.
        const float a = startAngle + static_cast<float>(k) * (endAngle - startAngle) / Segments;
        return PointF{ cx + radius * std::cos(a), cy + radius * std::sin(a) };
    };
    PointF from = point(0);
    for (int k = 1; k <= Segments; ++k) {
        const PointF to = point(k);
        Line(from.X, from.Y, to.X, to.Y, color, strokeWidth);
        from = to;
    }
}

void ICanvas::Bitmap(std::span<const std::uint8_t> source, int width, int height, float x, float y, float drawWidth,
                     float drawHeight, int interpolation) {
    // Sizes are checked as unsigned 64-bit: a negative side must not wrap into a small product.
    const auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width));
    const auto h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(height));
    // A 64 × 64 bitmap needs at least 16384 bytes. A longer buffer passes, and the whole span goes
    // on to the hook.
    if (width <= 0 || height <= 0 || w * h * 4 > source.size()) {
        throw ArgumentError("source", "位图缓冲长度不足");
    }
    DrawBitmap(source, width, height, x, y, drawWidth, drawHeight, interpolation);
}

float ICanvas::Text(std::string_view text, float x, float y, float width, float height, float size, Color color,
                    int weight, bool display, int alignment, bool trim) {
    if (text.empty()) return 0;
    return DrawText(text, x, y, width, height, size, color, weight, display, alignment, trim);
}

float ICanvas::Measure(std::string_view text, float size, int weight, bool display) {
    if (text.empty()) return 0;
    return MeasureText(text, size, weight, display);
}

void ICanvas::NameWithSuffix(std::string_view name, std::string_view suffix, float x, float y, float width,
                             float height, float size, Color color, int weight) {
    // The suffix gets its measured width plus 2, capped at two thirds of the box. With width 150
    // and a suffix measuring 28, the suffix gets 30 and the name gets 120.
    const float suffixWidth = std::min(Measure(suffix, size, weight, false) + 2, width * 2 / 3);
    const float nameWidth = Text(name, x, y, width - suffixWidth, height, size, color, weight, false, 0, true);
    // The suffix starts where the drawn name actually ended, capped at the name's share. A name
    // laid out 80 wide puts the suffix at x + 80, and a wider one puts it at x + 120.
    Text(suffix, x + std::min(nameWidth, width - suffixWidth), y, suffixWidth, height, size, color, weight, false, 0,
         true);
}

float ICanvas::TextWrapped(std::string_view text, float x, float y, float width, float height, float size,
                           Color color, int weight, int alignment) {
    if (text.empty() || width <= 0 || height <= 0) return 0;
    return DrawTextWrapped(text, x, y, width, height, size, color, weight, alignment);
}

float ICanvas::MeasureWrappedHeight(std::string_view text, float width, float size, int weight) {
    // Height is not checked here because measuring uses its own tall box.
    if (text.empty() || width <= 0) return 0;
    return MeasureWrapped(text, width, size, weight);
}

}  // namespace Tovra::Tray
