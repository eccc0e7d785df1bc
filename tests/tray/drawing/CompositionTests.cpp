/*
 * Tests Composition over a RecordingCompositionDevice, which writes every visual it makes, with
 * its size, offsets, clip, curves and release state, into a CompositionRecord that the test reads
 * back. Visuals[0] is the root, and each Layer adds the next visual as a child of the parent
 * passed in. Layers convert DIPs to pixels by the composition's scale, and the tests compare their
 * animations with curves built by Composition::Animate. Failures that disposal swallows go to a
 * DrawingLog, captured into the fixture's vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tray/drawing/LogCapture.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/RecordingComposition.h"

using namespace Tovra::Tray;

namespace {

using Testing::Logged;

// Make must run before the record is read, because it replaces the record with the one the new
// device writes to.
class CompositionTest : public testing::Test {
protected:
    // The captured log holds a reference to the fixture's vector. The vector outlives the
    // composition, which is local to each test.
    std::unique_ptr<Composition> Make(float scale) {
        record = std::make_shared<CompositionRecord>();
        return std::make_unique<Composition>(std::make_unique<RecordingCompositionDevice>(record), scale,
                                             Testing::CaptureLog(log));
    }
    // The value a curve starts from, which is the constant of its first segment.
    static float Start(const AnimationCurve& curve) { return curve.Segments.front().Constant; }

    std::shared_ptr<CompositionRecord> record;
    std::vector<Logged> log;
};

}  // namespace

TEST_F(CompositionTest, RootIsABareVisualSetAsTheTargetsRoot) {
    auto composition = Make(1.5f);
    ASSERT_NE(record->Root, nullptr);
    EXPECT_EQ(record->Root->Width, 0);
    EXPECT_EQ(record->Root->Height, 0);
    // The root has no surface, so drawing on it throws.
    try {
        composition->Root().Draw([](ICanvas&) {});
        FAIL() << "drawing a layer without surface must fail";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "图层表面不可用");
    }
}

TEST_F(CompositionTest, LayersAreRoundedPixelsStackedInCreationOrder) {
    auto composition = Make(1.5f);
    // 248 × 1.5 = 372 and 126 × 1.5 = 189 pixels. The offsets 3.75 and 15.75 round to 4 and 16.
    Composition::Layer card(*composition, &composition->Root(), 2.5f, 10.5f, 248, 126);
    Composition::Layer top(*composition, &composition->Root(), 0, 0, 10, 10);
    const RecordedVisual& visual = *record->Visuals[1];
    EXPECT_EQ(visual.Width, 372);
    EXPECT_EQ(visual.Height, 189);
    EXPECT_EQ(visual.OffsetX, 4.0f);  // 3.75 rounded
    EXPECT_EQ(visual.OffsetY, 16.0f);
    EXPECT_EQ(card.BaseY(), 16);
    ASSERT_EQ(record->Root->Children.size(), 2u);
    EXPECT_EQ(record->Root->Children[0], &visual);
    EXPECT_EQ(record->Root->Children[1], record->Visuals[2].get());

    // Clip sizes are rounded to pixels.
    card.Clip(248, 126.3f);
    EXPECT_EQ(visual.Clip, (PointF{ 372, 189 }));  // 189.45 rounded
    card.SetX(1.25f);
    EXPECT_EQ(visual.OffsetX, 1.875f);  // not rounded
    // Unlike SetX, SetY rounds: 1.25 × 1.5 = 1.875 becomes 2.
    card.SetY(1.25f);
    EXPECT_EQ(visual.OffsetY, 2.0f);
    EXPECT_EQ(card.BaseY(), 16);  // SetY leaves the base of vertical motions alone
}

TEST_F(CompositionTest, DrawingHandsTheCallbackACanvasOfTheLayer) {
    auto composition = Make(2);
    Composition::Layer layer(*composition, &composition->Root(), 0, 0, 20, 20);
    // The callback receives a canvas for this layer's surface, drawn at the composition's scale of
    // 2.
    layer.Draw([](ICanvas& canvas) { canvas.Fill(1, 2, 3, 4, 0, Color{ 0xFF0000, 255 }); });
    const RecordedVisual& visual = *record->Visuals[1];
    EXPECT_EQ(visual.Draws, 1);
    EXPECT_EQ(visual.DrawScale, 2.0f);
    ASSERT_EQ(visual.Canvas.Commands().size(), 1u);
    EXPECT_EQ(visual.Canvas.Commands()[0].Op, CanvasOp::Fill);
}

TEST_F(CompositionTest, OpenAndCloseMoveFromTheBaseAndFade) {
    auto composition = Make(1.5f);
    Composition::Layer layer(*composition, &composition->Root(), 0, 10.5f, 100, 100);
    const RecordedVisual& visual = *record->Visuals[1];

    // Open starts 24 pixels below BaseY, at 40, and rises to 16 over 0.25 s while fading in, both
    // with Enter easing.
    layer.Open(0, false);
    ASSERT_TRUE(visual.OffsetYCurve && visual.OpacityCurve);
    EXPECT_EQ(Start(*visual.OffsetYCurve), 40.0f);  // 16 + rounded 24
    EXPECT_EQ(visual.OffsetYCurve->EndValue, 16.0f);
    EXPECT_DOUBLE_EQ(*visual.OffsetYCurve->EndTime, 0.25);
    EXPECT_EQ(*visual.OffsetYCurve, Composition::Animate(40, 16, 0, 0.25, Ease::Enter()));
    EXPECT_EQ(*visual.OpacityCurve, Composition::Animate(0, 1, 0, 0.25, Ease::Enter()));

    // With the second argument true, the drop is 9 pixels, the slide lasts 0.3 s, and the fade
    // lasts 0.2 s with Standard easing, all after a 0.1 s delay.
    layer.Open(0.1, true);
    EXPECT_EQ(*visual.OffsetYCurve, Composition::Animate(25, 16, 0.1, 0.3, Ease::Enter()));  // 16 + rounded 9
    EXPECT_EQ(*visual.OpacityCurve, Composition::Animate(0, 1, 0.1, 0.2, Ease::Standard()));
    // With a delay the layer waits at its start, fully transparent.
    EXPECT_EQ(Motion::ValueAt(*visual.OffsetYCurve, 0.05), 25.0f);
    EXPECT_EQ(Motion::ValueAt(*visual.OpacityCurve, 0.05), 0.0f);

    // Close reverses Open in 0.12 s with Exit easing, from BaseY down 24 pixels and from opaque to
    // clear.
    layer.Close();
    EXPECT_EQ(*visual.OffsetYCurve, Composition::Animate(16, 40, 0, 0.12, Ease::Exit()));
    EXPECT_EQ(*visual.OpacityCurve, Composition::Animate(1, 0, 0, 0.12, Ease::Exit()));
}

TEST_F(CompositionTest, HorizontalMotionsScaleAndRoundAsTheirTableSays) {
    auto composition = Make(1.5f);
    Composition::Layer layer(*composition, &composition->Root(), 0, 0, 100, 100);
    const RecordedVisual& visual = *record->Visuals[1];
    // 10.5 × 1.5 = 15.75 starts the slide at a rounded 16 pixels, while PageMotion's −1.25 × 1.5 =
    // −1.875 is left unrounded.
    layer.SlideIn(10.5f);
    EXPECT_EQ(*visual.OffsetXCurve, Composition::Animate(16, 0, 0, 0.35, Ease::Enter()));
    layer.PageMotion(-1.25f, 0, 0.5f, 1);
    EXPECT_EQ(*visual.OffsetXCurve, Composition::Animate(-1.875f, 0, 0, 0.25, Ease::Enter()));
    EXPECT_EQ(*visual.OpacityCurve, Composition::Animate(0.5f, 1, 0, 0.25, Ease::Enter()));
    // 10 DIPs become 15 pixels and 400 becomes 0.4 s.
    layer.AnimateX(0, 10, 400);
    EXPECT_EQ(*visual.OffsetXCurve, Composition::Animate(0, 15, 0, 0.4, Ease::Enter()));
}

TEST_F(CompositionTest, BreatheRepeatsForEverAndSpinRestartsEachTime) {
    auto composition = Make(1.25f);
    Composition::Layer layer(*composition, &composition->Root(), 0, 0, 100, 100);
    const RecordedVisual& visual = *record->Visuals[1];
    // Two 12-piece halves of 0.8 s make one 1.6 s round with its turn at 0.8, where opacity is
    // 0.85. No end time and a 1.6 s repeat keep it going.
    layer.Breathe();
    ASSERT_TRUE(visual.OpacityCurve);
    EXPECT_EQ(visual.OpacityCurve->Segments.size(), 24u);
    EXPECT_FALSE(visual.OpacityCurve->EndTime.has_value());
    EXPECT_EQ(visual.OpacityCurve->RepeatBegin, 1.6);
    EXPECT_EQ(visual.OpacityCurve->RepeatDuration, 1.6);
    EXPECT_EQ(visual.OpacityCurve->Segments[12].Begin, 0.8);
    EXPECT_NEAR(Motion::ValueAt(*visual.OpacityCurve, 0.8), 0.85f, 1e-5);
    EXPECT_NEAR(Motion::ValueAt(*visual.OpacityCurve, 1.6 + 0.8), 0.85f, 1e-5);  // the second round

    // Each call starts the rotation anew, and the centre 7 × 1.25 = 8.75 rounds to 9 pixels.
    layer.Spin(7);
    layer.Spin(7);
    EXPECT_EQ(visual.Rotations, 2);
    EXPECT_EQ(visual.RotationCenter, 9.0f);  // 8.75 rounded
    EXPECT_EQ(*visual.RotationCurve, Composition::Animate(0, 360, 0, 0.6, Ease::Spin()));
}

TEST_F(CompositionTest, ResetsTouchTheOpacityOnlyOfLayersThatFaded) {
    auto composition = Make(1);
    Composition::Layer layer(*composition, &composition->Root(), 0, 0, 100, 100);
    const RecordedVisual& visual = *record->Visuals[1];
    // A layer that never faded is moved back without gaining an opacity effect.
    layer.SetX(30);
    layer.ResetPageMotion();
    EXPECT_EQ(visual.OffsetX, 0.0f);
    EXPECT_FALSE(visual.HasOpacityEffect);
    // After a fade, ResetOpacity sets opacity to 1.
    layer.Fade(1, 0, 0, 0.13, Ease::Exit());
    layer.ResetOpacity();
    EXPECT_EQ(visual.Opacity, 1.0f);
    EXPECT_FALSE(visual.OpacityCurve.has_value());  // the running fade is replaced
}

TEST_F(CompositionTest, DisposalDetachesOnceAndLogsARefusedRemoval) {
    auto composition = Make(1);
    auto first = std::make_unique<Composition::Layer>(*composition, &composition->Root(), 0, 0, 10, 10);
    auto second = std::make_unique<Composition::Layer>(*composition, &composition->Root(), 0, 0, 10, 10);
    // The second Dispose is a no-op, so only one child is removed.
    first->Dispose();
    first->Dispose();
    EXPECT_EQ(record->Root->Children.size(), 1u);
    EXPECT_TRUE(record->Visuals[1]->Released);

    // Removal now throws inside the device. Dispose logs the message with that error's text and
    // carries on.
    record->FailRemoval = true;
    second->Dispose();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Message, "释放图层失败");
    EXPECT_EQ(log[0].Error, "移除图层失败");
    EXPECT_TRUE(record->Visuals[2]->Released);  // disposal went on

    composition->Commit();
    EXPECT_EQ(record->Commits, 1);
    // Disposing twice is allowed, and it releases both the device and the root. Any later Commit
    // throws ObjectDisposedError.
    composition->Dispose();
    composition->Dispose();
    EXPECT_TRUE(record->Released);
    EXPECT_TRUE(record->Root->Released);
    EXPECT_THROW(composition->Commit(), ObjectDisposedError);
}

namespace {
// A device whose visuals cannot be made: the composition must leave nothing behind.
class RefusingDevice final : public ICompositionDevice {
public:
    // The flag pointer lets the test observe the destruction after the composition has gone.
    explicit RefusingDevice(bool* destroyed) : destroyed_(destroyed) {}
    ~RefusingDevice() override { *destroyed_ = true; }
    // Returning null makes the composition's constructor fail when it creates its root.
    std::unique_ptr<ICompositionVisual> CreateVisual(int, int) override { return nullptr; }
    void SetRoot(ICompositionVisual&) override {}
    void Commit() override {}
    void Trim() override {}

private:
    bool* destroyed_;
};
}  // namespace

// The constructor throws InvalidOperationError for the null root, and the device handed to it is
// destroyed on the way out. The log here is null.
TEST(Composition, AFailedConstructionReleasesTheDevice) {
    bool destroyed = false;
    try {
        Composition composition(std::make_unique<RefusingDevice>(&destroyed), 1, nullptr);
        FAIL();
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "合成图层为空");
    }
    EXPECT_TRUE(destroyed);
}
