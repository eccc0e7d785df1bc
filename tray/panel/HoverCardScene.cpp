/*
 * Draws the hover card in one of three layouts chosen by content.Kind, over a shared rounded
 * background, and computes the card's scale and window rectangle. Colours follow the tone: idle
 * tones are muted, and warning, low and charging take their status colour. ContentEquals compares
 * every field the layouts draw, so unchanged content can be recognised. Scale's result feeds
 * Place, which converts the card size, gap and inset to pixels and hands them to
 * HoverCardPlacement.
 */
#include "tray/panel/HoverCardScene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tray/drawing/Glyphs.h"
#include "tray/drawing/MotionCurve.h"
#include "tray/panel/PanelGeometry.h"
#include "tray/panel/SceneStyle.h"

namespace Tovra::Tray::HoverCardScene {

namespace {
using namespace SceneStyle;
constexpr float W = Width;

bool IsIdle(BatteryTone tone) { return tone == BatteryTone::Idle; }
// The tones whose texts take their status colour.
bool IsAlert(BatteryTone tone) {
    return tone == BatteryTone::Warning || tone == BatteryTone::Low || tone == BatteryTone::Charging;
}

Color StatusTextColor(const Palette& palette, BatteryTone tone) {
    return IsAlert(tone) ? palette.Status(tone) : palette.Muted;
}

// Cells below filled take the tone's colour. When charging, the first unfilled cell shows the
// charging colour at alpha 0x8C. Example: filled 4 while charging gives cells 0–3 in the tone
// colour, cell 4 in the charging colour and cells 5–9 empty.
Color CellColor(const Palette& palette, BatteryTone tone, int cell, int filled, bool charging) {
    if (cell < filled) return palette.Status(tone);
    if (cell == filled && charging) return Color{ palette.Charging.Rgb, 0x8C };
    return palette.Empty;
}

void Tile(ICanvas& canvas, const Palette& palette, DeviceBrand brand, BatteryTone tone, float x, float y, float size) {
    const bool idle = IsIdle(tone);
    Glyphs::BrandTile(canvas, brand, x, y, size, idle ? palette.Chip : palette.AccentSoft,
                      idle ? palette.Muted : palette.Accent);
}

void DrawValue(ICanvas& canvas, const HoverCardContent& content, const Palette& palette, float& valueWidth) {
    const bool hasPercentage = content.Percentage.has_value();
    // The number shown is the percentage, else ValueText, else a dash. The approximate sign
    // appears only for an estimated percentage.
    const std::string number = hasPercentage            ? std::to_string(*content.Percentage)
                               : !content.ValueText.empty() ? content.ValueText
                                                            : std::string("–");
    const std::string approx = content.IsEstimated && hasPercentage ? "≈" : "";
    // Each piece's width is its measured text plus a small gap. The pieces are laid left to right
    // at 14, 14 + a and 14 + a + n, and valueWidth returns their sum so the cells can start after
    // them.
    const float a = approx.empty() ? 0 : canvas.Measure(approx, 16, Medium, false) + 1.5f;
    const float n = canvas.Measure(number, 30, SemiBold, true) + 1;
    const float p = hasPercentage ? canvas.Measure("%", 14, SemiBold, false) + 1.5f : 0;
    const Color ink = NumberColor(palette, content.Tone);
    canvas.Text(approx, 14, 54, a, 30, 16, palette.Muted, Medium, false, Leading, false);
    canvas.Text(number, 14 + a, 53, n, 34, 30, ink, SemiBold, true, Leading, false);
    if (hasPercentage) canvas.Text("%", 14 + a + n, 59, p, 28, 14, ink, SemiBold, false, Leading, false);
    valueWidth = a + n + p;
}

void DrawSingle(ICanvas& canvas, const HoverCardContent& content, const Palette& palette) {
    const bool idle = IsIdle(content.Tone);
    Tile(canvas, palette, content.Brand, content.Tone, 14, 12, 32);
    canvas.Text(content.DeviceName, 56, 11, W - 70, 19, 13.5f, idle ? palette.Secondary : palette.Ink, SemiBold, false,
                Leading, true);
    // The connection chip is its text width rounded up plus 10 DIP of padding.
    const float c = std::ceil(canvas.Measure(content.ConnectionTag, 10.5f, SemiBold, false)) + 10;
    canvas.Fill(56, 30, c, 15.5f, 4, palette.Chip);
    canvas.Text(content.ConnectionTag, 56, 30, c, 15.5f, 10.5f, palette.Secondary, SemiBold, false, Centred, false);
    const float sourceX = 56 + c + 6;
    // The source label is drawn only when more than 12 DIP remain between the chip and the 14 DIP
    // right margin.
    const float s = std::max(0.0f, W - 14 - sourceX);
    if (s > 12) canvas.Text(content.SourceLabel, sourceX, 29, s, 17, 11.5f, palette.Muted, Normal, false, Leading, true);

    float valueWidth = 0;
    DrawValue(canvas, content, palette, valueWidth);
    // The cells start 24 DIP after the value, but never left of 86, so short values still line the
    // cells up.
    const float x0 = std::max(62.0f, valueWidth) + 24;
    // Ten cells share the space left after the 14 DIP margin and nine 3 DIP gaps, each at least 4
    // wide. Example: valueWidth 50 gives x0 = 86 and cw = (248 − 14 − 86 − 27) / 10 = 12.1.
    const float cw = std::max(4.0f, (W - 14 - x0 - 27) / 10);
    for (int j = 0; j < 10; ++j) {
        canvas.Fill(x0 + static_cast<float>(j) * (cw + 3), 64, cw, 14, 2.5f,
                    CellColor(palette, content.Tone, j, content.FilledCells, content.IsCharging));
    }
    canvas.Dot(17, 104, 3, palette.Status(content.Tone));
    canvas.Text(content.StatusLine, 29, 95, W - 43, 18, 11.5f, palette.Secondary, Normal, false, Leading, true);
    if (!content.RuntimeLine.empty()) {
        canvas.Text(content.RuntimeLine, 29, 113, W - 43, 18, 11.5f, palette.Muted, Normal, false, Leading, true);
    }
}

void DrawList(ICanvas& canvas, const HoverCardContent& content, const Palette& palette) {
    canvas.Text(content.Title, 14, 10, W - 28, 16, 11, palette.Muted, SemiBold, false, Leading, true);
    float t = 28;
    // Rows are 42 DIP tall and start at 28. A divider is drawn above every row but the first.
    for (std::size_t i = 0; i < content.Rows.size(); ++i, t += 42) {
        const HoverCardRow& row = content.Rows[i];
        if (i > 0) canvas.Line(14, t + 0.5f, W - 14, t + 0.5f, palette.Border, 1);
        Tile(canvas, palette, row.Brand, row.Tone, 14, t + 9, 24);
        canvas.Text(row.Name, 45, t + 5, 100, 17, 12.5f, IsIdle(row.Tone) ? palette.Muted : palette.Ink, Medium, false,
                    Leading, true);
        canvas.Text(row.StatusText, 45, t + 22, 100, 15, 11, StatusTextColor(palette, row.Tone), Normal, false,
                    Leading, true);
        for (int j = 0; j < 5; ++j) {
            canvas.Fill(150 + 7.0f * static_cast<float>(j), t + 16.5f, 5, 9, 1.5f,
                        CellColor(palette, row.Tone, j, row.FilledCells, row.IsCharging));
        }
        // The value is right-aligned in a 48 DIP box ending at 234, the 14 DIP right margin.
        canvas.Text(row.ValueText, 186, t, 48, 42, 13, NumberColor(palette, row.Tone), SemiBold, true, Trailing, false);
    }
    // After the loop, t is the top of the space below the last row, where the overflow line goes.
    if (content.OverflowCount > 0) {
        canvas.Line(14, t + 0.5f, W - 14, t + 0.5f, palette.Border, 1);
        canvas.Text(content.OverflowText(), 14, t + 2, W - 28, 22, 11.5f, palette.Muted, Normal, false, Centred, false);
    }
}

void DrawEmpty(ICanvas& canvas, const HoverCardContent& content, const Palette& palette,
               std::span<const std::uint8_t> logo) {
    Glyphs::PanelLogo(canvas, logo, 14, 22);
    canvas.Text(content.Title, 42, 13, W - 56, 18, 13.5f, palette.Ink, SemiBold, false, Leading, true);
    canvas.Text(content.StatusLine, 42, 33, W - 56, 17, 11.5f, palette.Muted, Normal, false, Leading, true);
}
}  // namespace

bool ContentEquals(const std::optional<HoverCardContent>& last, const HoverCardContent& content) {
    // An empty last never matches, so the first content is always seen as a change.
    if (!last) return false;
    const HoverCardContent& a = *last;
    const bool same = a.Kind == content.Kind && a.Title == content.Title && a.DeviceKind == content.DeviceKind &&
                      a.Brand == content.Brand && a.DeviceName == content.DeviceName &&
                      a.ConnectionTag == content.ConnectionTag && a.SourceLabel == content.SourceLabel &&
                      a.Percentage == content.Percentage && a.IsEstimated == content.IsEstimated &&
                      a.ValueText == content.ValueText && a.Tone == content.Tone &&
                      a.FilledCells == content.FilledCells && a.IsCharging == content.IsCharging &&
                      a.StatusLine == content.StatusLine && a.RuntimeLine == content.RuntimeLine &&
                      a.TotalActiveCount == content.TotalActiveCount && a.OverflowCount == content.OverflowCount;
    // The two-range std::equal also treats rows of different lengths as unequal.
    return same && std::equal(a.Rows.begin(), a.Rows.end(), content.Rows.begin(), content.Rows.end());
}

Color NumberColor(const Palette& palette, BatteryTone tone) {
    if (IsAlert(tone)) return palette.Status(tone);
    return IsIdle(tone) ? palette.Muted : palette.Ink;
}

void Draw(ICanvas& canvas, const HoverCardContent& content, const Palette& palette, bool backdrop,
          std::span<const std::uint8_t> logo) {
    // The card's height comes from its content, while the width is fixed.
    const auto h = static_cast<float>(content.Height());
    canvas.Fill(0, 0, W, h, 8, backdrop ? palette.Flyout : palette.Solid);
    canvas.Stroke(0.5f, 0.5f, W - 1, h - 1, 7.5f, palette.Border, 1);
    switch (content.Kind) {
    case HoverCardKind::Single:
        DrawSingle(canvas, content, palette);
        return;
    case HoverCardKind::List:
        DrawList(canvas, content, palette);
        return;
    // Any kind other than Single or List draws the empty hint.
    default:
        DrawEmpty(canvas, content, palette, logo);
        return;
    }
}

float Scale(unsigned dpi, const Bounds& work, int height) {
    const float monitor = static_cast<float>(dpi) / 96.0f;
    const float across = static_cast<float>(work.Width() - 16) / Width;
    const float down = static_cast<float>(work.Height() - 16) / static_cast<float>(height);
    // Example: at 96 DPI on a 1920 × 1040 work area with height 130, the factors are 1, 7.7 and
    // 7.9, so the scale is 1. A work area 16 DIP or narrower gives zero or less.
    return std::min({ monitor, across, down });
}

Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int height, float scale,
             std::optional<int> edgeHint) {
    using Motion::Pixels;
    // The card size, the 12 DIP gap and the 8 DIP inset are all converted with the same scale.
    return HoverCardPlacement::Place(anchor, monitor, work, Pixels(Width, scale), Pixels(static_cast<float>(height), scale),
                                     Pixels(12, scale), Pixels(8, scale), edgeHint);
}

}  // namespace Tovra::Tray::HoverCardScene
