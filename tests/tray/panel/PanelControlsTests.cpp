/*
 * Draws the panel's small controls on a recording canvas and checks the recorded shapes, inks and
 * coordinates. The controls covered are the switch track, check boxes in each ticked and enabled
 * state, the chevron turning from right to down, and the setting icons' bounds and clip balance.
 * The Thumbs fixture then drives a SwitchThumb through a recording composition, where each Update
 * places the thumb, redraws it or starts a ThumbMotion. Motions are checked through their From, To
 * and At values, including a reversal mid-slide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/PanelControls.h"

namespace Tovra::Tray::PanelControls {
namespace {

const Palette Light = Palette::Create(false);

TEST(PanelControls, SwitchTrackFillsOnlyWhenOn) {
    // The switch sits 22 DIPs from the row's right edge (344 − 22 − 40 = 282) and is centred
    // vertically: 100 + (40 − 20) / 2 = 110.
    const PanelRect rect = SwitchRect(PanelRect{ 0, 100, 344, 40 });
    EXPECT_EQ(rect, (PanelRect{ 282, 110, 40, 20 }));
    RecordingCanvas on, off;
    DrawSwitch(on, Light, rect, true);
    DrawSwitch(off, Light, rect, false);
    ASSERT_EQ(on.CommandsOf(CanvasOp::Fill).size(), 1u);
    // When on, the track is a single pill fill with radius 10, half its height.
    EXPECT_EQ(on.CommandsOf(CanvasOp::Fill)[0].Args, (std::vector<float>{ 282, 110, 40, 20, 10 }));
    EXPECT_EQ(on.CommandsOf(CanvasOp::Stroke)[0].Ink, Light.Accent);
    EXPECT_TRUE(off.CommandsOf(CanvasOp::Fill).empty());
    EXPECT_EQ(off.CommandsOf(CanvasOp::Stroke)[0].Ink, Light.Secondary);
    // The off outline is inset half a DIP (39 × 19, radius 9.5, width 1) so the one-DIP stroke
    // stays inside the rect.
    EXPECT_EQ(off.CommandsOf(CanvasOp::Stroke)[0].Args, (std::vector<float>{ 282.5f, 110.5f, 39, 19, 9.5f, 1 }));
}

TEST(PanelControls, CheckBoxesShowTickedEnabledAndDisabledStates) {
    // Each case names the expected first shape, its ink, and how many tick lines follow it.
    struct Case {
        bool Ticked, Enabled;
        CanvasOp Shape;
        Color Ink;
        std::size_t Lines;
    };
    // A caller-given colour, used only for the outline of an enabled, unticked box.
    const Color given{ 0x123456, 255 };
    const Case cases[] = {
        { false, true, CanvasOp::Stroke, given, 0 },
        { false, false, CanvasOp::Stroke, Color{ Light.Muted.Rgb, 90 }, 0 },
        { true, true, CanvasOp::Fill, Light.Accent, 2 },
        { true, false, CanvasOp::Fill, Color{ Light.Muted.Rgb, 120 }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Ticked << c.Enabled);
        RecordingCanvas canvas;
        DrawCheckbox(canvas, Light, 10, 20, c.Ticked, c.Enabled, given);
        // The box comes first and the tick's lines follow, so the command count is 1 + Lines.
        ASSERT_EQ(canvas.Commands().size(), 1 + c.Lines);
        EXPECT_EQ(canvas.Commands()[0].Op, c.Shape);
        EXPECT_EQ(canvas.Commands()[0].Ink, c.Ink);
        for (const auto& line : canvas.CommandsOf(CanvasOp::Line)) {
            // Tick lines use ButtonText on an enabled box and the Solid ink on a disabled one.
            EXPECT_EQ(line.Ink, c.Enabled ? Light.ButtonText : Light.Solid);
        }
    }
}

TEST(PanelControls, ChevronTurnsFromRightToDown) {
    // Returns the end point of the chevron's first stroke, which is its tip.
    const auto tip = [](float progress) {
        RecordingCanvas canvas;
        DrawChevron(canvas, Light, 100, 50, progress);
        const auto lines = canvas.CommandsOf(CanvasOp::Line);
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].Ink, Light.Muted);
        return PointF{ lines[0].Args[2], lines[0].Args[3] };
    };
    // The tip sits 2 DIPs from the centre (100, 50). Progress 0 points right and 1 points down,
    // while 0.5 lies on the 45° line at 2 · cos 45° = √2 along each axis, so the turn is a
    // rotation in proportion to progress.
    EXPECT_NEAR(tip(0).X, 102, 1e-4);
    EXPECT_NEAR(tip(0).Y, 50, 1e-4);
    EXPECT_NEAR(tip(1).X, 100, 1e-4);
    EXPECT_NEAR(tip(1).Y, 52, 1e-4);
    EXPECT_NEAR(tip(0.5f).X, 100 + std::sqrt(2.0f), 1e-4);  // 45°, down and right
    EXPECT_NEAR(tip(0.5f).Y, 50 + std::sqrt(2.0f), 1e-4);
}

TEST(PanelControls, SettingIconsStayInTheirBoxAndBalanceTheirClip) {
    // Rows −1 and 10 are outside the ten icons and must draw nothing. Every drawn line must stay
    // in the 16 × 16 box at (40, 60), with 0.01 of slack for float error.
    for (int row = -1; row <= 10; ++row) {
        SCOPED_TRACE(row);
        RecordingCanvas canvas;
        DrawSettingIcon(canvas, Light, row, 40, 60);
        EXPECT_EQ(canvas.Commands().empty(), row < 0 || row > 9);
        EXPECT_EQ(canvas.ClipDepth(), 0);
        for (const auto& c : canvas.Commands()) {
            // Clip commands carry no ink, so they are skipped before the colour check.
            if (c.Op == CanvasOp::PopClip || c.Op == CanvasOp::PushClip) continue;
            EXPECT_EQ(c.Ink, Light.Secondary);
            if (c.Op == CanvasOp::Line) {
                for (int k = 0; k < 4; k += 2) {
                    EXPECT_GE(c.Args[k], 40 - 0.01f);
                    EXPECT_LE(c.Args[k], 56 + 0.01f);
                    EXPECT_GE(c.Args[k + 1], 60 - 0.01f);
                    EXPECT_LE(c.Args[k + 1], 76 + 0.01f);
                }
            }
        }
    }
    RecordingCanvas half;
    DrawSettingIcon(half, Light, 7, 0, 0);
    // Icon 7 drawn at the origin clips to a box at x 8, y 1 that is 7 wide and 14 tall.
    EXPECT_EQ(half.CommandsOf(CanvasOp::PushClip)[0].Args, (std::vector<float>{ 8, 1, 7, 14 }));
}

// Every visual the recording composition makes is appended to record, so the thumb's visual is the
// last one recorded.
class Thumbs : public testing::Test {
protected:
    Thumbs() : composition(std::make_unique<RecordingCompositionDevice>(record), 1.0f, nullptr),
               page(composition, &composition.Root(), 0, 0, 344, 400) {}
    const RecordedVisual& ThumbVisual() const { return *record->Visuals.back(); }

    // Declared before composition, so it is initialised first; the composition's device is handed
    // the same record.
    std::shared_ptr<CompositionRecord> record = std::make_shared<CompositionRecord>();
    Composition composition;
    // A 344 × 400 layer under the composition root, on which the thumb's visual is placed.
    Composition::Layer page;
    SwitchThumb thumb;
    const PanelRect rect{ 282, 110, 40, 20 };
};

TEST_F(Thumbs, WithoutAnimationsTheThumbJumpsAndRecolours) {
    thumb.Update(composition, page, Light, rect, false, false, 0);
    // When off, the thumb sits 4 DIPs inside the track's left and top edges (282 + 4 = 286, 110 +
    // 4 = 114); when on, it moves 20 to 306.
    EXPECT_EQ(ThumbVisual().OffsetX, 286);
    EXPECT_EQ(ThumbVisual().OffsetY, 114);
    thumb.Update(composition, page, Light, rect, true, false, 10);
    EXPECT_EQ(ThumbVisual().OffsetX, 306);
    // With animations off the offset is set directly with no curve, and the on thumb is drawn in
    // the Solid ink over the filled track.
    EXPECT_FALSE(ThumbVisual().OffsetXCurve.has_value());
    EXPECT_EQ(ThumbVisual().Canvas.CommandsOf(CanvasOp::Dot)[0].Ink, Light.Solid);
    // An unchanged switch leaves its thumb alone.
    const int draws = ThumbVisual().Draws;
    thumb.Update(composition, page, Light, rect, true, false, 20);
    // With the same state and rect, Update leaves the visual undrawn.
    EXPECT_EQ(ThumbVisual().Draws, draws);
}

TEST_F(Thumbs, FlippedTwiceTheThumbReversesFromWhereItStands) {
    thumb.Update(composition, page, Light, rect, false, true, 0);  // a new switch: placed, no slide
    EXPECT_FALSE(ThumbVisual().OffsetXCurve.has_value());
    // Flipping on at 1000 starts a motion from 286.
    thumb.Update(composition, page, Light, rect, true, true, 1000);
    ASSERT_TRUE(ThumbVisual().OffsetXCurve.has_value());
    EXPECT_EQ(thumb.Motion()->From, 286);
    // Flipping back 100 ms later starts the new motion from wherever the thumb stands at 1100, not
    // from 306, so the slide reverses without a jump.
    thumb.Update(composition, page, Light, rect, false, true, 1100);
    const float middle = ThumbMotion{ 286, 306, 1000 }.At(1100);
    EXPECT_GT(middle, 286);
    EXPECT_LT(middle, 306);
    EXPECT_FLOAT_EQ(thumb.Motion()->From, middle);
    EXPECT_EQ(thumb.Motion()->To, 286);
    EXPECT_EQ(ThumbVisual().Canvas.CommandsOf(CanvasOp::Dot)[0].Ink, Light.Secondary);
    // At clamps: before the start it returns From, and long after it returns To.
    EXPECT_EQ((ThumbMotion{ 0, 10, 0 }.At(-5)), 0);
    EXPECT_EQ((ThumbMotion{ 0, 10, 0 }.At(500)), 10);
}

}  // namespace
}  // namespace Tovra::Tray::PanelControls
