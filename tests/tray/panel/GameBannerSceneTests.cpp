/*
 * Checks GameBannerScene against a RecordingCanvas: the order, geometry, inks and texts of the
 * commands it draws for a sample banner, how tone and backdrop pick colours, and where the card
 * sits on a game's monitor. Geometry is compared exactly, so any layout change shows up as a
 * changed list of floats.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tests/tray/panel/SceneSamples.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/panel/GameBannerScene.h"

using namespace Tovra::Tray;

namespace {
const Palette Dark = Palette::Create(true);
}

// Command 0 fills the 320×68 card with radius 8, and command 1 strokes it inset by half a pixel at
// width 1, which gives 319×67 with radius 7.5.
TEST(GameBannerScene, DrawsTileNameWithChargeAndAdvice) {
    RecordingCanvas canvas;
    GameBannerScene::Draw(canvas, Samples::Banner(), Dark, false);
    const auto& c = canvas.Commands();
    ASSERT_GE(c.size(), 7u);
    EXPECT_EQ(c[0].Args, (std::vector<float>{ 0, 0, 320, 68, 8 }));
    EXPECT_EQ(c[0].Ink, Dark.Solid);
    EXPECT_EQ(c[1].Args, (std::vector<float>{ 0.5f, 0.5f, 319, 67, 7.5f, 1 }));
    EXPECT_EQ(c[2].Args, (std::vector<float>{ 14, 16, 36, 36, 9 }));  // the tile
    EXPECT_EQ(c[2].Ink, (Color{ Dark.Low.Rgb, 0x24 }));
    EXPECT_EQ(c[3].Op, CanvasOp::FillPolygons);
    EXPECT_EQ(c[3].Ink, Dark.Low);
    // Name, then " 只剩 12%" straight after it: 20 characters × 7 = 140, the suffix box is
    // 2 + the suffix's width (5 ASCII + 2 CJK = 9 units × 7 = 63) = 65.
    ASSERT_EQ(c[4].Op, CanvasOp::Text);
    EXPECT_EQ(c[4].Text, "G Pro X Superlight 2");
    EXPECT_EQ(c[4].Args, (std::vector<float>{ 60, 12, 181, 22, 14 }));
    EXPECT_EQ(c[4].Weight, 600);
    EXPECT_TRUE(c[4].Trim);
    EXPECT_EQ(c[5].Text, " 只剩 12%");
    // The suffix starts at x 200, which is the name's x of 60 plus its 140 units of text.
    EXPECT_EQ(c[5].Args, (std::vector<float>{ 200, 12, 65, 22, 14 }));
    EXPECT_EQ(c[6].Text, Samples::Banner().Detail);
    EXPECT_EQ(c[6].Args, (std::vector<float>{ 60, 35, 246, 20, 12 }));
    EXPECT_EQ(c[6].Ink, Dark.Secondary);
    EXPECT_TRUE(c[6].Trim);
}

// With the backdrop on, the card fill switches from Solid to Flyout, and a Normal tone draws tile
// and icon in the Warning colour.
TEST(GameBannerScene, NormalToneWarnsAndBackdropShowsThrough) {
    auto content = Samples::Banner();
    content.Tone = BatteryTone::Normal;
    RecordingCanvas canvas;
    GameBannerScene::Draw(canvas, content, Dark, true);
    EXPECT_EQ(canvas.Commands()[0].Ink, Dark.Flyout);
    EXPECT_EQ(canvas.Commands()[2].Ink, (Color{ Dark.Warning.Rgb, 0x24 }));
    EXPECT_EQ(canvas.Commands()[3].Ink, Dark.Warning);
    EXPECT_EQ(GameBannerScene::Accent(Dark, BatteryTone::Charging), Dark.Charging);
}

// At 96 DPI the 320×68 card sits 24 px from the work area's right and bottom (1920 - 24 = 1896,
// 1040 - 24 = 1016); at 144 DPI it scales 1.5× to 480×102 with 36 px margins (3840 - 36 = 3804);
// an empty work area falls back to the monitor; and a monitor too narrow for 2× keeps the card at
// 320 px with x held at 0.
TEST(GameBannerScene, SitsInTheCornerOfTheGamesMonitor) {
    struct Case {
        const char* Name;
        Bounds Monitor, Work;
        unsigned Dpi;
        Bounds Expected;
    };
    const Case cases[] = {
        { "primary at 100 %", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 96, { 1576, 948, 1896, 1016 } },
        { "secondary at 150 %", { 1920, 0, 3840, 1080 }, { 1920, 0, 3840, 1040 }, 144, { 3324, 902, 3804, 1004 } },
        { "empty work area uses the monitor", { 0, 0, 1280, 720 }, { 0, 0, 0, 0 }, 96, { 936, 628, 1256, 696 } },
        { "tiny monitor shrinks the card", { 0, 0, 336, 300 }, { 0, 0, 336, 300 }, 192, { 0, 208, 320, 276 } },
    };
    for (const auto& c : cases) {
        const Bounds area = GameBannerScene::Area(c.Monitor, c.Work);
        const float scale = GameBannerScene::Scale(c.Dpi, area);
        EXPECT_EQ(GameBannerScene::Place(area, scale), c.Expected) << c.Name;
    }
}
