/*
 * Checks how battery icons are laid out and drawn: the box and fill line for each size and device
 * kind, the device shapes, the 16-pixel pixel art, the straight-alpha and transparency-mask
 * conversions, and the canvas commands used at larger sizes. The layout from
 * TrayIconLayout::Compute is the reference that the pixel and canvas tests check their output
 * against. The shared samples in IconSamples cover the inks, tones and kinds being drawn. Pictures
 * are compared as text grids, so a failing test prints which pixels changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "tests/tray/icons/IconSamples.h"
#include "tests/tray/TrayPrinters.h"
#include "tray/icons/PixelTrayIcon.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/icons/TrayDeviceShape.h"
#include "tray/icons/TrayGlyph.h"
#include "tray/icons/TrayIconLayout.h"

using namespace Tovra::Tray;
using Tovra::Core::DeviceKind;
using Testing::IconSamples;

namespace {

// Starts from a zeroed 256-pixel buffer, one 16 × 16 icon, so any pixel left at 0 was never
// touched by Draw.
std::vector<std::uint32_t> Draw16(const IconAppearance& appearance) {
    std::vector<std::uint32_t> pixels(256, 0);
    PixelTrayIcon::Draw(pixels, appearance);
    return pixels;
}

// A 16 × 16 picture: 'F' the fill ink, 'd' the dim ink, '.' untouched.
std::vector<std::string> Picture(const std::vector<std::uint32_t>& pixels, const IconAppearance& a) {
    // Starts every cell as '?', so a pixel that matches neither ink shows up in the failing
    // picture instead of being read as a known ink.
    std::vector<std::string> rows(16, std::string(16, '?'));
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(i)];
        char& c = rows[static_cast<std::size_t>(i / 16)][static_cast<std::size_t>(i % 16)];
        // Compares against the premultiplied inks, because Draw writes premultiplied pixels; a dim
        // ink with alpha 56 never equals the opaque fill.
        c = p == 0 ? '.' : p == a.FillInk.Premultiplied() ? 'F' : p == a.DimInk.Premultiplied() ? 'd' : '?';
    }
    return rows;
}

}  // namespace

// IconRect is X, Y, Width, Height. The fill line is the glyph's bottom minus the filled height,
// rounded to the nearest row. For example, a 24 px headset at 48 % has its box at Y 2 with height
// 20, so its bottom is 22; 48 % of 20 is 9.6, which rounds to 10, giving a fill line of 22 − 10 =
// 12. An unknown level puts the line at the bottom.
TEST(TrayIconLayout, GlyphBoxesAndFillLines) {
    struct Case { int Size; DeviceKind Kind; std::optional<int> Fill; IconRect Glyph; int FillLine; };
    const Case cases[] = {
        // The boxes the 16- and 24-pixel icons are drawn in.
        { 16, DeviceKind::Mouse, 50, { 3, 0, 10, 16 }, 8 },
        { 16, DeviceKind::Headset, {}, { 0, 1, 16, 13 }, 14 },
        { 16, DeviceKind::Keyboard, 100, { 0, 3, 15, 9 }, 3 },
        { 16, DeviceKind::Other, 1, { 1, 2, 14, 12 }, 13 },
        { 24, DeviceKind::Mouse, 0, { 4, 0, 15, 24 }, 24 },
        { 24, DeviceKind::Headset, 48, { 0, 2, 24, 20 }, 12 },
        { 24, DeviceKind::Keyboard, 80, { 0, 5, 23, 14 }, 8 },
        { 24, DeviceKind::Other, 100, { 1, 3, 21, 18 }, 3 },
        // The self-check's samples at 32 and 48 pixels.
        { 32, DeviceKind::Mouse, 72, { 6, 0, 20, 32 }, 9 },
        { 32, DeviceKind::Keyboard, 80, { 1, 7, 30, 18 }, 11 },
        { 32, DeviceKind::Headset, 48, { 0, 3, 32, 26 }, 17 },
        { 32, DeviceKind::Other, 100, { 2, 4, 28, 24 }, 4 },
        { 48, DeviceKind::Mouse, 72, { 9, 0, 30, 48 }, 13 },
        { 48, DeviceKind::Keyboard, {}, { 1, 10, 45, 27 }, 37 },
        { 48, DeviceKind::Headset, 48, { 0, 4, 48, 39 }, 24 },
        { 48, DeviceKind::Other, 100, { 3, 6, 42, 36 }, 6 },
        // Clamping, the smallest size, unknown kinds.
        { 16, DeviceKind::Mouse, 250, { 3, 0, 10, 16 }, 0 },
        { 16, DeviceKind::Mouse, -5, { 3, 0, 10, 16 }, 16 },
        { 8, DeviceKind::Mouse, 50, { 1, 0, 5, 8 }, 4 },
        { 16, static_cast<DeviceKind>(7), 100, { 1, 2, 14, 12 }, 2 },
        { 256, DeviceKind::Keyboard, 1, { 8, 56, 240, 144 }, 199 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << " px kind " << static_cast<int>(c.Kind));
        EXPECT_EQ(TrayIconLayout::Compute(c.Size, c.Kind, c.Fill), (TrayIconGlyphLayout{ c.Glyph, c.FillLine }));
    }
    // 8 is the smallest size the layout accepts; 7 and negative sizes are refused with an error
    // rather than clamped.
    EXPECT_THROW(TrayIconLayout::Compute(7, DeviceKind::Mouse, 50), Tovra::Core::ArgumentOutOfRangeError);
    EXPECT_THROW(TrayIconLayout::Compute(-16, DeviceKind::Mouse, 50), Tovra::Core::ArgumentOutOfRangeError);
}

// Kind 9 is not a named kind, so this also covers the fallback shape. Its pixel rows must still
// match the grid dimensions.
TEST(TrayDeviceShape, PixelRowsMatchTheGridOfEachKind) {
    for (DeviceKind kind : { DeviceKind::Mouse, DeviceKind::Headset, DeviceKind::Keyboard, DeviceKind::Other,
                             static_cast<DeviceKind>(9) }) {
        const auto [w, h] = TrayDeviceShape::Dimensions(kind);
        const auto rows = PixelTrayIcon::Rows(kind);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(h));
        for (auto row : rows) EXPECT_EQ(row.size(), static_cast<std::size_t>(w));
        // Every contour point stays inside the grid, so no outline spills out of its icon box.
        for (const Contour& contour : TrayDeviceShape::Contours(kind)) {
            ASSERT_FALSE(contour.empty());
            for (PointF p : contour) {
                EXPECT_TRUE(p.X >= 0 && p.X <= static_cast<float>(w) && p.Y >= 0 && p.Y <= static_cast<float>(h));
            }
        }
    }
    EXPECT_EQ(TrayDeviceShape::Contours(DeviceKind::Mouse).size(), 3u);
    EXPECT_EQ(TrayDeviceShape::Contours(DeviceKind::Keyboard).size(), 11u);
    EXPECT_EQ(TrayDeviceShape::Contours(DeviceKind::Headset)[0].size(), 30u);
    // Cutout builds a rectangle contour from x, y, width and height, starting at the top-left
    // corner and running clockwise.
    EXPECT_EQ(TrayDeviceShape::Cutout(4, 6.25f, 7, 2), (Contour{ { 4, 6.25f }, { 11, 6.25f }, { 11, 8.25f }, { 4, 8.25f } }));
    // The keyboard grid is 15 × 9, and this box is 30 × 18, so the transform scales by 2 and
    // offsets by the box origin: (15, 9) maps to (1 + 30, 7 + 18).
    const Matrix3x2 m = TrayDeviceShape::Transform(DeviceKind::Keyboard, IconRect{ 1, 7, 30, 18 });
    EXPECT_EQ(m.Apply({ 15, 9 }), (PointF{ 31, 25 }));
    EXPECT_EQ(m.Apply({ 0, 0 }), (PointF{ 1, 7 }));
}

TEST(PixelTrayIcon, MouseAt72PercentIsTheGoldenPicture) {
    const auto& a = IconSamples[0].Appearance;
    const std::vector<std::string> expected{
        ".....dddddd.....", "....dddddddd....", "...dddd..dddd...", "...dddd..dddd...",
        "...FFFF..FFFF...", "...FFFFFFFFFF...", "................", "...FFFFFFFFFF...",
        "...FFFFFFFFFF...", "...FFFFFFFFFF...", "...FFFFFFFFFF...", "...FFFFFFFFFF...",
        "...FFFFFFFFFF...", "...FFFFFFFFFF...", "....FFFFFFFF....", ".....FFFFFF.....",
    };
    const auto pixels = Draw16(a);
    EXPECT_EQ(Picture(pixels, a), expected);
    // Row 4, column 3 is an opaque fill pixel, so premultiplying leaves its colour unchanged.
    EXPECT_EQ(pixels[4 * 16 + 3], 0xFF1B1B1Bu);
    // Index 5 is row 0, column 5, the first dim pixel of the mouse's top row.
    EXPECT_EQ(pixels[5], 0x38000000u);  // black at alpha 56
}

TEST(PixelTrayIcon, HeadsetAt48PercentIsTheGoldenPicture) {
    const auto& a = IconSamples[2].Appearance;
    const std::vector<std::string> expected{
        "................", ".....dddddd.....", "...dddddddddd...", "..ddd......ddd..",
        ".ddd........ddd.", ".dd..........dd.", ".dd..........dd.", "ddddd......ddddd",
        "FFFFF......FFFFF", "FFFFF......FFFFF", "FFFFF......FFFFF", "FFFFF......FFFFF",
        "FFFFF......FFFFF", ".FFF........FFF.", "................", "................",
    };
    EXPECT_EQ(Picture(Draw16(a), a), expected);
}

TEST(PixelTrayIcon, DashWithoutKind) {
    const auto& a = IconSamples[5].Appearance;
    const auto pixels = Draw16(a);
    for (std::size_t i = 0; i < 256; ++i) {
        // 117–122 and 133–138 are columns 5–10 of rows 7 and 8: a two-row dash centred in the
        // icon.
        const bool dash = (i >= 117 && i <= 122) || (i >= 133 && i <= 138);
        EXPECT_EQ(pixels[i], dash ? (Color{ 0xF3F3F3, 140 }.Premultiplied()) : 0u) << i;
    }
    // A buffer shorter than 256 pixels is rejected before anything is written, so it stays all
    // zero.
    std::vector<std::uint32_t> shortBuffer(138, 0);
    EXPECT_THROW(PixelTrayIcon::Draw(shortBuffer, a), Tovra::Core::ArgumentOutOfRangeError);
    EXPECT_EQ(shortBuffer, std::vector<std::uint32_t>(138, 0));  // refused before drawing
}

TEST(PixelTrayIcon, FillRowsOfEverySample) {
    // Rows at or below the fill line carry the fill ink, rows above the dim ink, and nothing is
    // drawn outside the glyph box.
    for (const auto& sample : IconSamples) {
        // The dash sample has no kind and therefore no glyph box, so this band check cannot apply
        // to it.
        if (!sample.Appearance.Kind) continue;
        SCOPED_TRACE(sample.Name);
        const auto& a = sample.Appearance;
        // The fill percentage is the same one Draw uses, so a charging icon with an unknown level
        // is checked against its charging fill.
        const auto layout = TrayIconLayout::Compute(16, *a.Kind, a.EffectiveFillPercentage());
        const auto pixels = Draw16(a);
        int inked = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y * 16 + x)];
                if (p == 0) continue;
                ++inked;
                EXPECT_TRUE(x >= layout.Glyph.X && x < layout.Glyph.Right() && y >= layout.Glyph.Y &&
                            y < layout.Glyph.Bottom());
                EXPECT_EQ(p, (y < layout.FillLine ? a.DimInk : a.FillInk).Premultiplied()) << x << "," << y;
            }
        }
        // The lower bound guards against a nearly blank icon that would pass the per-pixel checks
        // without drawing anything.
        EXPECT_GT(inked, 50);
    }
}

TEST(PixelTrayIcon, FillEdgeCases) {
    // Red fill and blue dim inks, both opaque, so each pixel can be identified from its value
    // alone.
    IconAppearance a{ .FillInk = { 0xFF0000, 255 }, .Kind = DeviceKind::Mouse, .DimInk = { 0x0000FF, 255 } };
    auto countFill = [&](const IconAppearance& appearance) {
        int n = 0;
        // 0xFFFF0000 is the opaque red fill ink in ARGB.
        for (auto p : Draw16(appearance)) n += p == 0xFFFF0000u;
        return n;
    };
    EXPECT_EQ(countFill(a), 0);  // no level: all dim
    a.Percentage = 1;
    // 1 % fills one row, and the mouse's bottom row at 16 px is 6 pixels wide.
    EXPECT_EQ(countFill(a), 6);  // the bottom row only
    a.Percentage = {};
    a.FillPercentage = 50;  // unknown level while charging: half filled
    // A 50 % fill puts the line at row 8, so row 7 is dim blue and row 8 is red.
    EXPECT_EQ(Draw16(a)[7 * 16 + 3], 0xFF0000FFu);
    EXPECT_EQ(Draw16(a)[8 * 16 + 3], 0xFFFF0000u);
    a.Percentage = 0;  // a known 0 % wins over the charging fill
    EXPECT_EQ(countFill(a), 0);
    a.Percentage = 150;
    // 150 % is clamped to full, so no pixel may carry the dim blue ink.
    for (auto p : Draw16(a)) EXPECT_NE(p, 0xFF0000FFu);
    a.Kind = static_cast<DeviceKind>(7);
    auto other = a;
    other.Kind = DeviceKind::Other;
    // An unknown kind must give exactly the pixels of Other, not an empty or broken icon.
    EXPECT_EQ(Draw16(a), Draw16(other));
}

TEST(PixelTrayIcon, StraightAlpha) {
    std::vector<std::uint32_t> pixels{ 0x80404040u, 0x01010101u, 0xFF123456u, 0x00000000u, 0x00FFFFFFu, 0x38000000u,
                                       0x8C858585u };
    // Each channel is divided by alpha and scaled back to 0–255, with rounding. For example, 0x85
    // at alpha 0x8C gives 133 · 255 / 140 ≈ 242.25, which becomes 0xF2. Alpha 0 is left as it is,
    // with no division.
    PixelTrayIcon::ToStraightAlpha(pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{ 0x80808080u, 0x01FFFFFFu, 0xFF123456u, 0x00000000u, 0x00FFFFFFu,
                                                   0x38000000u, 0x8CF2F2F2u }));
    // Out-of-range channels (a corrupt premultiplied pixel) saturate instead of wrapping.
    std::vector<std::uint32_t> corrupt{ 0x10FF0000u };
    PixelTrayIcon::ToStraightAlpha(corrupt);
    // The red channel of 255 at alpha 16 would come out at about 4064. It is clamped to 255 rather
    // than wrapped into a wrong colour.
    EXPECT_EQ(corrupt[0], 0x10FF0000u);
}

TEST(TrayIconMask, TransparentBitsWordAligned) {
    // Mask rows are padded to whole 16-bit words: 24 pixels need 3 bytes, which round up to 4, and
    // 17 pixels also need 4 bytes.
    EXPECT_EQ(TrayIconMask::RowBytes(16), 2);
    EXPECT_EQ(TrayIconMask::RowBytes(24), 4);
    EXPECT_EQ(TrayIconMask::RowBytes(17), 4);
    EXPECT_EQ(TrayIconMask::RowBytes(48), 6);
    std::vector<std::uint32_t> pixels(24 * 24, 0xFF000000u);
    pixels[0] = 0;              // (0, 0)
    pixels[9] = 0x00FFFFFFu;    // (9, 0): colour without alpha is still transparent
    pixels[24 * 2 + 23] = 0;    // (23, 2)
    // Pixel (8, 3) has alpha 1, so it counts as opaque and its mask bit stays clear.
    pixels[24 * 3 + 8] = 0x01000000u;
    const auto mask = TrayIconMask::Build(pixels, 24);
    ASSERT_EQ(mask.size(), 4u * 24);
    // A mask bit is set where the pixel's alpha is zero. Bits run from the most significant bit,
    // so x = 0 is 0x80 and x = 9 is bit 6 of byte 1.
    EXPECT_EQ(mask[0], 0x80);
    EXPECT_EQ(mask[1], 0x40);
    // Pixel (23, 2) lands in byte 23 / 8 = 2 of row 2, at the lowest bit.
    EXPECT_EQ(mask[2 * 4 + 2], 0x01);
    EXPECT_EQ(mask[3 * 4 + 1], 0x00);
    int setBits = 0;
    for (auto b : mask) setBits += __builtin_popcount(b);
    EXPECT_EQ(setBits, 3);  // padding bytes stay clear
    // Ten pixels cannot cover 24 × 24, so the buffer size is checked against size² before any mask
    // is built.
    EXPECT_THROW(TrayIconMask::Build(std::vector<std::uint32_t>(10), 24), Tovra::Core::ArgumentOutOfRangeError);
}

// The scalable sizes draw through the canvas: one clipped fill per part of the glyph.
TEST(TrayGlyph, ScalableSamplesAtEverySize) {
    // 16 px is left out because that size goes through PixelTrayIcon instead of the canvas.
    for (int size : { 24, 32, 48 }) {
        for (const auto& sample : IconSamples) {
            SCOPED_TRACE(testing::Message() << sample.Name << " at " << size);
            const auto& a = sample.Appearance;
            RecordingCanvas canvas;
            TrayGlyph::DrawScalableIcon(canvas, size, a);
            const auto& commands = canvas.Commands();
            EXPECT_EQ(canvas.ClipDepth(), 0);
            EXPECT_FALSE(canvas.HadUnbalancedPop());
            if (!a.Kind) {
                // The dash is a single right-aligned text command with no clip, filled with the
                // fill ink and scaled from the icon size.
                ASSERT_EQ(commands.size(), 1u);
                const float s = static_cast<float>(size);
                EXPECT_EQ(commands[0], (CanvasCommand{ .Op = CanvasOp::Text,
                                                       .Args = { 0, -s * 0.07f, s, s * 1.06f, s * 0.9f },
                                                       .Ink = a.FillInk,
                                                       .Text = "\u2013",
                                                       .Weight = 700,
                                                       .Display = true,
                                                       .Alignment = 2 }));
                continue;
            }
            const auto layout = TrayIconLayout::Compute(size, *a.Kind, a.EffectiveFillPercentage());
            const IconRect g = layout.Glyph;
            std::vector<std::pair<int, int>> bands;
            std::vector<Color> inks;
            for (std::size_t i = 0; i < commands.size(); i += 3) {
                // Commands must come in complete PushClip, FillPolygons, PopClip triples; a
                // trailing partial triple fails here.
                ASSERT_LE(i + 2, commands.size() - 1);
                ASSERT_EQ(commands[i].Op, CanvasOp::PushClip);
                ASSERT_EQ(commands[i + 1].Op, CanvasOp::FillPolygons);
                ASSERT_EQ(commands[i + 2].Op, CanvasOp::PopClip);
                const auto& clip = commands[i].Args;
                EXPECT_EQ(clip[0], static_cast<float>(g.X));
                EXPECT_EQ(clip[2], static_cast<float>(g.Width));
                // Clip arguments are x, y, width and height. Each band is recorded as its top and
                // bottom rows so it can be compared with the layout.
                bands.emplace_back(static_cast<int>(clip[1]), static_cast<int>(clip[1] + clip[3]));
                inks.push_back(commands[i + 1].Ink);
                // Even-odd filling lets the cutout contours punch holes through the body contour.
                EXPECT_EQ(commands[i + 1].Rule, FillRule::EvenOdd);
                // Each contour keeps its shape, mapped into the glyph box.
                const auto& contours = commands[i + 1].Contours;
                ASSERT_EQ(contours.size(), TrayDeviceShape::Contours(*a.Kind).size());
                for (const auto& contour : contours) {
                    for (PointF p : contour) {
                        EXPECT_TRUE(p.X >= static_cast<float>(g.X) - 1e-3f && p.X <= static_cast<float>(g.Right()) + 1e-3f);
                        EXPECT_TRUE(p.Y >= static_cast<float>(g.Y) - 1e-3f && p.Y <= static_cast<float>(g.Bottom()) + 1e-3f);
                    }
                }
            }
            // Dim above the fill line, fill from it to the bottom; a full glyph has no dim band.
            std::vector<std::pair<int, int>> expectedBands;
            std::vector<Color> expectedInks;
            // Either band is left out when it would be empty, so a glyph at 0 % or 100 % gets
            // exactly one triple.
            if (g.Y < layout.FillLine) {
                expectedBands.emplace_back(g.Y, layout.FillLine);
                expectedInks.push_back(a.DimInk);
            }
            if (layout.FillLine < g.Bottom()) {
                expectedBands.emplace_back(layout.FillLine, g.Bottom());
                expectedInks.push_back(a.FillInk);
            }
            EXPECT_EQ(bands, expectedBands);
            EXPECT_EQ(inks, expectedInks);
        }
    }
}

TEST(TrayGlyph, FullAndEmptyGlyphsFillOnce) {
    RecordingCanvas canvas;
    IconAppearance a{ .Percentage = 100, .FillInk = { 0x6CCB5F, 255 }, .Kind = DeviceKind::Mouse, .DimInk = { 0, 56 } };
    TrayGlyph::DrawScalableIcon(canvas, 32, a);
    ASSERT_EQ(canvas.Commands().size(), 3u);
    EXPECT_EQ(canvas.Commands()[1].Ink, a.FillInk);
    canvas.ClearCommands();
    a.Percentage = 0;
    TrayGlyph::DrawScalableIcon(canvas, 32, a);
    ASSERT_EQ(canvas.Commands().size(), 3u);
    EXPECT_EQ(canvas.Commands()[1].Ink, a.DimInk);
    // The 32 px mouse box {6, 0, 20, 32} from the layout table is used whole as the clip, because
    // the single band spans the full glyph.
    EXPECT_EQ(canvas.Commands()[0].Args, (std::vector<float>{ 6, 0, 20, 32 }));
}
