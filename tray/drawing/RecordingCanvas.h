#pragma once
#include <string>
#include <vector>

#include "tray/drawing/ICanvas.h"

namespace Tovra::Tray {

enum class CanvasOp : std::int32_t {
    Fill = 0, Stroke = 1, PushClip = 2, PopClip = 3, Line = 4, Dot = 5, Ring = 6, FillPolygons = 7, Bitmap = 8,
    Text = 9, TextWrapped = 10
};

// One recorded drawing call. Args holds the call's numbers in parameter order (for Bitmap: width,
// height, x, y, drawWidth, drawHeight, interpolation; for text: x, y, width, height, size).
struct CanvasCommand {
    CanvasOp Op = CanvasOp::Fill;
    std::vector<float> Args{};
    Color Ink{};
    std::string Text{};
    int Weight = 0;
    bool Display = false;
    int Alignment = 0;
    bool Trim = false;
    FillRule Rule = FillRule::EvenOdd;
    std::vector<Contour> Contours{};
    bool operator==(const CanvasCommand&) const = default;
};

// A canvas that draws nothing and keeps every call, for host tests of what is drawn where. Text is
// measured with fixed advances (CharWidth × size per character, twice that for characters beyond
// U+2E80, the CJK blocks) and LineHeight × size per line, wrapping greedily per character.
class RecordingCanvas final : public ICanvas {
public:
    float CharWidth = 0.5f;
    float LineHeight = 1.25f;

    const std::vector<CanvasCommand>& Commands() const noexcept { return commands_; }
    // The recorded calls of one kind, in order.
    std::vector<CanvasCommand> CommandsOf(CanvasOp op) const;
    void ClearCommands() { commands_.clear(); }
    // Clips pushed and not yet popped.
    int ClipDepth() const noexcept { return clipDepth_; }
    // Whether a PopClip ever came without its PushClip.
    bool HadUnbalancedPop() const noexcept { return unbalancedPop_; }

    void Fill(float x, float y, float width, float height, float radius, Color color) override;
    void Stroke(float x, float y, float width, float height, float radius, Color color, float strokeWidth) override;
    void PushClip(const PanelRect& rect) override;
    void PopClip() override;
    void Line(float x0, float y0, float x1, float y1, Color color, float strokeWidth) override;
    void Dot(float cx, float cy, float radius, Color color) override;
    void Ring(float cx, float cy, float radius, Color color, float strokeWidth) override;
    void FillPolygons(std::span<const Contour> contours, FillRule rule, Color color) override;

    // The fixed-advance width of one line of text.
    float LineWidth(std::string_view text, float size) const;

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
    std::vector<CanvasCommand> commands_;
    int clipDepth_ = 0;
    bool unbalancedPop_ = false;
};

}  // namespace Tovra::Tray
