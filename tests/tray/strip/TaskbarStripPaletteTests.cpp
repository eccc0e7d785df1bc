/*
 * Tests the colour math and palette choice behind the taskbar strip. TaskbarColorMath works on
 * packed 0xRRGGBB values: sRGB relative luminance, contrast ratios, lightness, OkLab, alpha
 * blending and format helpers. TaskbarBackdrop estimates the bar's colour and its luminance range
 * from the system theme or from sampled BGRA pixels, and TaskbarBackdropSamplePlan picks where
 * around the strip to sample. TaskbarStripPalette::Create turns a backdrop, a style and a colour
 * scheme into inks, an optional plate with an edge, and per-tone badge surfaces, and it can hold
 * the plate alpha of a previous palette.
 */
#include <gtest/gtest.h>

#include "tray/strip/TaskbarStripPalette.h"

using namespace Tovra::Tray;

TEST(TaskbarColorMath, LuminanceContrastAndBlends) {
    EXPECT_DOUBLE_EQ(TaskbarColorMath::RelativeLuminance(0xFFFFFF), 1.0);
    EXPECT_DOUBLE_EQ(TaskbarColorMath::RelativeLuminance(0x000000), 0.0);
    // 128 / 255 linearises to about 0.2159, and a grey takes the same value on every channel.
    EXPECT_NEAR(TaskbarColorMath::RelativeLuminance(0x808080), 0.2158605, 1e-6);
    // Pure red gives just the red weight of the luminance sum.
    EXPECT_NEAR(TaskbarColorMath::RelativeLuminance(0xFF0000), 0.2126, 1e-12);
    // (1.0 + 0.05) / (0.0 + 0.05) = 21, whichever order the two luminances come in.
    EXPECT_DOUBLE_EQ(TaskbarColorMath::Contrast(1.0, 0.0), 21.0);
    EXPECT_DOUBLE_EQ(TaskbarColorMath::Contrast(0.0, 1.0), 21.0);
    // 0x808080 has luminance 0.2159, inside 0.1..0.5, so some backdrop in the range matches it and
    // the worst contrast is 1.
    EXPECT_DOUBLE_EQ(TaskbarColorMath::WorstContrast(0x808080, 0.1, 0.5), 1.0);  // inside the backdrop's range
    // White's worst case is the brightest backdrop: (1 + 0.05) / (0.2 + 0.05) = 4.2.
    EXPECT_NEAR(TaskbarColorMath::WorstContrast(0xFFFFFF, 0.0, 0.2), 1.05 / 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(TaskbarColorMath::PerceivedLightness(0xFFFFFF), 1.0);
    // Lightness is (2R + 5G + B) / (8 × 255); pure green gives 5 × 255 / 2040.
    EXPECT_DOUBLE_EQ(TaskbarColorMath::PerceivedLightness(0x00FF00), 5.0 * 255 / 2040);

    // Alpha 255 keeps the top colour and 0 keeps the one beneath.
    EXPECT_EQ(TaskbarColorMath::BlendOver(0x123456, 255, 0xABCDEF), 0x123456u);
    EXPECT_EQ(TaskbarColorMath::BlendOver(0x123456, 0, 0xABCDEF), 0xABCDEFu);
    EXPECT_EQ(TaskbarColorMath::BlendOver(0xFFFFFF, 128, 0x000000), 0x808080u);  // (255 × 128 + 127) / 255 = 128
    // 255 × 127 = 32385; (32385 + 127) / 255 = 127, so the blend rounds down to 0x7F here.
    EXPECT_EQ(TaskbarColorMath::BlendOver(0x000000, 128, 0xFFFFFF), 0x7F7F7Fu);
    EXPECT_EQ(TaskbarColorMath::GrayFromLuminance(0.0), 0x000000u);
    // Luminance above 1 clamps to white.
    EXPECT_EQ(TaskbarColorMath::GrayFromLuminance(2.0), 0xFFFFFFu);
    EXPECT_EQ(TaskbarColorMath::GrayFromLuminance(0.5), 0xBCBCBCu);
    // Converting to luminance and back is exact for this grey.
    EXPECT_EQ(TaskbarColorMath::GrayFromLuminance(TaskbarColorMath::RelativeLuminance(0x777777)), 0x777777u);
    // The top byte is dropped and the low and high colour bytes swap places.
    EXPECT_EQ(TaskbarColorMath::AbgrToRgb(0xFF332211), 0x112233u);
}

TEST(TaskbarColorMath, OkLab) {
    const auto white = TaskbarColorMath::ToOkLab(0xFFFFFF);
    EXPECT_NEAR(white[0], 1.0, 1e-4);
    EXPECT_NEAR(white[1], 0.0, 1e-4);
    EXPECT_NEAR(white[2], 0.0, 1e-4);
    const auto red = TaskbarColorMath::ToOkLab(0xFF0000);  // the published value of sRGB red
    EXPECT_NEAR(red[0], 0.62796, 1e-4);
    EXPECT_NEAR(red[1], 0.22486, 1e-4);
    EXPECT_NEAR(red[2], 0.12585, 1e-4);
    // Black to white spans exactly 1 in OkLab lightness, with no colour difference.
    EXPECT_NEAR(TaskbarColorMath::OkLabDistance(0x000000, 0xFFFFFF), 1.0, 1e-4);
    EXPECT_DOUBLE_EQ(TaskbarColorMath::OkLabDistance(0x336699, 0x336699), 0.0);
}

TEST(TaskbarBackdrop, FromSystemTheme) {
    struct Case { bool Light, Prevalence; std::optional<std::uint32_t> Accent; bool High; std::optional<std::uint32_t> HighRgb; std::uint32_t Color; };
    // High contrast with a colour wins; without one it falls back to the dark default. A light
    // taskbar is always 0xEEEEEE, and a dark one takes the accent only when prevalence is on and
    // an accent is given.
    const Case cases[] = {
        {true, false, std::nullopt, false, std::nullopt, 0xEEEEEE},
        {true, true, 0x0078D4, false, std::nullopt, 0xEEEEEE},  // a light taskbar ignores the accent
        {false, true, 0x0078D4, false, std::nullopt, 0x0078D4},
        {false, true, std::nullopt, false, std::nullopt, 0x1C1F28},
        {false, false, 0x0078D4, false, std::nullopt, 0x1C1F28},
        {true, false, std::nullopt, true, 0x000000, 0x000000},  // high contrast wins
        {false, false, std::nullopt, true, std::nullopt, 0x1C1F28},
    };
    for (const auto& c : cases) {
        const auto backdrop = TaskbarBackdrop::FromSystemTheme(c.Light, c.Prevalence, c.Accent, c.High, c.HighRgb);
        EXPECT_EQ(backdrop.Color, c.Color);
        // Theme backdrops are never sampled and have no luminance range: low and high are both the
        // colour's luminance.
        EXPECT_FALSE(backdrop.Sampled);
        EXPECT_DOUBLE_EQ(backdrop.LowLuminance, TaskbarColorMath::RelativeLuminance(c.Color));
        EXPECT_DOUBLE_EQ(backdrop.HighLuminance, backdrop.LowLuminance);
    }
}

TEST(TaskbarBackdrop, FromSamples) {
    // With no samples the backdrop is the dark default and is marked unsampled.
    const auto none = TaskbarBackdrop::FromBgraSamples({});
    EXPECT_EQ(none.Color, 0x1C1F28u);
    EXPECT_FALSE(none.Sampled);

    // Three samples: 3 / 10 = 0, so the range spans the darkest and brightest sample.
    const std::vector<std::uint32_t> three{0xFF000000u, 0xFF808080u, 0xFFFFFFFFu};
    const auto small = TaskbarBackdrop::FromBgraSamples(three);
    EXPECT_TRUE(small.Sampled);
    EXPECT_EQ(small.Color, 0x808080u);  // (0 + 128 + 255 + 1) / 3 = 128 per channel; alpha ignored
    EXPECT_DOUBLE_EQ(small.LowLuminance, 0.0);
    EXPECT_DOUBLE_EQ(small.HighLuminance, 1.0);

    // 300 samples: only indices i × 300 / 128 are read. Mark exactly those white, the rest black.
    std::vector<std::uint32_t> many(300, 0xFF000000u);
    // Every read sample is white, so both the mean and the low end of the range come out white,
    // which shows the black samples in between are never read.
    for (std::size_t i = 0; i < 128; ++i) many[i * 300 / 128] = 0xFFFFFFFFu;
    const auto spread = TaskbarBackdrop::FromBgraSamples(many);
    EXPECT_EQ(spread.Color, 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(spread.LowLuminance, 1.0);
}

TEST(TaskbarBackdrop, DarkOrLightWithHysteresis) {
    // Passing the previous answer holds it inside the 0.46..0.54 band: 0.502 keeps either answer,
    // and only 0.439 or 0.549 flips it. Without an argument the cut falls between 0x808080 (0.502)
    // and 0x818181 (0.506).
    const auto middle = TaskbarBackdrop::FromColor(0x808080);  // 2R + 5G + B = 1024, lightness 0.502
    EXPECT_TRUE(middle.PrefersDarkPalette());
    EXPECT_TRUE(middle.PrefersDarkPalette(true));
    EXPECT_FALSE(middle.PrefersDarkPalette(false));
    EXPECT_FALSE(TaskbarBackdrop::FromColor(0x818181).PrefersDarkPalette());
    EXPECT_TRUE(TaskbarBackdrop::FromColor(0x707070).PrefersDarkPalette(false));   // 0.439 < 0.46
    EXPECT_FALSE(TaskbarBackdrop::FromColor(0x8C8C8C).PrefersDarkPalette(true));   // 0.549 > 0.54
}

TEST(TaskbarBackdropSamplePlan, BandsAboveAndBelowElseSides) {
    const Bounds bar{0, 1032, 1920, 1080};
    // Each band is one row high, spans the strip's columns and lies midway between the bar edge
    // and the strip.
    const auto plan = TaskbarBackdropSamplePlan::Compute(bar, Bounds{1654, 1045, 1696, 1067}, 1);
    EXPECT_EQ(plan.Above, (Bounds{1654, 1038, 1696, 1039}));  // 1034 + (1044 - 1034 - 1) / 2
    EXPECT_EQ(plan.Below, (Bounds{1654, 1073, 1696, 1074}));  // 1068 + (1079 - 1068 - 1) / 2
    EXPECT_FALSE(plan.LeftSide || plan.RightSide);

    // A strip as high as the bar leaves no band: the sides are read instead.
    const auto sides = TaskbarBackdropSamplePlan::Compute(bar, Bounds{1654, 1032, 1696, 1080}, 2);
    EXPECT_FALSE(sides.Above || sides.Below);
    EXPECT_EQ(sides.LeftSide, (Bounds{1651, 1036, 1652, 1078}));
    EXPECT_EQ(sides.RightSide, (Bounds{1698, 1036, 1699, 1078}));
    EXPECT_EQ(sides, TaskbarBackdropSamplePlan::ComputeSides(bar, Bounds{1654, 1032, 1696, 1080}, 2));

    // A strip or bar with no width gives no regions at all.
    EXPECT_FALSE(TaskbarBackdropSamplePlan::Compute(bar, Bounds{10, 10, 10, 20}, 1).HasRegions());
    EXPECT_FALSE(TaskbarBackdropSamplePlan::Compute(Bounds{}, Bounds{0, 0, 5, 5}, 1).HasRegions());
    // A strip flush with both bar ends has no side regions either.
    EXPECT_FALSE(TaskbarBackdropSamplePlan::Compute(Bounds{0, 0, 100, 20}, Bounds{0, 0, 100, 20}, 1).HasRegions());
}

TEST(TaskbarStripPalette, SchemeChoice) {
    const auto dark = TaskbarBackdrop::FromColor(0x1C1F28);
    const auto light = TaskbarBackdrop::FromColor(0xEEEEEE);
    const auto& autoLight = TaskbarStripPalette::ResolveScheme(TaskbarStripColorScheme::Auto, true);
    const auto& autoDark = TaskbarStripPalette::ResolveScheme(TaskbarStripColorScheme::Auto, false);

    const auto onDark = TaskbarStripPalette::Create(dark, TaskbarStripStyle::Auto, TaskbarStripColorScheme::Auto);
    EXPECT_EQ(onDark.NormalInk, autoLight.Primary.NormalInk);
    EXPECT_FALSE(onDark.Plate);
    EXPECT_TRUE(onDark.UsesLightInk());
    // Create(true) builds the same palette as the Auto scheme on the dark default backdrop.
    EXPECT_EQ(onDark, TaskbarStripPalette::Create(true));

    const auto onLight = TaskbarStripPalette::Create(light, TaskbarStripStyle::Auto, TaskbarStripColorScheme::Auto);
    EXPECT_FALSE(onLight.UsesLightInk());
    // Only the top four bits of red are compared, because the ink may be adjusted from the
    // scheme's primary colour while still staying close to it.
    EXPECT_EQ(onLight.NormalInk.Rgb & 0xF00000, autoDark.Primary.NormalInk.Rgb & 0xF00000);

    // The Light scheme keeps light inks on a dark bar; the Dark scheme forces dark inks and a plate.
    EXPECT_TRUE(TaskbarStripPalette::Create(dark, TaskbarStripStyle::Auto, TaskbarStripColorScheme::Light).UsesLightInk());
    const auto forced = TaskbarStripPalette::Create(dark, TaskbarStripStyle::Auto, TaskbarStripColorScheme::Dark);
    EXPECT_FALSE(forced.UsesLightInk());
    ASSERT_TRUE(forced.Plate);
    EXPECT_EQ(forced.Plate->Rgb, 0xF6F7FAu);
    // The forced-dark plate is near-white with a faint black edge at alpha 28.
    EXPECT_EQ(forced.PlateEdge, (Color{0x000000, 28}));
    EXPECT_EQ(forced.NormalInk, autoDark.Strong.NormalInk);  // dark inks search with the strong set

    // Frameless never draws a plate, even when nothing passes.
    const auto frameless = TaskbarStripPalette::Create(dark, TaskbarStripStyle::Frameless, TaskbarStripColorScheme::Dark);
    EXPECT_FALSE(frameless.Plate);
    EXPECT_EQ(frameless.NormalInk, autoDark.Strong.NormalInk);
    EXPECT_EQ(frameless.Style, TaskbarStripStyle::Frameless);

    // Capsule and Badges always carry a plate, starting at 144 for light inks.
    const auto capsule = TaskbarStripPalette::Create(dark, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Auto);
    ASSERT_TRUE(capsule.Plate);
    // 144 is where the plate alpha starts for light inks, and the search may raise it.
    EXPECT_EQ(capsule.Plate->Alpha, 144);
    EXPECT_EQ(capsule.Style, TaskbarStripStyle::Capsule);

    const auto hc = TaskbarStripPalette::Create(dark, TaskbarStripStyle::Auto, TaskbarStripColorScheme::HighContrast);
    EXPECT_TRUE(hc.HighContrast);
    const auto mono = TaskbarStripPalette::Create(light, TaskbarStripStyle::Auto, TaskbarStripColorScheme::Monochrome);
    EXPECT_TRUE(mono.Uniform);
}

TEST(TaskbarStripPalette, PlateAlphaIsHeldWhileItStillReads) {
    // A mid-grey bar where a plate is needed and the search stops above its start.
    const auto grey = TaskbarBackdrop{0x7A7A7A, TaskbarColorMath::RelativeLuminance(0x5A5A5A), TaskbarColorMath::RelativeLuminance(0x9A9A9A), true};
    const auto first = TaskbarStripPalette::Create(grey, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Light);
    ASSERT_TRUE(first.Plate);
    const int found = first.Plate->Alpha;
    ASSERT_LE(found, 208);
    // Handing back the palette just made changes nothing.
    EXPECT_EQ(TaskbarStripPalette::Create(grey, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Light, first), first);

    auto previous = first;
    // 16 above the found alpha still reads well enough, so the earlier value is held.
    previous.Plate->Alpha = static_cast<std::uint8_t>(found + 16);
    EXPECT_EQ(TaskbarStripPalette::Create(grey, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Light, previous)
                  .Plate->Alpha,
              found + 16);
    previous.Plate->Alpha = static_cast<std::uint8_t>(found + 32);  // too far: the found alpha wins
    EXPECT_EQ(TaskbarStripPalette::Create(grey, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Light, previous)
                  .Plate->Alpha,
              found);
    previous.Plate->Alpha = static_cast<std::uint8_t>(found + 16);
    previous.Style = TaskbarStripStyle::Badges;  // another style does not hold
    EXPECT_EQ(TaskbarStripPalette::Create(grey, TaskbarStripStyle::Capsule, TaskbarStripColorScheme::Light, previous)
                  .Plate->Alpha,
              found);
}

TEST(TaskbarStripPalette, InksPerTone) {
    const auto p = TaskbarStripPalette::Create(true);
    using Pair = std::pair<Color, Color>;
    // The pair is two inks; only Charging splits them, with the charging ink second.
    EXPECT_EQ(p.Ink(BatteryTone::Normal, false), (Pair{p.NormalInk, p.NormalInk}));
    EXPECT_EQ(p.Ink(BatteryTone::Idle, false), (Pair{p.NormalInk, p.NormalInk}));
    EXPECT_EQ(p.Ink(BatteryTone::Warning, false), (Pair{p.WarningInk, p.WarningInk}));
    // Low stays low in both inks whether or not the bolt is shown.
    EXPECT_EQ(p.Ink(BatteryTone::Low, true), (Pair{p.LowInk, p.LowInk}));
    EXPECT_EQ(p.Ink(BatteryTone::Charging, true), (Pair{p.NormalInk, p.ChargingInk}));
    // A sleeping device last seen on the charger has no bolt but still reads in the charging ink.
    EXPECT_EQ(p.Ink(BatteryTone::Charging, false), (Pair{p.NormalInk, p.ChargingInk}));
    // An unknown tone falls back to the normal ink.
    EXPECT_EQ(p.Ink(static_cast<BatteryTone>(42), false), (Pair{p.NormalInk, p.NormalInk}));
}

TEST(TaskbarStripPalette, BadgeSurfaces) {
    const auto p = TaskbarStripPalette::Create(true);  // light inks, no plate of its own
    using Pair = std::pair<Color, Color>;
    const Pair neutral{Color{0x12151C, 144}, Color{0xFFFFFF, 30}};
    // Normal, and Charging without a bolt, share a neutral dark fill at alpha 144 with a faint
    // white edge.
    EXPECT_EQ(p.BadgeSurface(BatteryTone::Normal, false), neutral);
    EXPECT_EQ(p.BadgeSurface(BatteryTone::Charging, false), neutral);
    // Warning and Low get their own dark tint at alpha 192 with the tone's ink as the edge at
    // alpha 110.
    EXPECT_EQ(p.BadgeSurface(BatteryTone::Warning, false), (Pair{Color{0x241C0B, 192}, Color{p.WarningInk.Rgb, 110}}));
    EXPECT_EQ(p.BadgeSurface(BatteryTone::Low, false), (Pair{Color{0x260D11, 192}, Color{p.LowInk.Rgb, 110}}));
    EXPECT_EQ(p.BadgeSurface(BatteryTone::Charging, true), (Pair{Color{0x0D2116, 192}, Color{p.ChargingInk.Rgb, 110}}));

    const auto dark = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(0xEEEEEE), TaskbarStripStyle::Badges,
                                                  TaskbarStripColorScheme::Auto);
    ASSERT_TRUE(dark.Plate);
    // On a light bar the tinted fill's alpha is the plate alpha plus 16, clamped to 208..240, with
    // an edge alpha of 96.
    const int tinted = std::clamp(dark.Plate->Alpha + 16, 208, 240);
    EXPECT_EQ(dark.BadgeSurface(BatteryTone::Low, false), (Pair{Color{0xFDF0F1, static_cast<std::uint8_t>(tinted)}, Color{dark.LowInk.Rgb, 96}}));

    const auto neon = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(0x1C1F28), TaskbarStripStyle::Badges,
                                                  TaskbarStripColorScheme::NeonGreen);
    // The scheme can give its charging badge its own fill colour.
    EXPECT_EQ(neon.BadgeSurface(BatteryTone::Charging, true).first.Rgb, 0x0C2026u);

    const auto hc = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(0x1C1F28), TaskbarStripStyle::Badges,
                                                TaskbarStripColorScheme::HighContrast);
    // High contrast reuses the plate as the fill and puts the tone's ink on the edge at alpha 180.
    EXPECT_EQ(hc.BadgeSurface(BatteryTone::Low, false), (Pair{*hc.Plate, Color{hc.LowInk.Rgb, 180}}));

    const auto mono = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(0x1C1F28), TaskbarStripStyle::Badges,
                                                  TaskbarStripColorScheme::Monochrome);
    for (auto tone : {BatteryTone::Warning, BatteryTone::Low, BatteryTone::Charging}) {
        // Monochrome ignores the tone: every badge is the plate and its edge.
        EXPECT_EQ(mono.BadgeSurface(tone, true), (Pair{*mono.Plate, *mono.PlateEdge}));
    }
}

