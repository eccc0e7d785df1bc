/*
 * Checks the hover card scene by drawing sample card contents onto a recording canvas and
 * comparing the recorded commands (op, argument vector, ink and text flags) against laid-out
 * coordinates in DIPs. The helpers draw once with the light palette and a fixed logo buffer, then
 * filter commands by op or find a text. Tests pick commands by their position in that list, so the
 * scene's draw order is part of what is checked. The last tests cover the tone-to-colour mapping,
 * content comparison, the DPI scale and the card's on-screen placement.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tests/tray/panel/SceneSamples.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/panel/HoverCardScene.h"

using namespace Tovra::Tray;

namespace {

// Built once at static initialisation and used both to draw and as the expected inks, so
// assertions compare against the same colour values the scene picks.
const Palette Light = Palette::Create(false);
// A buffer of Glyphs::LogoBytes bytes, each 0xFF; the tests check only where the bitmap command
// lands, not its pixels.
const std::vector<std::uint8_t> Logo(Glyphs::LogoBytes, 0xFF);

// The ClipDepth check fails the calling test if clip pushes and pops do not balance. EXPECT rather
// than ASSERT lets the caller still inspect the commands. backdrop selects the flyout fill instead
// of the solid one.
std::vector<CanvasCommand> Draw(const HoverCardContent& content, bool backdrop = false) {
    RecordingCanvas canvas;
    HoverCardScene::Draw(canvas, content, Light, backdrop, Logo);
    EXPECT_EQ(canvas.ClipDepth(), 0);
    return canvas.Commands();
}

// Keeps the recorded order, so an index into the result (fills[2], the last ten fills) means the
// nth command of that op the scene issued.
std::vector<CanvasCommand> Of(const std::vector<CanvasCommand>& commands, CanvasOp op) {
    // A copy of the commands, not a canvas: each test draws once and looks at the list.
    std::vector<CanvasCommand> out;
    for (const auto& c : commands) {
        if (c.Op == op) out.push_back(c);
    }
    return out;
}

// Returns the first Text command whose string matches exactly, or null. The pointer points into
// the passed vector and is valid only while that vector lives.
const CanvasCommand* TextOf(const std::vector<CanvasCommand>& commands, std::string_view text) {
    for (const auto& c : commands) {
        if (c.Op == CanvasOp::Text && c.Text == text) return &c;
    }
    return nullptr;
}

// Text arguments in the order the recording canvas stores them: x, y, width, height, font size.
std::vector<float> Box(float x, float y, float w, float h, float size) { return { x, y, w, h, size }; }

}  // namespace

// The card is 248 × 144 with radius 8. The frame is inset by half a DIP (0.5, 247 × 143, radius
// 7.5, width 1) so the one-DIP line falls inside the fill. Fill and frame must be the first two
// commands in both backdrop modes.
TEST(HoverCardScene, CardIsFilledSolidOrFlyoutAndFramed) {
    for (bool backdrop : { false, true }) {
        const auto commands = Draw(Samples::SingleCard(), backdrop);
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0].Op, CanvasOp::Fill);
        EXPECT_EQ(commands[0].Args, (std::vector<float>{ 0, 0, 248, 144, 8 }));
        EXPECT_EQ(commands[0].Ink, backdrop ? Light.Flyout : Light.Solid);
        EXPECT_EQ(commands[1].Op, CanvasOp::Stroke);
        EXPECT_EQ(commands[1].Args, (std::vector<float>{ 0.5f, 0.5f, 247, 143, 7.5f, 1 }));
        EXPECT_EQ(commands[1].Ink, Light.Border);
    }
}

TEST(HoverCardScene, SingleDeviceLaysOutNameChipValueAndCells) {
    // The recording canvas measures 0.5 × size per character (twice that for CJK).
    auto card = Samples::SingleCard();
    // Estimated adds the ≈ prefix, and charging turns the cell after the three filled ones into a
    // half-alpha charging cell.
    card.IsEstimated = true;
    card.IsCharging = true;
    card.FilledCells = 3;
    const auto commands = Draw(card);

    const auto* name = TextOf(commands, "Razer Viper V3 Pro");
    ASSERT_NE(name, nullptr);
    // The name box runs from x 56 to 234, the card width 248 less the 14-DIP margin; Trim marks
    // text cut to fit the box.
    EXPECT_EQ(name->Args, Box(56, 11, 178, 19, 13.5f));
    EXPECT_EQ(name->Ink, Light.Ink);
    EXPECT_TRUE(name->Trim);
    // Chip: "2.4G" measures 21, so it is 31 wide; the source label follows 6 DIPs later.
    const auto fills = Of(commands, CanvasOp::Fill);
    EXPECT_EQ(fills[2].Args, (std::vector<float>{ 56, 30, 31, 15.5f, 4 }));  // after card and tile
    EXPECT_EQ(fills[2].Ink, Light.Chip);
    EXPECT_EQ(TextOf(commands, "2.4G")->Alignment, 2);
    // The source label starts at 56 + 31 + 6 = 93 and takes the rest of the line, 234 − 93 = 141
    // wide.
    EXPECT_EQ(TextOf(commands, "雷蛇无线接收器")->Args, Box(93, 29, 141, 17, 11.5f));

    // Value: ≈ (8 + 1.5), 72 (30 + 1), % (7 + 1.5) from x 14.
    EXPECT_EQ(TextOf(commands, "≈")->Args, Box(14, 54, 9.5f, 30, 16));
    const auto* number = TextOf(commands, "72");
    // The number starts where ≈ ends (14 + 9.5 = 23.5), is drawn in the display face at size 30,
    // and the % follows at 23.5 + 31 = 54.5.
    EXPECT_EQ(number->Args, Box(23.5f, 53, 31, 34, 30));
    EXPECT_TRUE(number->Display);
    EXPECT_EQ(number->Ink, Light.Ink);
    EXPECT_EQ(TextOf(commands, "%")->Args, Box(54.5f, 59, 8.5f, 28, 14));

    // Cells from x0 = max(62, 49) + 24 = 86, each (248 − 14 − 86 − 27) / 10 wide, 3 apart.
    const std::vector<CanvasCommand> cells(fills.end() - 10, fills.end());
    for (int j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        EXPECT_FLOAT_EQ(cells[j].Args[0], 86 + j * 15.1f);
        EXPECT_FLOAT_EQ(cells[j].Args[2], 12.1f);
        EXPECT_EQ(cells[j].Args[1], 64.0f);
        // FilledCells = 3 puts cells 0–2 in accent, cell 3 is the charging cell at alpha 0x8C, and
        // cells 4–9 use the empty ink.
        const Color expected = j < 3 ? Light.Accent : j == 3 ? Color{ Light.Charging.Rgb, 0x8C } : Light.Empty;
        EXPECT_EQ(cells[j].Ink, expected);
    }
    const auto dots = Of(commands, CanvasOp::Dot);
    ASSERT_EQ(dots.size(), 1u);
    // A single status dot at (17, 104) with radius 3; the status line then starts at x 29 and runs
    // to 234 (width 205).
    EXPECT_EQ(dots[0].Args, (std::vector<float>{ 17, 104, 3 }));
    EXPECT_EQ(TextOf(commands, card.StatusLine)->Args, Box(29, 95, 205, 18, 11.5f));
    EXPECT_EQ(TextOf(commands, card.RuntimeLine)->Ink, Light.Muted);
}

TEST(HoverCardScene, SingleDeviceEdgeCases) {
    auto card = Samples::SingleCard();
    // No percentage and an empty value text make the scene fall back to a dash with no % sign,
    // drawn in the muted ink.
    card.Percentage.reset();
    card.ValueText = "";
    card.RuntimeLine = "";
    // The idle tone greys the name (Secondary), the tile (Chip) and the tile's glyph polygons
    // (Muted).
    card.Tone = BatteryTone::Idle;
    card.ConnectionTag = "USB 直连 · 有线充电中的接收器";  // leaves no room for the source label
    const auto commands = Draw(card);
    EXPECT_NE(TextOf(commands, "–"), nullptr);
    EXPECT_EQ(TextOf(commands, "%"), nullptr);
    EXPECT_EQ(TextOf(commands, "–")->Ink, Light.Muted);
    // When the connection tag fills the name line, the source label is dropped rather than
    // squeezed in.
    EXPECT_EQ(TextOf(commands, card.SourceLabel), nullptr);
    EXPECT_EQ(TextOf(commands, card.DeviceName)->Ink, Light.Secondary);
    EXPECT_EQ(Of(commands, CanvasOp::Text).size(), 4u);  // name, tag, value, status line
    const auto tile = Of(commands, CanvasOp::Fill)[1];
    EXPECT_EQ(tile.Ink, Light.Chip);  // idle tiles are grey
    EXPECT_EQ(Of(commands, CanvasOp::FillPolygons)[0].Ink, Light.Muted);

    // A non-empty value text is drawn as given, even without a percentage.
    card.ValueText = "--";
    EXPECT_NE(TextOf(Draw(card), "--"), nullptr);
}

TEST(HoverCardScene, ListDrawsRowsSeparatorsAndOverflow) {
    const auto card = Samples::ListCard(3, 2);
    const auto commands = Draw(card);
    // The header spans the card less both 14-DIP margins: 248 − 28 = 220.
    EXPECT_EQ(TextOf(commands, "Tovra · 5 台设备")->Args, Box(14, 10, 220, 16, 11));
    const auto lines = Of(commands, CanvasOp::Line);
    ASSERT_EQ(lines.size(), 3u);  // between rows 0-1 and 1-2, then above the overflow line
    // Rows are 42 DIPs tall starting at y 28, so each separator sits half a DIP below a row
    // boundary: 70.5, 112.5, then 154.5 above the overflow line at 156.
    EXPECT_EQ(lines[0].Args, (std::vector<float>{ 14, 70.5f, 234, 70.5f, 1 }));
    EXPECT_EQ(lines[1].Args, (std::vector<float>{ 14, 112.5f, 234, 112.5f, 1 }));
    EXPECT_EQ(lines[2].Args, (std::vector<float>{ 14, 154.5f, 234, 154.5f, 1 }));
    const auto* overflow = TextOf(commands, "还有 2 台");
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->Args, Box(14, 156, 220, 22, 11.5f));
    EXPECT_EQ(overflow->Alignment, 2);

    // Row 1 (charging keyboard) at t = 70.
    EXPECT_EQ(TextOf(commands, "K87 三模键盘")->Args, Box(45, 75, 100, 17, 12.5f));
    const auto* status = TextOf(commands, "充电中");
    // Within a row the name sits at t + 5 and the status at t + 22 (92), both 100 wide from x 45.
    // A charging row colours its status and its value in the charging ink.
    EXPECT_EQ(status->Args, Box(45, 92, 100, 15, 11));
    EXPECT_EQ(status->Ink, Light.Charging);
    const auto* value = TextOf(commands, "64%");
    // The value takes the full row height (42) in a 48-wide box that ends at 234.
    EXPECT_EQ(value->Args, Box(186, 70, 48, 42, 13));
    EXPECT_EQ(value->Alignment, 1);
    EXPECT_EQ(value->Ink, Light.Charging);
    std::vector<CanvasCommand> cells;
    for (const auto& f : Of(commands, CanvasOp::Fill)) {
        // A row's mini cells are picked out by their y, t + 16.5 = 86.5.
        if (f.Args[1] == 70 + 16.5f) cells.push_back(f);
    }
    ASSERT_EQ(cells.size(), 5u);
    // Cells are 5 × 9 with radius 1.5 and step 7 DIPs from x 150 to 178. Three are filled, then
    // comes the half-alpha charging cell, then an empty one.
    EXPECT_EQ(cells[0].Args, (std::vector<float>{ 150, 86.5f, 5, 9, 1.5f }));
    EXPECT_EQ(cells[4].Args[0], 178.0f);
    EXPECT_EQ(cells[2].Ink, Light.Charging);
    EXPECT_EQ(cells[3].Ink, (Color{ Light.Charging.Rgb, 0x8C }));
    EXPECT_EQ(cells[4].Ink, Light.Empty);
    // A normal row's status text is muted, its value in ink.
    const auto rows = Draw(Samples::ListCard(4, 0));
    EXPECT_EQ(TextOf(rows, "可用约 3 天")->Ink, Light.Muted);
    EXPECT_EQ(TextOf(rows, "≈86%")->Ink, Light.Ink);
}

TEST(HoverCardScene, ListWithoutOverflowHasNoOverflowLine) {
    const auto card = Samples::ListCard(3, 0);
    // Dropping the overflow line saves 24 DIPs of height.
    EXPECT_EQ(card.Height(), Samples::ListCard(3, 2).Height() - 24);
    const auto commands = Draw(card);
    EXPECT_EQ(Of(commands, CanvasOp::Line).size(), 2u);
    // One header text plus three texts per row (name, status, value), and no overflow text.
    EXPECT_EQ(Of(commands, CanvasOp::Text).size(), 1u + 3 * 3);
}

TEST(HoverCardScene, EmptyCardShowsTheLogoAndTheHint) {
    const auto commands = Draw(Samples::EmptyCard());
    const auto bitmaps = Of(commands, CanvasOp::Bitmap);
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0].Args, (std::vector<float>{ 64, 64, 14, 22, 20, 20, 1 }));
    // The title and the hint start at x 42, right of the logo, and run to 234.
    EXPECT_EQ(TextOf(commands, "Tovra")->Args, Box(42, 13, 192, 18, 13.5f));
    EXPECT_EQ(TextOf(commands, "暂无在用设备 · 点击打开面板")->Args, Box(42, 33, 192, 17, 11.5f));
    // The empty card shrinks to 64 DIPs tall, read from the height argument of fill 0.
    EXPECT_EQ(commands[0].Args[3], 64.0f);
}

TEST(HoverCardScene, NumberColourFollowsTheTone) {
    EXPECT_EQ(HoverCardScene::NumberColor(Light, BatteryTone::Normal), Light.Ink);
    EXPECT_EQ(HoverCardScene::NumberColor(Light, BatteryTone::Warning), Light.Warning);
    EXPECT_EQ(HoverCardScene::NumberColor(Light, BatteryTone::Low), Light.Low);
    EXPECT_EQ(HoverCardScene::NumberColor(Light, BatteryTone::Charging), Light.Charging);
    EXPECT_EQ(HoverCardScene::NumberColor(Light, BatteryTone::Idle), Light.Muted);
    // A value outside the enum falls back to the normal ink.
    EXPECT_EQ(HoverCardScene::NumberColor(Light, static_cast<BatteryTone>(9)), Light.Ink);
}

TEST(HoverCardScene, ContentEqualsComparesRowsByValue) {
    const auto card = Samples::ListCard(3, 1);
    // An empty optional on one side compares unequal to any card.
    EXPECT_FALSE(HoverCardScene::ContentEquals(std::nullopt, card));
    auto rebuilt = Samples::ListCard(3, 1);  // new row list, same rows
    EXPECT_NE(card, rebuilt);                // the content's own equality looks at list identity
    EXPECT_TRUE(HoverCardScene::ContentEquals(card, rebuilt));
    std::vector<HoverCardRow> rows(card.Rows.begin(), card.Rows.end());
    // Changing one row's value text, or dropping a row, makes the contents differ even though the
    // other rows match.
    rows[2].ValueText = "27%";
    rebuilt.Rows = rows;
    EXPECT_FALSE(HoverCardScene::ContentEquals(card, rebuilt));
    rows.pop_back();
    rebuilt.Rows = rows;
    EXPECT_FALSE(HoverCardScene::ContentEquals(card, rebuilt));

    auto single = Samples::SingleCard();
    auto other = single;
    // Single-card fields count too: a cleared percentage, or a trailing space in the runtime line.
    other.Percentage.reset();
    EXPECT_FALSE(HoverCardScene::ContentEquals(single, other));
    other = single;
    other.RuntimeLine += " ";
    EXPECT_FALSE(HoverCardScene::ContentEquals(single, other));
    EXPECT_TRUE(HoverCardScene::ContentEquals(single, single));
}

TEST(HoverCardScene, ScaleFitsTheWorkAreaAndPlacementRoundsPixels) {
    const Bounds work{ 0, 0, 1920, 1040 };
    // With ample room the scale is dpi / 96.
    EXPECT_EQ(HoverCardScene::Scale(144, work, 126), 1.5f);
    EXPECT_FLOAT_EQ(HoverCardScene::Scale(192, Bounds{ 0, 0, 264, 1040 }, 126), 1.0f);  // (264 − 16) / 248
    // (142 − 16) / 126 = 1, so the height can bound the scale as well as the width.
    EXPECT_FLOAT_EQ(HoverCardScene::Scale(96, Bounds{ 0, 0, 1920, 142 }, 126), 1.0f);
    // Scale does not clamp: a work area smaller than the margins gives zero or less.
    EXPECT_LE(HoverCardScene::Scale(96, Bounds{ 0, 0, 10, 10 }, 64), 0.0f);
    // 1.25: 310 × 158 (157.5 rounded up), gap 15, inset 10.
    const Bounds placed =
        HoverCardScene::Place({ 1000, 1045, 1024, 1075 }, { 0, 0, 1920, 1080 }, work, 126, 1.25f, std::nullopt);
    // Centred on the anchor, the card's left is 1012 − 310 / 2 = 857. Its bottom is the work-area
    // bottom 1040 less the gap of 15, and its top is 1025 − 158 = 867.
    EXPECT_EQ(placed, (Bounds{ 857, 867, 1167, 1025 }));
}
