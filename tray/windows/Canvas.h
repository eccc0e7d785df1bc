#pragma once
#include <d2d1.h>

#include "tray/drawing/ICanvas.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TextFactory.h"

namespace Tovra::Tray::Windows {

// The Direct2D back end of the canvas: one render target (a device context of a layer, or the
// WIC-bitmap target of the icon renderer), one solid brush recoloured per primitive, and the text
// factory of the owner. Drawing failures show up at the target's EndDraw, not here.
class Canvas final : public ICanvas {
public:
    // Neither the target nor the text factory is owned. ComError when the brush cannot be made,
    // InvalidOperationError "画刷创建结果为空" when none comes back.
    Canvas(ID2D1RenderTarget* target, TextFactory& text);
    ~Canvas() override { Dispose(); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Releases the brush; the target and the text factory are left alone.
    void Dispose() noexcept { brush_.Reset(); }
    ID2D1RenderTarget* Target() const noexcept { return target_; }

    void Fill(float x, float y, float width, float height, float radius, Color color) override;
    void Stroke(float x, float y, float width, float height, float radius, Color color, float strokeWidth) override;
    void PushClip(const PanelRect& rect) override;
    void PopClip() override;
    void Line(float x0, float y0, float x1, float y1, Color color, float strokeWidth) override;
    void Dot(float cx, float cy, float radius, Color color) override;
    void Ring(float cx, float cy, float radius, Color color, float strokeWidth) override;
    void FillPolygons(std::span<const Contour> contours, FillRule rule, Color color) override;

protected:
    void DrawBitmap(std::span<const std::uint8_t> source, int width, int height, float x, float y, float drawWidth,
                    float drawHeight, int interpolation) override;
    float DrawText(std::string_view text, float x, float y, float width, float height, float size, Color color,
                   int weight, bool display, int alignment, bool trim) override;
    float MeasureText(std::string_view text, float size, int weight, bool display) override;
    float DrawTextWrapped(std::string_view text, float x, float y, float width, float height, float size,
                          Color color, int weight, int alignment) override;
    float MeasureWrapped(std::string_view text, float width, float size, int weight) override;

private:
    ID2D1SolidColorBrush* Ink(Color color);
    // Lays the text out in the box and draws it clipped to the box; the layout is kept for measuring.
    ComPtr<IDWriteTextLayout> DrawLayout(std::string_view text, float x, float y, float width, float height,
                                         float size, Color color, int weight, bool display, int alignment, bool trim,
                                         bool wrap);

    ID2D1RenderTarget* target_;
    TextFactory& text_;
    ComPtr<ID2D1SolidColorBrush> brush_;
};

}  // namespace Tovra::Tray::Windows
