/*
 * Draws the panel's shared small controls from canvas primitives in DIP coordinates and slides
 * switch thumbs on their own composition layers. SwitchRect gives the track that DrawSwitch
 * outlines, and SwitchThumb::Update positions the thumb inside that same rect, so both need the
 * same rectangle. ThumbMotion records the last slide, so that a flip partway through can start
 * from the thumb's current eased position.
 */
#include "tray/panel/PanelControls.h"

#include <cmath>
#include <numbers>

#include "tray/panel/PanelGeometry.h"
#include "tray/panel/SceneStyle.h"

namespace Tovra::Tray::PanelControls {

namespace {
using namespace SceneStyle;
constexpr float IconStroke = 1.3f;

}  // namespace

// The x position is fixed at 282, and the track is centred vertically in the row. Example: a row
// at Y 100 with height 40 gives a track at Y 110.
PanelRect SwitchRect(const PanelRect& row) { return PanelRect{ 282, row.Y + (row.Height - 20) / 2, 40, 20 }; }

void DrawSwitch(ICanvas& canvas, const Palette& palette, const PanelRect& rect, bool on) {
    // An off track is outline only. The radius is half the 20 DIP height, which rounds the ends
    // fully.
    if (on) canvas.Fill(rect.X, rect.Y, rect.Width, rect.Height, 10, palette.Accent);
    canvas.Stroke(rect.X + 0.5f, rect.Y + 0.5f, rect.Width - 1, rect.Height - 1, 9.5f,
                  on ? palette.Accent : palette.Secondary, 1);
}

void DrawCheckbox(ICanvas& canvas, const Palette& palette, float x, float y, bool ticked, bool enabled, Color color) {
    if (!ticked) {
        // An unticked box is an outline inset by about half its stroke. When disabled, it uses
        // Muted at alpha 90.
        canvas.Stroke(x + 0.6f, y + 0.6f, 14.8f, 14.8f, 3.6f, enabled ? color : WithAlpha(palette.Muted, 90), 1.3f);
        return;
    }
    // A ticked box is filled and carries a two-segment tick mark; when disabled, the fill is Muted
    // at alpha 120.
    canvas.Fill(x, y, 16, 16, 4, enabled ? palette.Accent : WithAlpha(palette.Muted, 120));
    const Color mark = enabled ? palette.ButtonText : palette.Solid;
    canvas.Line(x + 3.8f, y + 8.2f, x + 6.7f, y + 11.1f, mark, 1.6f);
    canvas.Line(x + 6.7f, y + 11.1f, x + 12.2f, y + 5.2f, mark, 1.6f);
}

void DrawChevron(ICanvas& canvas, const Palette& palette, float cx, float cy, float progress) {
    // The chevron is defined pointing right, with its apex at dx 2, and is rotated by progress ×
    // 90°. In y-down coordinates, progress 1 moves the apex to (0, 2), so it points down.
    const double a = progress * std::numbers::pi / 2;
    const double c = std::cos(a), s = std::sin(a);
    const auto at = [&](double dx, double dy) {
        return PointF{ static_cast<float>(cx + dx * c - dy * s), static_cast<float>(cy + dx * s + dy * c) };
    };
    const PointF p0 = at(-1.5, -3.5), p1 = at(2, 0), p2 = at(-1.5, 3.5);
    canvas.Line(p0.X, p0.Y, p1.X, p1.Y, palette.Muted, 1.4f);
    canvas.Line(p1.X, p1.Y, p2.X, p2.Y, palette.Muted, 1.4f);
}

void DrawSettingIcon(ICanvas& canvas, const Palette& palette, int row, float x, float y) {
    const Color ink = palette.Secondary;
    const auto line = [&](float x0, float y0, float x1, float y1) {
        canvas.Line(x + x0, y + y0, x + x1, y + y1, ink, IconStroke);
    };
    const auto outline = [&](float ox, float oy, float w, float h, float r) {
        canvas.Stroke(x + ox, y + oy, w, h, r, ink, IconStroke);
    };
    const auto curve = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
        canvas.Cubic(x + x0, y + y0, x + x1, y + y1, x + x2, y + y2, x + x3, y + y3, ink);
    };
    constexpr float Pi = std::numbers::pi_v<float>;
    // Rows other than 0–9 return without drawing anything.
    switch (row) {
    case 0:  // the taskbar's place on the screen
        outline(1, 2.5f, 14, 11, 1.4f);
        line(1, 10, 15, 10);
        line(10.5f, 11.8f, 12.5f, 11.8f);
        return;
    case 1:  // the taskbar strip
        outline(1.5f, 9.5f, 13, 5, 1.2f);
        line(10.5f, 12, 12.5f, 12);
        return;
    case 2:  // the battery line
        outline(1, 4, 14, 8, 3.2f);
        line(4, 8, 6.5f, 8);
        line(9.5f, 8, 12, 8);
        return;
    case 3:  // colours
        canvas.Ring(x + 8, y + 4.5f, 2.2f, ink, 1.2f);
        canvas.Ring(x + 4.6f, y + 10.8f, 2.2f, ink, 1.2f);
        canvas.Dot(x + 11.4f, y + 10.8f, 2.4f, ink);
        return;
    case 4:  // the reminder bell
        canvas.Arc(x + 8, y + 7, 4, Pi, 2 * Pi, ink, IconStroke);
        line(4, 7, 4, 11);
        line(12, 7, 12, 11);
        line(4, 11, 2.8f, 12.5f);
        line(12, 11, 13.2f, 12.5f);
        line(2.8f, 12.5f, 13.2f, 12.5f);
        curve(6.5f, 14, 7, 15.4f, 9, 15.4f, 9.5f, 14);
        return;
    case 5:  // the hourglass of the run time
        line(3.5f, 1.8f, 12.5f, 1.8f);
        line(3.5f, 14.2f, 12.5f, 14.2f);
        line(4.6f, 1.8f, 8, 8);
        line(11.4f, 1.8f, 8, 8);
        line(8, 8, 4.6f, 14.2f);
        line(8, 8, 11.4f, 14.2f);
        line(6.2f, 12.6f, 9.8f, 12.6f);
        return;
    case 6:  // the poll clock
        canvas.Ring(x + 8, y + 8, 6, ink, IconStroke);
        line(8, 4.8f, 8, 8);
        line(8, 8, 10.2f, 9.4f);
        return;
    case 7: {  // the theme: half light, half dark
        canvas.Ring(x + 8, y + 8, 5.8f, ink, IconStroke);
        // The solid dot is clipped to the right half of the ring's box, so only that half is
        // filled.
        ClipScope clip(canvas, PanelRect{ x + 8, y + 1, 7, 14 });
        canvas.Dot(x + 8, y + 8, 5.8f, ink);
        return;
    }
    case 8:  // the game pad
        line(4.5f, 4.5f, 11.5f, 4.5f);
        curve(11.5f, 4.5f, 13.35f, 4.5f, 14.75f, 6.05f, 14.5f, 7.9f);
        line(14.5f, 7.9f, 14, 11.2f);
        curve(14, 11.2f, 13.75f, 12.6f, 12.05f, 13.1f, 11.2f, 12);
        line(11.2f, 12, 9.8f, 10);
        line(9.8f, 10, 6.2f, 10);
        line(6.2f, 10, 4.8f, 12);
        curve(4.8f, 12, 3.95f, 13.1f, 2.25f, 12.6f, 2, 11.2f);
        line(2, 11.2f, 1.5f, 7.9f);
        curve(1.5f, 7.9f, 1.25f, 6.05f, 2.65f, 4.5f, 4.5f, 4.5f);
        line(5, 7, 5, 9);
        line(4, 8, 6, 8);
        return;
    case 9:  // power
        line(8, 2, 8, 7.5f);
        canvas.Arc(x + 8, y + 8.13f, 5.2f, -0.856f, 3.997593f, ink, IconStroke);
        return;
    default:
        return;
    }
}

