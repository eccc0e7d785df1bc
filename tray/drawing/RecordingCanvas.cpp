/*
 * Records each ICanvas call as a CanvasCommand, in call order, instead of drawing, and answers
 * text measurement with fixed advances so that layouts can be checked on a host. Every drawing
 * method appends exactly one command. PushClip and PopClip also keep a clip depth and an
 * unbalanced-pop flag. The text methods both record the call and return a measure, so a caller
 * that lays out from the returned height sees the numbers a test reads back. CodePoints feeds both
 * LineWidth and MeasureWrapped, so both count characters the same way.
 */
#include "tray/drawing/RecordingCanvas.h"

#include <cmath>

namespace Tovra::Tray {

namespace {
// Code points of UTF-8 text; a stray byte counts as one character.
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone picks the sequence length. Continuation bytes are not checked, so
        // the next bytes are taken whatever they hold.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and 0x07 for
        // four. Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // A sequence cut short by the end of the text yields the bits read so far. i then jumps
        // past the end and the loop stops.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}
}  // namespace

float RecordingCanvas::LineWidth(std::string_view text, float size) const {
    float width = 0;
    // Example with CharWidth 0.5 and size 12: "ab" is 12 wide, and so is a single character at or
    // above U+2E80.
    for (char32_t cp : CodePoints(text)) width += (cp >= 0x2E80 ? 2 : 1) * CharWidth * size;
    return width;
}

std::vector<CanvasCommand> RecordingCanvas::CommandsOf(CanvasOp op) const {
    std::vector<CanvasCommand> out;
    for (const auto& c : commands_) {
        if (c.Op == op) out.push_back(c);
    }
    return out;
}

void RecordingCanvas::Fill(float x, float y, float width, float height, float radius, Color color) {
    commands_.push_back({ .Op = CanvasOp::Fill, .Args = { x, y, width, height, radius }, .Ink = color });
}

void RecordingCanvas::Stroke(float x, float y, float width, float height, float radius, Color color,
                             float strokeWidth) {
    commands_.push_back(
        { .Op = CanvasOp::Stroke, .Args = { x, y, width, height, radius, strokeWidth }, .Ink = color });
}

void RecordingCanvas::PushClip(const PanelRect& rect) {
    ++clipDepth_;
    commands_.push_back({ .Op = CanvasOp::PushClip, .Args = { rect.X, rect.Y, rect.Width, rect.Height } });
}

void RecordingCanvas::PopClip() {
    // A pop with nothing pushed leaves the depth at 0 and only raises the flag. The command is
    // still recorded.
    if (clipDepth_ == 0) unbalancedPop_ = true;
    else --clipDepth_;
    commands_.push_back({ .Op = CanvasOp::PopClip });
}

void RecordingCanvas::Line(float x0, float y0, float x1, float y1, Color color, float strokeWidth) {
    commands_.push_back({ .Op = CanvasOp::Line, .Args = { x0, y0, x1, y1, strokeWidth }, .Ink = color });
}

void RecordingCanvas::Dot(float cx, float cy, float radius, Color color) {
    commands_.push_back({ .Op = CanvasOp::Dot, .Args = { cx, cy, radius }, .Ink = color });
}

void RecordingCanvas::Ring(float cx, float cy, float radius, Color color, float strokeWidth) {
    commands_.push_back({ .Op = CanvasOp::Ring, .Args = { cx, cy, radius, strokeWidth }, .Ink = color });
}

void RecordingCanvas::FillPolygons(std::span<const Contour> contours, FillRule rule, Color color) {
    commands_.push_back({ .Op = CanvasOp::FillPolygons,
                          .Ink = color,
                          .Rule = rule,
                          .Contours = std::vector<Contour>(contours.begin(), contours.end()) });
}

void RecordingCanvas::DrawBitmap(std::span<const std::uint8_t>, int width, int height, float x, float y,
                                 float drawWidth, float drawHeight, int interpolation) {
    // The pixel data is not kept, only its dimensions, the target rectangle and the interpolation
    // mode, all as floats.
    commands_.push_back({ .Op = CanvasOp::Bitmap,
                          .Args = { static_cast<float>(width), static_cast<float>(height), x, y, drawWidth,
                                    drawHeight, static_cast<float>(interpolation) } });
}

float RecordingCanvas::DrawText(std::string_view text, float x, float y, float width, float height, float size,
                                Color color, int weight, bool display, int alignment, bool trim) {
    commands_.push_back({ .Op = CanvasOp::Text,
                          .Args = { x, y, width, height, size },
                          .Ink = color,
                          .Text = std::string(text),
                          .Weight = weight,
                          .Display = display,
                          .Alignment = alignment,
                          .Trim = trim });
    // Measures with the text, size, weight and display flag that were drawn. The box and the trim
    // flag play no part in the result.
    return MeasureText(text, size, weight, display);
}

float RecordingCanvas::MeasureText(std::string_view text, float size, int, bool) { return LineWidth(text, size); }

float RecordingCanvas::DrawTextWrapped(std::string_view text, float x, float y, float width, float height,
                                       float size, Color color, int weight, int alignment) {
    commands_.push_back({ .Op = CanvasOp::TextWrapped,
                          .Args = { x, y, width, height, size },
                          .Ink = color,
                          .Text = std::string(text),
                          .Weight = weight,
                          .Alignment = alignment });
    return MeasureWrapped(text, width, size, weight);
}

float RecordingCanvas::MeasureWrapped(std::string_view text, float width, float size, int) {
    int lines = 1;
    float line = 0;
    for (char32_t cp : CodePoints(text)) {
        if (cp == U'\n') {
            ++lines;
            line = 0;
            continue;
        }
        const float advance = (cp >= 0x2E80 ? 2 : 1) * CharWidth * size;
        // The line > 0 test puts a character wider than the box on a line of its own instead of
        // counting an empty line first. Example with width 10 and size 10: each advance is 5, so
        // "abc" fits a and b (10 is not > 10), and c starts line two.
        if (line > 0 && line + advance > width) {
            ++lines;
            line = 0;
        }
        line += advance;
    }
    // Empty text still counts as one line. In the example above the result is 2 × 1.25 × 10 = 25.
    return static_cast<float>(lines) * LineHeight * size;
}

}  // namespace Tovra::Tray
