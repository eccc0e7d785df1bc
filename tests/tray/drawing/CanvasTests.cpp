/*
 * Tests the drawing primitives of RecordingCanvas, which stores each call as a CanvasCommand
 * holding its op, float Args, ink, text and flags instead of drawing. Each test draws, filters the
 * record by op with CommandsOf, and checks the arguments against hand-computed numbers.
 * ClearCommands empties the record so one canvas can serve several cases in a row. The last two
 * tests cover ClipScope unwinding and the pure TextFormats choices of font family, wrapping and
 * alignment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/drawing/TextFormats.h"

using namespace Tovra::Tray;

namespace {
// A fixed colour whose value each recorded command must carry back unchanged.
const Color Ink{ 0x1B1B1B, 255 };

std::vector<CanvasCommand> OfOp(const RecordingCanvas& canvas, CanvasOp op) { return canvas.CommandsOf(op); }
}  // namespace

// The control points (0,0), (0,12), (12,12), (12,0) give, at t = 0.5, x = 0.375·12 + 0.125·12 = 6
// and y = 0.375·12 + 0.375·12 = 9. With 12 equal steps, segment 5 ends exactly at t = 6/12.
TEST(Canvas, CubicIsTwelveSegmentsOfFixedWidth) {
    RecordingCanvas canvas;
    canvas.Cubic(0, 0, 0, 12, 12, 12, 12, 0, Ink);
    const auto lines = OfOp(canvas, CanvasOp::Line);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front().Args[0], 0.0f);
    EXPECT_EQ(lines.front().Args[1], 0.0f);
    EXPECT_FLOAT_EQ(lines.back().Args[2], 12.0f);
    // Near rather than equal, because evaluating the polynomial at t = 1 in float can leave a tiny
    // residue.
    EXPECT_NEAR(lines.back().Args[3], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(lines[5].Args[2], 6.0f);  // t = 0.5 on a symmetric curve: the middle
    EXPECT_FLOAT_EQ(lines[5].Args[3], 9.0f);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Args[4] is the stroke width, which is 1.3 on every segment because Cubic takes no width
        // argument.
        EXPECT_EQ(lines[i].Args[4], 1.3f);
        EXPECT_EQ(lines[i].Ink, Ink);
        if (i > 0) {  // segments join end to start
            EXPECT_EQ(lines[i].Args[0], lines[i - 1].Args[2]);
            EXPECT_EQ(lines[i].Args[1], lines[i - 1].Args[3]);
        }
    }
}

// With y growing downward, angle −π/2 on centre (10,10) and radius 5 is (10,5) and angle 0 is
// (15,10). Segment 8 ends at 9/18 of the sweep, which is angle 0.
TEST(Canvas, ArcTurnsClockwiseInEighteenSegments) {
    RecordingCanvas canvas;
    const float pi = std::numbers::pi_v<float>;
    canvas.Arc(10, 10, 5, -pi / 2, pi / 2, Ink, 2);
    const auto lines = OfOp(canvas, CanvasOp::Line);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_NEAR(lines.front().Args[0], 10, 1e-4);  // from the top
    EXPECT_NEAR(lines.front().Args[1], 5, 1e-4);
    EXPECT_NEAR(lines[8].Args[2], 15, 1e-4);       // through the right-most point
    EXPECT_NEAR(lines[8].Args[3], 10, 1e-4);
    EXPECT_NEAR(lines.back().Args[3], 15, 1e-4);   // to the bottom
    for (const auto& line : lines) {
        EXPECT_GE(line.Args[2], 10 - 1e-4);         // the right half only
        EXPECT_EQ(line.Args[4], 2.0f);
    }
    canvas.ClearCommands();
    // A zero sweep, with start equal to end, may only record degenerate lines. The loop checks
    // whatever is recorded without asserting a count.
    canvas.Arc(10, 10, 5, 1, 1, Ink, 2);
    for (const auto& line : OfOp(canvas, CanvasOp::Line)) {
        EXPECT_EQ(line.Args[0], line.Args[2]);
        EXPECT_EQ(line.Args[1], line.Args[3]);
    }
}

TEST(Canvas, BitmapNeedsAWholeBuffer) {
    RecordingCanvas canvas;
    // A 64 × 64 image at 4 bytes per pixel needs 16384 bytes, so 16383 is one byte short.
    const std::vector<std::uint8_t> shortBuffer(16383), whole(16384);
    try {
        canvas.Bitmap(shortBuffer, 64, 64, 0, 0, 20, 20, 1);
        FAIL() << "a short buffer was drawn";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "source");
        EXPECT_STREQ(e.what(), "位图缓冲长度不足");
    }
    EXPECT_THROW(canvas.Bitmap(whole, 0, 64, 0, 0, 20, 20, 1), ArgumentError);
    EXPECT_THROW(canvas.Bitmap(whole, 64, 0, 0, 0, 20, 20, 1), ArgumentError);
    // −64 × −64 × 4 is also 16384, so a length check alone would pass this case. The dimensions
    // themselves must be rejected.
    EXPECT_THROW(canvas.Bitmap(whole, -64, -64, 0, 0, 20, 20, 1), ArgumentError);  // no wrap-around
    EXPECT_THROW(canvas.Bitmap({}, 1, 1, 0, 0, 1, 1, 0), ArgumentError);
    // Each rejected call throws before recording anything.
    EXPECT_TRUE(canvas.Commands().empty());
    canvas.Bitmap(whole, 64, 64, 2, 3, 20, 21, 1);
    ASSERT_EQ(canvas.Commands().size(), 1u);
    // The seven arguments are recorded as floats in the order they were passed.
    EXPECT_EQ(canvas.Commands()[0].Args, (std::vector<float>{ 64, 64, 2, 3, 20, 21, 1 }));
}

TEST(Canvas, EmptyTextDrawsNothing) {
    RecordingCanvas canvas;
    EXPECT_EQ(canvas.Text("", 0, 0, 100, 20, 14, Ink, 400, false, 0, true), 0.0f);
    EXPECT_EQ(canvas.Measure("", 14, 400, false), 0.0f);
    // Whitespace alone still has width, so only a truly empty string measures zero.
    EXPECT_GT(canvas.Measure("  ", 14, 400, false), 0.0f);
    // A zero-width or zero-height box returns 0 and records nothing.
    EXPECT_EQ(canvas.TextWrapped("text", 0, 0, 0, 20, 14, Ink, 400, 0), 0.0f);
    EXPECT_EQ(canvas.TextWrapped("text", 0, 0, 20, 0, 14, Ink, 400, 0), 0.0f);
    EXPECT_EQ(canvas.TextWrapped("", 0, 0, 20, 20, 14, Ink, 400, 0), 0.0f);
    EXPECT_EQ(canvas.MeasureWrappedHeight("text", 0, 14, 400), 0.0f);
    EXPECT_EQ(canvas.MeasureWrappedHeight("", 100, 14, 400), 0.0f);
    // Nothing was recorded by any of the empty or zero-sized calls above.
    EXPECT_TRUE(canvas.Commands().empty());
    EXPECT_GT(canvas.TextWrapped("text", 0, 0, 20, 20, 14, Ink, 400, 0), 0.0f);
}

TEST(Canvas, NameWithSuffixPlacesTheSuffixAfterTheName) {
    RecordingCanvas canvas;  // 0.5 × size per Latin character, twice that for CJK
    // "Mouse" measures 5 × 5 = 25 and " 80%" measures 4 × 5 = 20. The suffix box is its width plus
    // 2, which is 22, and the name gets the rest.
    canvas.NameWithSuffix("Mouse", " 80%", 10, 5, 200, 20, 10, Ink, 400);
    auto texts = OfOp(canvas, CanvasOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Args, (std::vector<float>{ 10, 5, 178, 20, 10 }));  // 200 − (20 + 2)
    // The name is drawn with trimming so that an overlong name is cut inside its box.
    EXPECT_TRUE(texts[0].Trim);
    EXPECT_EQ(texts[1].Text, " 80%");
    EXPECT_EQ(texts[1].Args, (std::vector<float>{ 35, 5, 22, 20, 10 }));   // right after the 25-wide name

    canvas.ClearCommands();
    canvas.NameWithSuffix("Mouse", "", 0, 0, 90, 20, 10, Ink, 400);  // 2 DIPs kept for an empty suffix
    texts = OfOp(canvas, CanvasOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Args[2], 88.0f);

    canvas.ClearCommands();
    // The suffix measures more than 60, so it is capped at two thirds of 90. The name keeps 90 −
    // 60 = 30 and is longer than that.
    canvas.NameWithSuffix("一个很长的设备名称", "（已断开连接很久）", 0, 0, 90, 20, 10, Ink, 600);
    texts = OfOp(canvas, CanvasOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[1].Args[2], 60.0f);  // two thirds of the width at most
    EXPECT_FLOAT_EQ(texts[0].Args[2], 30.0f);
    EXPECT_FLOAT_EQ(texts[1].Args[0], 30.0f);  // the name is cut, so the suffix starts at its box end
    EXPECT_EQ(texts[1].Weight, 600);
}

// The scope pushes a clip when it is constructed and pops it when the stack unwinds through the
// exception.
TEST(Canvas, ClipScopePopsOnEveryPath) {
    RecordingCanvas canvas;
    try {
        ClipScope clip(canvas, PanelRect{ 0, 0, 10, 10 });
        EXPECT_EQ(canvas.ClipDepth(), 1);
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(canvas.ClipDepth(), 0);
    EXPECT_FALSE(canvas.HadUnbalancedPop());
}

// Builds 22000 and later get the variable family, Display for a true first argument and Text for
// false. Earlier builds get plain Segoe UI.
TEST(TextFormats, FontFamilyByWindowsBuild) {
    EXPECT_EQ(TextFormats::FontFamily(true, 22000), u"Segoe UI Variable Display");
    EXPECT_EQ(TextFormats::FontFamily(false, 22621), u"Segoe UI Variable Text");
    EXPECT_EQ(TextFormats::FontFamily(true, 21999), u"Segoe UI");
    EXPECT_EQ(TextFormats::FontFamily(false, 17763), u"Segoe UI");
    EXPECT_EQ(TextFormats::WordWrapping(true), 2);
    EXPECT_EQ(TextFormats::WordWrapping(false), 1);
    EXPECT_EQ(TextFormats::ParagraphAlignment(true), 0);
    EXPECT_EQ(TextFormats::ParagraphAlignment(false), 2);
}
