#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"

namespace Tovra::Tray {

// How overlapping contours of one polygon fill combine. Glyph outlines use EvenOdd so that the
// rectangles listed after an outline cut holes through it.
enum class FillRule : std::int32_t { EvenOdd = 0, NonZero = 1 };

using Contour = std::vector<PointF>;

// The one drawing surface of the tray side: pages, cards, menus, icons and the strip draw through
// it. Coordinates are in the units of the surface's current transform (a layer's DIPs, an icon's
// pixels). Text weights are DirectWrite weights (400, 500, 600, 700); alignment 0 leading,
// 1 trailing, 2 centred, 3 justified.
//
// The public operations hold the rules every back end shares (empty text, curve subdivision,
// buffer checks); the back ends implement the Draw*/Layout* hooks. Shape primitives report no
// errors: a back end reports drawing failures when its frame ends.
class ICanvas {
public:
    virtual ~ICanvas() = default;

    virtual void Fill(float x, float y, float width, float height, float radius, Color color) = 0;
    // The stroke is centred on the rectangle's edge.
    virtual void Stroke(float x, float y, float width, float height, float radius, Color color,
                        float strokeWidth) = 0;
    // An axis-aligned clip with aliased edges. Every PushClip is paired with one PopClip on every path.
    virtual void PushClip(const PanelRect& rect) = 0;
    virtual void PopClip() = 0;
    virtual void Line(float x0, float y0, float x1, float y1, Color color, float strokeWidth) = 0;
    virtual void Dot(float cx, float cy, float radius, Color color) = 0;
    virtual void Ring(float cx, float cy, float radius, Color color, float strokeWidth) = 0;
    // Closed polygons filled together, antialiased; an empty contour list draws nothing.
    virtual void FillPolygons(std::span<const Contour> contours, FillRule rule, Color color) = 0;

    // The cubic Bézier as 12 straight segments of width 1.3, whatever the transform's scale.
    void Cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, Color color);
    // 18 straight segments between the points at startAngle + k (endAngle − startAngle) / 18;
    // radians with y down, so growing angles turn clockwise on screen.
    void Arc(float cx, float cy, float radius, float startAngle, float endAngle, Color color, float strokeWidth);

    // 32-bit premultiplied BGRA rows of width × 4 bytes, drawn into (x, y, drawWidth, drawHeight)
    // with interpolation 0 nearest neighbour or 1 linear. ArgumentError "位图缓冲长度不足"
    // (parameter "source") when a side is 0 or the buffer is shorter than width × height × 4.
    void Bitmap(std::span<const std::uint8_t> source, int width, int height, float x, float y, float drawWidth,
                float drawHeight, int interpolation);

    // One line vertically centred in the box, clipped to it; returns the laid-out width including
    // trailing white space, 0 (nothing drawn) for empty text. Display text uses tabular digits.
    float Text(std::string_view text, float x, float y, float width, float height, float size, Color color,
               int weight, bool display, int alignment, bool trim);
    float Measure(std::string_view text, float size, int weight, bool display);
    // A device name cut with an ellipsis, followed directly by a short suffix on the same line.
    void NameWithSuffix(std::string_view name, std::string_view suffix, float x, float y, float width, float height,
                        float size, Color color, int weight);
    // Lines from the top of the box, words broken inside when wider than the box; returns the
    // height of all lines (which may exceed the box), 0 when nothing is drawn.
    float TextWrapped(std::string_view text, float x, float y, float width, float height, float size, Color color,
                      int weight, int alignment);
    float MeasureWrappedHeight(std::string_view text, float width, float size, int weight);

protected:
    virtual void DrawBitmap(std::span<const std::uint8_t> source, int width, int height, float x, float y,
                            float drawWidth, float drawHeight, int interpolation) = 0;
    virtual float DrawText(std::string_view text, float x, float y, float width, float height, float size,
                           Color color, int weight, bool display, int alignment, bool trim) = 0;
    // Width of one unwrapped line in a 1024 × 96 box.
    virtual float MeasureText(std::string_view text, float size, int weight, bool display) = 0;
    virtual float DrawTextWrapped(std::string_view text, float x, float y, float width, float height, float size,
                                  Color color, int weight, int alignment) = 0;
    // Height of the text wrapped to width in a box 4096 high.
    virtual float MeasureWrapped(std::string_view text, float width, float size, int weight) = 0;
};

// Pairs a PushClip with its PopClip on every path, exceptions included.
class ClipScope {
public:
    ClipScope(ICanvas& canvas, const PanelRect& rect) : canvas_(canvas) { canvas_.PushClip(rect); }
    ~ClipScope() { canvas_.PopClip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    ICanvas& canvas_;
};

}  // namespace Tovra::Tray
