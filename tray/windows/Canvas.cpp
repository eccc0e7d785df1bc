/*
 * Implements the canvas with Direct2D on one render target. Each primitive builds a Direct2D shape
 * from the canvas's rectangle values. It then recolours the single brush through Ink just before
 * the target call, so no brush is created per draw, and Ink throws ObjectDisposedError after
 * Dispose. Text is converted from UTF-8 to UTF-16, laid out in a box by the TextFactory and drawn
 * clipped to it. Its layout metrics give the width of single-line text or the height of wrapped
 * text. FillPolygons and DrawBitmap build a new path geometry or bitmap on every call.
 */
#include "core/Utf16Text.h"
#include "tray/windows/Canvas.h"

#include "tray/base/InvariantCase.h"
#include "tray/drawing/Graphics.h"

namespace Tovra::Tray::Windows {

namespace {
// RectF edges map directly to Direct2D's left, top, right and bottom.
D2D1_RECT_F ToD2D(const RectF& r) { return D2D1_RECT_F{ r.Left, r.Top, r.Right, r.Bottom }; }

D2D1_ROUNDED_RECT Rounded(float x, float y, float width, float height, float radius) {
    return D2D1_ROUNDED_RECT{ ToD2D(Graphics::Rect(x, y, width, height)), radius, radius };
}

// Trailing white space is counted, so "a " measures wider than "a" and text drawn after it keeps
// the space.
float LaidOutWidth(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS metrics{};
    Graphics::Check(layout->GetMetrics(&metrics), "测量文本");
    return metrics.widthIncludingTrailingWhitespace;
}

float LaidOutHeight(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS metrics{};
    Graphics::Check(layout->GetMetrics(&metrics), "测量文本");
    return metrics.height;
}
}  // namespace

// The brush starts black; Ink sets the real colour before every use.
Canvas::Canvas(ID2D1RenderTarget* target, TextFactory& text) : target_(target), text_(text) {
    const D2D1_COLOR_F black{ 0, 0, 0, 1 };
    Graphics::Check(target_->CreateSolidColorBrush(&black, nullptr, brush_.Put()), "创建画刷");
    if (!brush_) throw InvalidOperationError("画刷创建结果为空");
    // The antialias mode is set on the target itself, so it applies to all text drawn on that
    // target afterwards.
    target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
}

// Every call returns the same brush, so the colour is only valid until the next Ink call. The
// brush must be used before the next primitive is drawn.
ID2D1SolidColorBrush* Canvas::Ink(Color color) {
    if (!brush_) throw ObjectDisposedError("Canvas");
    const auto ink = Graphics::Ink(color);
    const D2D1_COLOR_F value{ ink.R, ink.G, ink.B, ink.A };
    brush_->SetColor(&value);
    return brush_.Get();
}

void Canvas::Fill(float x, float y, float width, float height, float radius, Color color) {
    const auto shape = Rounded(x, y, width, height, radius);
    target_->FillRoundedRectangle(&shape, Ink(color));
}

void Canvas::Stroke(float x, float y, float width, float height, float radius, Color color, float strokeWidth) {
    const auto shape = Rounded(x, y, width, height, radius);
    target_->DrawRoundedRectangle(&shape, Ink(color), strokeWidth, nullptr);
}

void Canvas::PushClip(const PanelRect& rect) {
    const auto clip = ToD2D(Graphics::Rect(rect.X, rect.Y, rect.Width, rect.Height));
    target_->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
}

void Canvas::PopClip() { target_->PopAxisAlignedClip(); }

void Canvas::Line(float x0, float y0, float x1, float y1, Color color, float strokeWidth) {
    target_->DrawLine(D2D1_POINT_2F{ x0, y0 }, D2D1_POINT_2F{ x1, y1 }, Ink(color), strokeWidth, nullptr);
}

void Canvas::Dot(float cx, float cy, float radius, Color color) {
    const D2D1_ELLIPSE ellipse{ { cx, cy }, radius, radius };
    target_->FillEllipse(&ellipse, Ink(color));
}

void Canvas::Ring(float cx, float cy, float radius, Color color, float strokeWidth) {
    const D2D1_ELLIPSE ellipse{ { cx, cy }, radius, radius };
    target_->DrawEllipse(&ellipse, Ink(color), strokeWidth, nullptr);
}

// Empty contours are skipped, and each remaining contour is closed back to its first point. With
// EvenOdd, a square drawn inside another square leaves a hole; with the winding rule, the hole is
// filled when both squares run in the same direction.
void Canvas::FillPolygons(std::span<const Contour> contours, FillRule rule, Color color) {
    if (contours.empty()) return;
    ComPtr<ID2D1Factory> factory;
    // The geometry is made from the target's own factory because Direct2D draws only resources
    // from the factory that made the target.
    target_->GetFactory(factory.Put());
    ComPtr<ID2D1PathGeometry> geometry;
    Graphics::Check(factory->CreatePathGeometry(geometry.Put()), "创建路径几何");
    ComPtr<ID2D1GeometrySink> sink;
    Graphics::Check(geometry->Open(sink.Put()), "打开路径几何");
    sink->SetFillMode(rule == FillRule::EvenOdd ? D2D1_FILL_MODE_ALTERNATE : D2D1_FILL_MODE_WINDING);
    for (const Contour& contour : contours) {
        if (contour.empty()) continue;
        sink->BeginFigure(D2D1_POINT_2F{ contour[0].X, contour[0].Y }, D2D1_FIGURE_BEGIN_FILLED);
        for (std::size_t i = 1; i < contour.size(); ++i) sink->AddLine(D2D1_POINT_2F{ contour[i].X, contour[i].Y });
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    }
    // The sink must be closed before the geometry can be filled; a failed close throws through
    // Check.
    Graphics::Check(sink->Close(), "关闭路径几何");
    target_->FillGeometry(geometry.Get(), Ink(color), nullptr);
}

// The source must be rows of premultiplied BGRA with a stride of width * 4, e.g. 64 bytes for
// width 16, at 96 DPI, so one pixel maps to one DIP before scaling. Interpolation 1 is linear, and
// any other value is nearest neighbour.
void Canvas::DrawBitmap(std::span<const std::uint8_t> source, int width, int height, float x, float y,
                        float drawWidth, float drawHeight, int interpolation) {
    D2D1_BITMAP_PROPERTIES properties{};
    properties.pixelFormat = D2D1_PIXEL_FORMAT{ DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED };
    properties.dpiX = properties.dpiY = 96;
    ComPtr<ID2D1Bitmap> bitmap;
    Graphics::Check(target_->CreateBitmap(D2D1_SIZE_U{ static_cast<UINT32>(width), static_cast<UINT32>(height) },
                                          source.empty() ? nullptr : source.data(), static_cast<UINT32>(width) * 4,
                                          &properties, bitmap.Put()),
                    "创建位图资源");
    if (!bitmap) throw InvalidOperationError("位图资源创建结果为空");
    const auto destination = ToD2D(Graphics::Rect(x, y, drawWidth, drawHeight));
    target_->DrawBitmap(bitmap.Get(), &destination, 1.0f,
                        interpolation == 1 ? D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                                           : D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                        nullptr);
}

// The layout is returned so callers measure exactly what was drawn instead of laying the text out
// a second time.
ComPtr<IDWriteTextLayout> Canvas::DrawLayout(std::string_view text, float x, float y, float width, float height,
                                             float size, Color color, int weight, bool display, int alignment,
                                             bool trim, bool wrap) {
    const auto units = Core::Utf8ToUtf16(text);
    auto layout = text_.Layout(units, size, weight, display, width, height, alignment, trim, wrap);
    target_->DrawTextLayout(D2D1_POINT_2F{ x, y }, layout.Get(), Ink(color), D2D1_DRAW_TEXT_OPTIONS_CLIP);
    return layout;
}

// Lays the text out on one line with no wrapping and returns the drawn width, including trailing
// white space.
float Canvas::DrawText(std::string_view text, float x, float y, float width, float height, float size, Color color,
                       int weight, bool display, int alignment, bool trim) {
    return LaidOutWidth(DrawLayout(text, x, y, width, height, size, color, weight, display, alignment, trim, false).Get());
}

// Measures in a fixed 1024 by 96 box, unaligned, with no trimming or wrapping.
float Canvas::MeasureText(std::string_view text, float size, int weight, bool display) {
    const auto units = Core::Utf8ToUtf16(text);
    return LaidOutWidth(text_.Layout(units, size, weight, display, 1024, 96, 0, false, false).Get());
}

// Wrapping is on and trimming is off; returns the height of the wrapped text.
float Canvas::DrawTextWrapped(std::string_view text, float x, float y, float width, float height, float size,
                              Color color, int weight, int alignment) {
    return LaidOutHeight(DrawLayout(text, x, y, width, height, size, color, weight, false, alignment, false, true).Get());
}

// Uses a box 4096 high, so wrapped text is measured at the given width without being cut off by a
// caller's height.
float Canvas::MeasureWrapped(std::string_view text, float width, float size, int weight) {
    const auto units = Core::Utf8ToUtf16(text);
    return LaidOutHeight(text_.Layout(units, size, weight, false, width, 4096, 0, false, true).Get());
}

}  // namespace Tovra::Tray::Windows