float ThumbMotion::At(std::int64_t now) const {
    // t reaches 1 at 200 ms after Start. The position between From and To follows
    // PanelLayout::Ease(t).
    const double t = static_cast<double>(now - Start) / 200.0;
    return From + (To - From) * static_cast<float>(PanelLayout::Ease(t));
}

void SwitchThumb::Update(Composition& composition, Composition::Layer& parent, const Palette& palette,
                         const PanelRect& rect, bool on, bool animations, std::int64_t now) {
    // The layer is created on the first update, 12 × 12 under parent, and reused by every later
    // call.
    if (!layer_) layer_ = std::make_unique<Composition::Layer>(composition, &parent, 0.0f, 0.0f, 12.0f, 12.0f);
    // Y follows the rect on every call: (20 − 12) / 2 = 4 DIP below the track top.
    layer_->SetY(rect.Y + 4);
    // Off sits 4 DIP in from the left. On adds 20, which leaves the 12 DIP thumb 4 DIP from the 40
    // DIP track's right end.
    const float target = rect.X + 4 + (on ? 20.0f : 0.0f);
    // When the thumb is already heading to, or resting at, this target, nothing is redrawn or
    // restarted.
    if (motion_ && motion_->To == target) return;
    const Color ink = on ? palette.Solid : palette.Secondary;
    layer_->Draw([&](ICanvas& canvas) { canvas.Dot(6, 6, 6, ink); });
    // The slide starts from the current eased position only when animations are on and an earlier
    // motion exists. Otherwise the thumb jumps straight to the target.
    const float start = animations && motion_ ? motion_->At(now) : target;
    if (start == target) layer_->SetX(target);
    else layer_->AnimateX(start, target, 200);
    // The motion is recorded even for jumps, because the next call compares against its To.
    motion_ = ThumbMotion{ start, target, now };
}

}  // namespace Tovra::Tray::PanelControls