TEST(TaskbarStripPalette, PreviewSwatches) {
    using Triple = std::tuple<Color, Color, Color>;
    const auto& lightInk = TaskbarStripPalette::ResolveScheme(TaskbarStripColorScheme::Auto, true).Primary;
    const auto& darkInk = TaskbarStripPalette::ResolveScheme(TaskbarStripColorScheme::Auto, false).Primary;
    // The Light and Dark schemes give their own inks whatever the second argument, which Auto
    // would use to choose; the triple is normal, warning and low ink.
    EXPECT_EQ(TaskbarStripPalette::PreviewSwatches(TaskbarStripColorScheme::Light, false),
              (Triple{lightInk.NormalInk, lightInk.WarningInk, lightInk.LowInk}));
    EXPECT_EQ(TaskbarStripPalette::PreviewSwatches(TaskbarStripColorScheme::Dark, true),
              (Triple{darkInk.NormalInk, darkInk.WarningInk, darkInk.LowInk}));
    // The other schemes return fixed opaque swatches.
    EXPECT_EQ(std::get<0>(TaskbarStripPalette::PreviewSwatches(TaskbarStripColorScheme::Sakura, true)),
              (Color{0xFFD6E7, 255}));
    EXPECT_EQ(std::get<2>(TaskbarStripPalette::PreviewSwatches(TaskbarStripColorScheme::Amber, false)),
              (Color{0xB02215, 255}));
}
