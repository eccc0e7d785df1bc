/*
 * Tests BrandIconData's marks, which are polygons of flat x,y pairs in a 3200-unit design square
 * with an Alternate flag selecting even-odd filling. It also tests the Glyphs routines that draw
 * tiles, the gear and the logo onto a RecordingCanvas. The Inside helper checks the mark geometry
 * by ray casting, independently of the drawing code. For drawn glyphs, the tests compare recorded
 * command arguments with positions worked out from the design square and the tile size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tray/drawing/BrandIconData.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/RecordingCanvas.h"

using namespace Tovra::Tray;

namespace {
// The two colours differ, so a tile's fill can be told apart from its mark.
const Color GlyphInk{ 0x1B1B1B, 255 };
const Color TileInk{ 0x005FB8, 0x1F };

std::vector<CanvasCommand> GlyphOps(const RecordingCanvas& canvas, CanvasOp op) { return canvas.CommandsOf(op); }

// Even-odd point-in-polygons test over design units.
bool Inside(const BrandIcon& icon, double x, double y) {
    // A horizontal ray to the right of the point crosses edges, and each crossing toggles the
    // state. Every polygon shares the toggle, so a contour inside another counts as a hole.
    bool inside = false;
    for (const auto& p : icon.Polygons) {
        const std::size_t n = p.size() / 2;
        // j starts at n − 1, so the closing edge from the last vertex back to the first is also
        // tested.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
    }
    return inside;
}
}  // namespace

TEST(BrandIconData, UnknownAndOutOfRangeBrandsGetTheWirelessSymbol) {
    const BrandIcon& fallback = BrandIconData::Get(DeviceBrand::Unknown);
    // Out-of-range values on either side return the very same table object as Unknown.
    EXPECT_EQ(&BrandIconData::Get(static_cast<DeviceBrand>(38)), &fallback);
    EXPECT_EQ(&BrandIconData::Get(static_cast<DeviceBrand>(-1)), &fallback);
    EXPECT_FALSE(fallback.Alternate);
    // There is one dot polygon of 20 points and four wave polygons of 36 points each.
    ASSERT_EQ(fallback.Polygons.size(), 5u);
    EXPECT_EQ(fallback.Polygons[0].size(), 40u);  // the 20-point dot
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(fallback.Polygons[i].size(), 72u);
    EXPECT_TRUE(Inside(fallback, 1600, 1600));         // the dot
    EXPECT_TRUE(Inside(fallback, 1600 + 520, 1600));   // inner wave, right
    EXPECT_TRUE(Inside(fallback, 1600 - 880, 1600));   // outer wave, left
    EXPECT_FALSE(Inside(fallback, 1600 + 700, 1600));  // between the waves
    EXPECT_FALSE(Inside(fallback, 1600, 1600 - 880));  // the waves stop short of the vertical
}

TEST(BrandIconData, BluetoothRuneHasItsTwoHoles) {
    const BrandIcon& rune = BrandIconData::Get(DeviceBrand::Bluetooth);
    EXPECT_TRUE(rune.Alternate);
    // The rune is filled even-odd, so two of its polygons cut holes out of the stem.
    ASSERT_EQ(rune.Polygons.size(), 3u);
    EXPECT_EQ(rune.Polygons[0].size(), 24u);
    EXPECT_TRUE(Inside(rune, 1560, 1600));   // the stem
    EXPECT_FALSE(Inside(rune, 1740, 1204));  // the upper hole
    EXPECT_FALSE(Inside(rune, 1740, 1996));  // the lower hole
}

// Every brand from 1 to DeviceBrandCount − 1 must have its own mark: 1 to 9 polygons, each with at
// least three x,y pairs, and all coordinates between 325 and 2875.
TEST(BrandIconData, EveryMakerHasAMarkOfItsOwnInsideTheMargin) {
    std::set<std::vector<std::vector<std::int16_t>>> seen;
    for (int value = 1; value < DeviceBrandCount; ++value) {
        const auto brand = static_cast<DeviceBrand>(value);
        SCOPED_TRACE(std::string(ToString(brand)));
        const BrandIcon& icon = BrandIconData::Get(brand);
        EXPECT_NE(&icon, &BrandIconData::Get(DeviceBrand::Unknown));
        EXPECT_GE(icon.Polygons.size(), 1u);
        EXPECT_LE(icon.Polygons.size(), 9u);
        for (const auto& polygon : icon.Polygons) {
            EXPECT_GE(polygon.size(), 6u);
            EXPECT_EQ(polygon.size() % 2, 0u);
            for (auto v : polygon) {
                EXPECT_GE(v, 325);
                EXPECT_LE(v, 2875);
            }
        }
        // insert reports false when an identical set of polygons was already seen.
        EXPECT_TRUE(seen.insert(icon.Polygons).second) << "shares its mark with another maker";
    }
}

TEST(BrandIconData, BlockLettersOutlineTheirCellsWithHoles) {
    // Astro's "A": 5 × 7 cells of 220 units from (1050, 830); the bar's hole is rows 1-2, columns 1-3.
    const BrandIcon& a = BrandIconData::Get(DeviceBrand::Astro);
    // Tests the centre of the given cell of the letter grid.
    auto cell = [&](int column, int row) { return Inside(a, 1050 + (column + 0.5) * 220, 830 + (row + 0.5) * 220); };
    EXPECT_TRUE(cell(2, 0));   // top bar
    EXPECT_FALSE(cell(2, 1));  // the hole
    EXPECT_TRUE(cell(2, 3));   // cross bar
    EXPECT_FALSE(cell(2, 5));  // open between the legs
    EXPECT_TRUE(cell(0, 6));
    EXPECT_TRUE(cell(4, 6));
    EXPECT_EQ(a.Polygons.size(), 2u);  // outline and hole
}

// The radius is 9 from size 36, 8 from size 30 and 6 below that. NaN fails both comparisons and
// gets 6.
TEST(Glyphs, TileRadiusSteps) {
    struct Case {
        float Size, Radius;
    };
    for (const auto& c : { Case{ 36, 9 }, Case{ 35.9f, 8 }, Case{ 30, 8 }, Case{ 29.9f, 6 }, Case{ 24, 6 },
                           Case{ std::numeric_limits<float>::quiet_NaN(), 6 } }) {
        EXPECT_EQ(Glyphs::TileRadius(c.Size), c.Radius) << c.Size;
    }
}

// Size 32 maps 3200 units at 0.01 each and gives TileRadius 8 for the backing fill.
TEST(Glyphs, BrandTileMapsTheDesignSquareOntoTheTile) {
    RecordingCanvas canvas;
    Glyphs::BrandTile(canvas, DeviceBrand::Bluetooth, 0, 0, 32, TileInk, GlyphInk);
    const auto fills = GlyphOps(canvas, CanvasOp::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Args, (std::vector<float>{ 0, 0, 32, 32, 8 }));
    EXPECT_EQ(fills[0].Ink, TileInk);
    const auto marks = GlyphOps(canvas, CanvasOp::FillPolygons);
    ASSERT_EQ(marks.size(), 1u);
    // The rune's Alternate flag selects the even-odd rule, and the fallback's absence of it
    // selects non-zero.
    EXPECT_EQ(marks[0].Rule, FillRule::EvenOdd);
    EXPECT_EQ(marks[0].Ink, GlyphInk);
    ASSERT_EQ(marks[0].Contours.size(), 3u);
    EXPECT_NEAR(marks[0].Contours[0][0].X, 15.25f, 1e-4);  // (1525, 600) of 3200
    EXPECT_NEAR(marks[0].Contours[0][0].Y, 6.0f, 1e-4);

    RecordingCanvas offset;
    Glyphs::BrandTile(offset, DeviceBrand::Unknown, 10, 20, 32, TileInk, GlyphInk);
    const auto dot = GlyphOps(offset, CanvasOp::FillPolygons).at(0);
    EXPECT_EQ(dot.Rule, FillRule::NonZero);
    // The dot is centred on design (1600, 1600): tile centre (26, 36).
    float sx = 0, sy = 0;
    for (const auto& p : dot.Contours[0]) {
        sx += p.X;
        sy += p.Y;
    }
    // The mean of the 20 dot vertices is the dot's centre, 16 units from the tile corner at
    // (10,20).
    EXPECT_NEAR(sx / 20, 26, 0.01);
    EXPECT_NEAR(sy / 20, 36, 0.01);
}

// The gear has 6 teeth of four dots each. The two middle dots of each tooth are tips at radius
// 6.6, and the other two lie at 4.9.
TEST(Glyphs, SettingsGearTeethSitOnTheirCircles) {
    RecordingCanvas canvas;
    Glyphs::SettingsGear(canvas, 50, 40, GlyphInk, 1, 1.2f);
    const auto rings = GlyphOps(canvas, CanvasOp::Ring);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].Args, (std::vector<float>{ 50, 40, 2.2f, 1.2f }));
    const auto dots = GlyphOps(canvas, CanvasOp::Dot);
    ASSERT_EQ(dots.size(), 24u);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const float r = std::hypot(dots[i].Args[0] - 50, dots[i].Args[1] - 40);
        const bool tip = i % 4 == 1 || i % 4 == 2;
        EXPECT_NEAR(r, tip ? 6.6f : 4.9f, 1e-4);
        EXPECT_EQ(dots[i].Args[2], 0.6f);
    }
    // Tooth 0 points straight up: its two tips mirror each other about the vertical through cx.
    EXPECT_NEAR(dots[1].Args[0] + dots[2].Args[0], 100, 1e-4);
    EXPECT_NEAR(dots[1].Args[1], dots[2].Args[1], 1e-4);
    EXPECT_LT(dots[1].Args[1], 40);
    EXPECT_EQ(GlyphOps(canvas, CanvasOp::Line).size(), 6u * (3 + 18));  // three edges and an 18-line rim a tooth
}

TEST(Glyphs, PanelLogoShrinksSixtyFourPixelsIntoTwentyDips) {
    RecordingCanvas canvas;
    const std::vector<std::uint8_t> pixels(Glyphs::LogoBytes, 0x80);
    // The logo is a 64 × 64 bitmap drawn as a 20 × 20 box at the given position. A buffer one byte
    // short of LogoBytes throws.
    Glyphs::PanelLogo(canvas, pixels, 14, 22);
    ASSERT_EQ(canvas.Commands().size(), 1u);
    EXPECT_EQ(canvas.Commands()[0].Args, (std::vector<float>{ 64, 64, 14, 22, 20, 20, 1 }));
    const std::vector<std::uint8_t> short_(Glyphs::LogoBytes - 1);
    EXPECT_THROW(Glyphs::PanelLogo(canvas, short_, 0, 0), std::invalid_argument);
}
