/*
 * Renders the taskbar strip into buffers of packed 32-bit pixels and checks them against ASCII
 * goldens or single pixels. Each test builds a palette from one dark backdrop and a style, and
 * builds a layout from a list of devices. It then calls Render with a scale and reads the result
 * row by row, using layout.Width as the stride and 22 rows per logical pixel. Further tests cover
 * the pixel primitives, CompositeOver and FillLayeredHitAlpha, and how Render handles a bad scale
 * or a too-narrow layout.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "tests/tray/strip/StripArt.h"
#include "tray/drawing/Graphics.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Testing;
using Tovra::Core::DeviceKind;

namespace {

// Fills a strip device positionally from kind, level, tone, bolt and full; the field between bolt
// and full is always false here.
TaskbarStripDevice PixelSegment(DeviceKind kind, std::optional<int> percentage, BatteryTone tone = BatteryTone::Normal,
                           bool bolt = false, bool full = false) {
    return TaskbarStripDevice{kind, percentage, tone, bolt, false, full};
}

// Every palette is derived from this single bar color, so the Auto color scheme resolves the same
// way in each test.
const TaskbarBackdrop DarkBar = TaskbarBackdrop::FromColor(0x1C1F28);

TaskbarStripPalette PaletteFor(TaskbarStripStyle style) {
    return TaskbarStripPalette::Create(DarkBar, style, TaskbarStripColorScheme::Auto);
}

// Every logical pixel of the scale-1 buffer as an s × s square.
std::vector<std::uint32_t> Upscale(const std::vector<std::uint32_t>& pixels, int width, int s) {
    // The row count comes from the buffer size, so width must be nonzero and divide the size
    // exactly.
    const int height = static_cast<int>(pixels.size()) / width;
    std::vector<std::uint32_t> out(pixels.size() * static_cast<std::size_t>(s * s));
    for (int y = 0; y < height * s; ++y) {
        for (int x = 0; x < width * s; ++x) {
            // Nearest-neighbour copy: with s = 2, output pixel (x 3, y 5) reads source pixel (x 1,
            // y 2), because both coordinates are divided by s.
            out[static_cast<std::size_t>(y * width * s + x)] = pixels[static_cast<std::size_t>((y / s) * width + x / s)];
        }
    }
    return out;
}

}  // namespace

// The frameless style draws no plate, so the only ink is the placeholder's outline and its two
// dashes, in a 35-pixel-wide layout.
TEST(TaskbarStripPixels, PlaceholderGolden) {
    const auto palette = PaletteFor(TaskbarStripStyle::Frameless);
    const auto layout = TaskbarStripLayout::Build(std::vector{TaskbarStripDevice::Placeholder()});
    ArtKey key;
    key.Add(palette.NormalInk, 'N');
    const std::vector<std::string> golden{
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        ".....NNNNNNNN......................",
        "....N........N.....................",
        "....N........NN....................",
        "....N........NN...NNNNNN.NNNNNN....",
        "....N........NN...NNNNNN.NNNNNN....",
        "....N........N.....................",
        ".....NNNNNNNN......................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
        "...................................",
    };
    EXPECT_EQ(Art(TaskbarStripPixels::Render(layout, palette, 1), layout.Width, key), golden);
}

TEST(TaskbarStripPixels, CapsuleGolden) {
    const auto palette = PaletteFor(TaskbarStripStyle::Capsule);
    // Both optionals are dereferenced below, so the test stops if the capsule style lacks either
    // one.
    ASSERT_TRUE(palette.Plate && palette.PlateEdge);
    const auto layout = TaskbarStripLayout::Build(std::vector{PixelSegment(DeviceKind::Headset, 85, BatteryTone::Low)});
    ArtKey key;
    key.Add(palette.LowInk, 'L');
    key.Add(*palette.Plate, 'p');
    // Edge pixels hold the edge color already blended over the plate, so the key maps that
    // composite value directly instead of adding a Color.
    key.Chars[TaskbarStripPixels::CompositeOver(palette.PlateEdge->Premultiplied(), palette.Plate->Premultiplied())] = 'e';
    // A plate with cut corners and a one-pixel border; opaque ink replaces the plate.
    const std::vector<std::string> golden{
        "..eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee..",
        ".eppppppppppppppppppppppppppppppppppppppe.",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "epppppLLLLLLLppppppppppppppppppppppppppppe",
        "eppppLLpppppLLpppppLLLLppLLLLLLppppppppppe",
        "epppLLpppppppLLpppLLppLLpLLpppppLLpppLpppe",
        "epppLLpppppppLLpppLLppLLpLLpppppLLppLppppe",
        "epppLLpppppppLLppppLLLLppLLLLLpppppLpppppe",
        "epppLLLpppppLLLpppLLppLLpppppLLpppLppppppe",
        "epppLLLpppppLLLpppLLppLLpppppLLppLpppppppe",
        "epppLLLpppppLLLpppLLppLLpppppLLpLpppLLpppe",
        "epppLLLpppppLLLpppLLppLLpLLppLLpppppLLpppe",
        "eppppLLpppppLLpppppLLLLpppLLLLpppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        "eppppppppppppppppppppppppppppppppppppppppe",
        ".eppppppppppppppppppppppppppppppppppppppe.",
        "..eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee..",
    };
    EXPECT_EQ(Art(TaskbarStripPixels::Render(layout, palette, 1), layout.Width, key), golden);
}

// The scale-1 render is the reference; higher scales must equal an exact pixel-square enlargement
// of it in every style, with no extra detail.
TEST(TaskbarStripPixels, LargerScalesAreSquaresOfTheLogicalPixels) {
    const std::vector devices{PixelSegment(DeviceKind::Mouse, 85), PixelSegment(DeviceKind::Keyboard, 7, BatteryTone::Charging, true),
                              PixelSegment(DeviceKind::Headset, 30, BatteryTone::Warning), PixelSegment(DeviceKind::Other, 100, BatteryTone::Normal, false, true)};
    const auto layout = TaskbarStripLayout::Build(devices);
    for (auto style : {TaskbarStripStyle::Auto, TaskbarStripStyle::Frameless, TaskbarStripStyle::Capsule,
                       TaskbarStripStyle::Badges, TaskbarStripStyle::Meter}) {
        // Labels any failure with the numeric value of the style.
        SCOPED_TRACE(static_cast<int>(style));
        const auto palette = PaletteFor(style);
        const auto one = TaskbarStripPixels::Render(layout, palette, 1);
        // One logical pixel per cell at scale 1: the buffer is the layout width times 22 rows.
        ASSERT_EQ(one.size(), static_cast<std::size_t>(layout.Width * 22));
        for (int s : {2, 3}) {
            EXPECT_EQ(TaskbarStripPixels::Render(layout, palette, s), Upscale(one, layout.Width, s)) << "scale " << s;
        }
    }
}

TEST(TaskbarStripPixels, InksSeparatorsAndBolt) {
    const auto palette = PaletteFor(TaskbarStripStyle::Frameless);
    const std::vector devices{PixelSegment(DeviceKind::Mouse, 85, BatteryTone::Warning),
                              PixelSegment(DeviceKind::Keyboard, 7, BatteryTone::Charging, true)};
    const auto layout = TaskbarStripLayout::Build(devices);
    const auto pixels = TaskbarStripPixels::Render(layout, palette, 1);
    // Row-major lookup into the scale-1 buffer, using layout.Width as the stride.
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * layout.Width + x)]; };
    // The mouse segment starts at x 4, and its glyph's top row is at y 5 in the frameless style.
    EXPECT_EQ(at(4 + 3, 5), palette.WarningInk.Premultiplied());              // mouse top row
    // The separator is at x 44, between the two segments, and spans rows 6 to 15, so row 16 is
    // empty.
    EXPECT_EQ(at(44, 6), palette.SeparatorInk.Premultiplied());               // separator over nothing
    EXPECT_EQ(at(44, 16), 0u);                                                 // ten rows high
    EXPECT_EQ(at(64 + 3, 7), palette.ChargingInk.Premultiplied());            // bolt
    // In the charging keyboard segment, only the bolt and the digits use ChargingInk; the device
    // icon keeps NormalInk.
    EXPECT_EQ(at(50 + 1, 7), palette.NormalInk.Premultiplied());              // charging icon in normal ink
    EXPECT_EQ(at(71, 6), palette.ChargingInk.Premultiplied());                // "7" top row in charging ink

    auto badges = PaletteFor(TaskbarStripStyle::Badges);
    const auto badged = TaskbarStripPixels::Render(layout, badges, 1);
    // The badges style draws a plate per device instead of a separator, so the gap column at x 44
    // stays transparent.
    EXPECT_EQ(badged[static_cast<std::size_t>(10 * layout.Width + 44)], 0u);  // between the badges: no separator
    const auto [plate, edge] = badges.BadgeSurface(BatteryTone::Warning, false);
    // Pixel (x 1, y 10) lies inside the first badge, which takes the plate color that BadgeSurface
    // gives for a warning tone that is not charging.
    EXPECT_EQ(badged[static_cast<std::size_t>(10 * layout.Width + 1)], plate.Premultiplied());
}

TEST(TaskbarStripPixels, MeterCells) {
    auto palette = PaletteFor(TaskbarStripStyle::Meter);
    // Empty meter cells use the normal ink's RGB at a fixed alpha: 56 when the palette uses light
    // ink, otherwise 48.
    const Color empty{palette.NormalInk.Rgb, static_cast<std::uint8_t>(palette.UsesLightInk() ? 56 : 48)};
    struct Case { std::optional<int> Level; bool Full; int Filled; };
    // Level to filled cells, out of 4: 12 and 13 give 1, 38 gives 2, 88 gives 4, 0 gives 0; with
    // no level, the full flag alone gives 4, and otherwise 0.
    for (const Case c : {Case{12, false, 1}, {13, false, 1}, {38, false, 2}, {88, false, 4}, {0, false, 0},
                         {std::nullopt, true, 4}, {std::nullopt, false, 0}}) {
        SCOPED_TRACE(c.Level.value_or(-1));
        const auto layout = TaskbarStripLayout::Build(std::vector{PixelSegment(DeviceKind::Mouse, c.Level, BatteryTone::Normal, false, c.Full)});
        // With no plate, each expected cell pixel is the bare ink value and not ink blended over a
        // plate.
        ASSERT_FALSE(palette.Plate);
        const auto pixels = TaskbarStripPixels::Render(layout, palette, 1);
        const auto& segment = layout.Segments[0];
        // The meter spans from the icon's left edge to the right edge of the text.
        const int span = segment.Text.X + segment.Text.Width - segment.Icon.X;
        for (int i = 0; i < 4; ++i) {
            // The cells split that span into quarters: with span 39, cell i starts at Icon.X plus
            // 0, 10, 20 and 30.
            const int x0 = segment.Icon.X + i * (span + 1) / 4;
            const auto expected = (i < c.Filled ? palette.NormalInk : empty).Premultiplied();
            // The meter occupies rows 17 and 18; only the first column of each cell is checked.
            EXPECT_EQ(pixels[static_cast<std::size_t>(17 * layout.Width + x0)], expected) << "cell " << i;
            EXPECT_EQ(pixels[static_cast<std::size_t>(18 * layout.Width + x0)], expected) << "cell " << i;
        }
    }
    // The icon moves up two pixels in this style: the mouse's top row is at 3.
    const auto layout = TaskbarStripLayout::Build(std::vector{PixelSegment(DeviceKind::Mouse, 50)});
    const auto pixels = TaskbarStripPixels::Render(layout, palette, 1);
    // Compare with the frameless test, where the same glyph pixel sits at row 5.
    EXPECT_EQ(pixels[static_cast<std::size_t>(3 * layout.Width + 7)], palette.NormalInk.Premultiplied());
}

TEST(TaskbarStripPixels, Primitives) {
    struct Case { std::uint32_t Source, Destination, Result; };
    // Source over destination in premultiplied ARGB: an opaque source replaces the destination, a
    // transparent destination yields the source, and a zero source leaves the destination
    // unchanged.
    for (const Case c : {Case{0xFF102030u, 0x80402010u, 0xFF102030u}, {0x80402010u, 0u, 0x80402010u},
                         {0x00000000u, 0x80402010u, 0x80402010u},
                         // 0x40 + (0x80 × 0xBF + 127) / 255 = 0x40 + 0x60 = 0xA0; and so on per channel
                         {0x40101010u, 0x80808080u, 0xA0707070u}, {0xC0FFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        EXPECT_EQ(TaskbarStripPixels::CompositeOver(c.Source, c.Destination), c.Result) << std::hex << c.Source;
    }
    std::vector<std::uint32_t> pixels{0u, 0x80000000u, 0u, 0x01000000u};
    // Fully transparent pixels become alpha 1 with black color; every pixel that already has alpha
    // keeps its value.
    TaskbarStripPixels::FillLayeredHitAlpha(pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x01000000u, 0x80000000u, 0x01000000u, 0x01000000u}));

    const auto layout = TaskbarStripLayout::Build(std::vector{PixelSegment(DeviceKind::Mouse, 5)});
    // Zero and negative scales must throw ArgumentOutOfRangeError naming "scale"; any other
    // exception type, or no exception, fails the test.
    for (int scale : {0, -1, -8}) {
        try {
            TaskbarStripPixels::Render(layout, PaletteFor(TaskbarStripStyle::Auto), scale);
            ADD_FAILURE() << "scale " << scale << " accepted";
        } catch (const Tovra::Core::ArgumentOutOfRangeError& error) {
            EXPECT_EQ(error.ParamName(), "scale");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "scale " << scale << ": not an out-of-range error: " << error.what();
        }
    }
    // No plate on a layout narrower than 6 pixels.
    TaskbarStripLayout narrow{.Width = 5};
    const auto capsule = PaletteFor(TaskbarStripStyle::Capsule);
    EXPECT_EQ(TaskbarStripPixels::Render(narrow, capsule, 1), std::vector<std::uint32_t>(5 * 22, 0u));
    // A default-constructed layout yields an empty buffer, even at scale 2.
    EXPECT_TRUE(TaskbarStripPixels::Render(TaskbarStripLayout{}, capsule, 2).empty());
}
