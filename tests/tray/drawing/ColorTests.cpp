/*
 * Tests the value types and static helpers of the drawing layer: Color premultiplication, the dark
 * and light Palette tables with their accent override, and Bounds' integer members. It also covers
 * PanelRect equality and hashing, Graphics' rectangle, ink, error-code checks and device-loss
 * test, and the one-dimensional PanelLayout::Bezier. ToString, from the test printers, gives each
 * value a readable form, so failures and SCOPED_TRACE show field values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "tests/tray/TrayPrinters.h"
#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/Graphics.h"

using namespace Tovra::Tray;

// Each channel becomes channel × alpha / 255, truncated, and is packed as ARGB. For 0xFF8040 at
// 0x80, 0x80 × 0x80 / 255 = 64.25 becomes 0x40 and 0x40 × 0x80 / 255 = 32.1 becomes 0x20.
TEST(Color, PremultipliesEachChannelWithTruncation) {
    struct Case { Color Value; std::uint32_t Expected; };
    const Case cases[] = {
        { { 0xFFFFFF, 0x80 }, 0x80808080u },
        { { 0xFF8040, 0x80 }, 0x80804020u },
        { { 0x123456, 0xFF }, 0xFF123456u },
        { { 0xFFFFFF, 0x00 }, 0x00000000u },
        { { 0x0F7B0F, 0x00 }, 0x00000000u },
        { { 0xFFFFFF, 0x01 }, 0x01010101u },
        { { 0x010101, 0xFE }, 0xFE000000u },  // 1 × 254 / 255 drops to 0
    };
    for (const auto& c : cases) {
        // The trace names the case in the failure output, since the cases carry no index.
        SCOPED_TRACE(ToString(c.Value));
        EXPECT_EQ(c.Value.Premultiplied(), c.Expected);
    }
}

TEST(Color, TextFormGivesDecimalFields) {
    // 0x123456 is 1193046, and with alpha 0xFF the packed value 0xFF123456 is 4279383126.
    EXPECT_EQ(ToString(Color{ 0x123456, 0xFF }), "Color { Rgb = 1193046, Alpha = 255, Premultiplied = 4279383126 }");
}

// Without an accent argument, dark uses 0x60CDFF and light uses 0x005FB8. AccentSoft always reuses
// the accent's rgb, at alpha 0x24 for dark and 0x1F for light.
TEST(Palette, TablesAndAccent) {
    const Palette dark = Palette::Create(true);
    EXPECT_EQ(dark.Accent, (Color{ 0x60CDFF, 0xFF }));
    EXPECT_EQ(dark.AccentSoft, (Color{ 0x60CDFF, 0x24 }));
    EXPECT_EQ(dark.Ink, (Color{ 0xF3F3F3, 0xFF }));
    EXPECT_EQ(dark.Flyout, (Color{ 0x282828, 0xC7 }));
    EXPECT_EQ(dark.ButtonText, (Color{ 0x000000, 0xFF }));

    const Palette light = Palette::Create(false, 0x0078D4);
    EXPECT_EQ(light.Accent, (Color{ 0x0078D4, 0xFF }));
    EXPECT_EQ(light.AccentSoft, (Color{ 0x0078D4, 0x1F }));
    EXPECT_EQ(light.Layer, (Color{ 0xFFFFFF, 0x9E }));  // the one white overlay of the light table
    EXPECT_EQ(light.Hover, (Color{ 0x000000, 0x0A }));
    EXPECT_EQ(light.Empty, (Color{ 0x000000, 0x17 }));
    EXPECT_EQ(Palette::Create(false).Accent, (Color{ 0x005FB8, 0xFF }));
    EXPECT_EQ(Palette::Create(true, 0x123456).AccentSoft, (Color{ 0x123456, 0x24 }));

    EXPECT_EQ(Palette::Create(true), Palette::Create(true));
    EXPECT_NE(Palette::Create(true), Palette::Create(false));
    // Equality compares the whole table, so an accent one unit off makes the palettes unequal.
    EXPECT_NE(Palette::Create(true), Palette::Create(true, 0x60CDFE));
}

TEST(Palette, StatusColours) {
    for (bool dark : { true, false }) {
        const Palette p = Palette::Create(dark);
        EXPECT_EQ(p.Status(BatteryTone::Normal), p.Accent);
        EXPECT_EQ(p.Status(BatteryTone::Warning), p.Warning);
        EXPECT_EQ(p.Status(BatteryTone::Low), p.Low);
        EXPECT_EQ(p.Status(BatteryTone::Charging), p.Charging);
        EXPECT_EQ(p.Status(BatteryTone::Idle), p.Idle);
        // A tone outside the enumeration falls back to the accent, the same as Normal.
        EXPECT_EQ(p.Status(static_cast<BatteryTone>(7)), p.Accent);
    }
    EXPECT_EQ(Palette::Create(false).Status(BatteryTone::Low), (Color{ 0xC42B1C, 0xFF }));
}

TEST(Palette, TextFormListsMembersInOrder) {
    const std::string text = ToString(Palette::Create(true));
    // rfind with position 0 is a starts-with test. 15987699 is 0xF3F3F3, the dark Ink.
    EXPECT_EQ(text.rfind("Palette { Ink = Color { Rgb = 15987699", 0), 0u);
    EXPECT_LT(text.find("AccentSoft"), text.find("Warning"));
    EXPECT_NE(text.find("ButtonText = Color { Rgb = 0, Alpha = 255"), std::string::npos);
}

// Width and Height are plain differences, and each centre is Left or Top plus half the extent,
// using integer division.
TEST(Bounds, ComputedMembersTruncateTowardZero) {
    const Bounds b{ 10, 20, 15, 30 };
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_EQ(b.CenterX(), 12);
    EXPECT_EQ(b.CenterY(), 25);
    const Bounds negative{ -5, -5, -2, 0 };  // width 3: -5 + 1
    // −4 is Left plus half the width. Averaging the edges, (−5 + −2) / 2, would truncate to −3
    // instead.
    EXPECT_EQ(negative.CenterX(), -4);
    EXPECT_EQ(ToString(b), "Bounds { Left = 10, Top = 20, Right = 15, Bottom = 30, Width = 5, Height = 10, "
                           "CenterX = 12, CenterY = 25 }");
}

// Equality treats NaN as equal to NaN and 0.0 as equal to −0.0. The hash agrees with that, so such
// rectangles can be found in an unordered_set.
TEST(PanelRect, NanEqualsNanAndHashesAlike) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PanelRect a{ nan, nan, nan, nan }, b{ nan, nan, nan, nan };
    EXPECT_EQ(a, b);
    EXPECT_EQ(PanelRectHash{}(a), PanelRectHash{}(b));
    EXPECT_EQ((PanelRect{ 0.0f, 1, 2, 3 }), (PanelRect{ -0.0f, 1, 2, 3 }));
    EXPECT_EQ(PanelRectHash{}(PanelRect{ 0.0f, 1, 2, 3 }), PanelRectHash{}(PanelRect{ -0.0f, 1, 2, 3 }));
    // A NaN still differs from any number.
    EXPECT_NE((PanelRect{ 1, 2, 3, 4 }), (PanelRect{ 1, 2, 3, nan }));
    std::unordered_set<PanelRect, PanelRectHash> set{ a };
    EXPECT_TRUE(set.contains(b));
}

TEST(Graphics, RectAndInk) {
    // Rect takes position and size and returns the edges: right = x + width and bottom = y +
    // height.
    EXPECT_EQ(Graphics::Rect(1, 2, 3, 4), (RectF{ 1, 2, 4, 6 }));
    EXPECT_EQ(Graphics::Rect(10, 0, -4, 1), (RectF{ 10, 0, 6, 1 }));  // not normalised
    EXPECT_EQ(Graphics::Ink(Color{ 0xFF0000, 0xFF }), (Graphics::InkColor{ 1, 0, 0, 1 }));
    const auto ink = Graphics::Ink(Color{ 0x000000, 0x14 });
    // 0x14 is 20, so alpha becomes 20/255 while the black channels stay 0.
    EXPECT_FLOAT_EQ(ink.A, 20.0f / 255.0f);
    EXPECT_EQ(ink.R + ink.G + ink.B, 0.0f);
    EXPECT_FLOAT_EQ(Graphics::Ink(Color{ 0x00FF80, 0x80 }).B, 128.0f / 255.0f);  // straight, not premultiplied
}

// Device loss can be asked about from a raw code, an exception object or an exception_ptr. Only
// the four codes in the first list count.
TEST(Graphics, DeviceLossCodes) {
    for (std::uint32_t hr : { 0x887A0005u, 0x887A0006u, 0x887A0007u, 0x8899000Cu }) {
        EXPECT_TRUE(Graphics::IsDeviceLost(static_cast<std::int32_t>(hr))) << std::hex << hr;
        EXPECT_TRUE(Graphics::IsDeviceLost(ComError(static_cast<std::int32_t>(hr), "x")));
    }
    for (std::uint32_t hr : { 0x887A0008u, 0x80004005u, 0u, 0x8899000Bu }) {
        EXPECT_FALSE(Graphics::IsDeviceLost(static_cast<std::int32_t>(hr))) << std::hex << hr;
    }
    // Only a ComError's code counts. A message that merely contains the code's text does not.
    EXPECT_FALSE(Graphics::IsDeviceLost(InvalidOperationError("0x887A0005")));
    EXPECT_FALSE(Graphics::IsDeviceLost(std::runtime_error("device lost")));
    // As the windows' failure handlers hold them: a caught exception, possibly not one at all.
    EXPECT_TRUE(Graphics::IsDeviceLost(std::make_exception_ptr(ComError(static_cast<std::int32_t>(0x887A0005u), "x"))));
    // An exception_ptr holding a non-exception value, or holding nothing, is not device loss.
    EXPECT_FALSE(Graphics::IsDeviceLost(std::make_exception_ptr(42)));
    EXPECT_FALSE(Graphics::IsDeviceLost(std::exception_ptr{}));
}

// Zero and positive codes pass. A negative code throws ComError with the operation text followed
// by the code as eight uppercase hex digits, so −1 reads 0xFFFFFFFF.
TEST(Graphics, CheckRaisesWithOperationAndCode) {
    EXPECT_NO_THROW(Graphics::Check(0, "绘制托盘图标"));
    EXPECT_NO_THROW(Graphics::Check(1, "绘制托盘图标"));
    try {
        Graphics::Check(static_cast<std::int32_t>(0x8899000Cu), "绘制托盘图标");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.HResult(), static_cast<std::int32_t>(0x8899000Cu));
        EXPECT_STREQ(e.what(), "绘制托盘图标失败（0x8899000C）");
    }
    try {
        Graphics::Check(-1, "创建 DirectWrite 工厂");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_STREQ(e.what(), "创建 DirectWrite 工厂失败（0xFFFFFFFF）");
    }
}

// The curve runs from 0 to 1 whatever its control values, even 1.5. At t = 0.5, 3·0.25·0.5·0.1 +
// 3·0.5·0.25·0.2 + 0.125 = 0.2375.
TEST(PanelLayout, BezierEndsAndMidpoint) {
    for (double p1 : { 0.0, 0.1, 0.9, 1.5 }) {
        EXPECT_DOUBLE_EQ(PanelLayout::Bezier(0, p1, 0.3), 0.0);
        EXPECT_DOUBLE_EQ(PanelLayout::Bezier(1, p1, 0.3), 1.0);
    }
    EXPECT_NEAR(PanelLayout::Bezier(0.5, 0.1, 0.2), 0.2375, 1e-12);
}
