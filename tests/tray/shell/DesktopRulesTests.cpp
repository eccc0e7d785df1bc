/*
 * Tests the pure desktop helpers. These read theme, transparency and accent from optional registry
 * values, pick the panel palette and backdrop type, recognise taskbar window classes, choose a DPI
 * and a clipboard retry delay, and place an anchor at a taskbar's notification corner. Dword and
 * Text wrap a number or a string as a registry value, so each helper can be fed a missing,
 * mistyped or valid value.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/tray/TrayPrinters.h"
#include "tray/shell/DesktopRules.h"

using namespace Tovra::Tray;

namespace {
std::optional<RegistryValue> Dword(std::uint32_t v) { return RegistryValue{ v }; }
std::optional<RegistryValue> Text(const char* v) { return RegistryValue{ std::string(v) }; }
}  // namespace

TEST(DesktopRules, ThemeAndTransparencyValues) {
    struct Case {
        const char* Name;
        std::optional<RegistryValue> Value;
        bool Dark, Transparent;
    };
    // Only a DWORD 0 means dark apps and no transparency. A missing value, the string "0" or
    // another type all fall back to the same answer as DWORD 1.
    const Case cases[] = {
        { "DWORD 0", Dword(0), true, false },
        { "DWORD 1", Dword(1), false, true },
        { "missing", std::nullopt, false, true },
        { "string 0", Text("0"), false, true },
        { "other type", RegistryValue{ OtherRegistryValue{ 3 } }, false, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopRules::DarkApps(c.Value), c.Dark) << c.Name;
        EXPECT_EQ(DesktopRules::Transparency(c.Value), c.Transparent) << c.Name;
    }
}

TEST(DesktopRules, AccentIsUsedOnlyWhenThePanelFollowsTheAppTheme) {
    // The three low bytes are reversed and the top byte dropped, so 0xFF332211 gives 0x112233,
    // while a string value yields no accent. With the first PanelPalette flag false, the accent is
    // ignored.
    EXPECT_EQ(DesktopRules::Accent(Dword(0xFF332211)), 0x112233u);
    EXPECT_EQ(DesktopRules::Accent(Text("0xFF332211")), std::nullopt);
    EXPECT_EQ(DesktopRules::PanelPalette(true, true, Dword(0xFF332211)), Palette::Create(true, 0x112233));
    EXPECT_EQ(DesktopRules::PanelPalette(false, true, Dword(0xFF332211)), Palette::Create(false));
    EXPECT_EQ(DesktopRules::PanelPalette(false, false, std::nullopt), Palette::Create(false));
}

TEST(DesktopRules, BackdropTaskbarClassesAndDpi) {
    EXPECT_EQ(DesktopRules::BackdropType(true), 3);
    EXPECT_EQ(DesktopRules::BackdropType(false), 1);
    EXPECT_TRUE(DesktopRules::IsTaskbarClass("Shell_SecondaryTrayWnd"));
    EXPECT_TRUE(DesktopRules::IsTaskbarClass("XamlExplorerHostIslandWindow"));
    EXPECT_FALSE(DesktopRules::IsTaskbarClass("shell_traywnd"));  // exact, as Windows names them
    EXPECT_FALSE(DesktopRules::IsTaskbarClass("WorkerW"));
    // Dpi takes the first value when it is present and nonzero, otherwise the second, and 96 when
    // both give nothing.
    EXPECT_EQ(DesktopRules::Dpi(144, 96), 144u);
    EXPECT_EQ(DesktopRules::Dpi(0, 120), 120u);
    EXPECT_EQ(DesktopRules::Dpi(std::nullopt, 0), 96u);
    EXPECT_EQ(DesktopRules::ClipboardRetryMs(3), 45u);
}

// A window with no icon or point to sit by goes to the taskbar's notification corner, on the
// taskbar's own monitor.
TEST(DesktopRules, TaskbarAnchorSitsAtTheNotificationCornerOfEachTaskbarEdge) {
    // Bounds read as left, top, right and bottom, and every expected anchor is a 1x1 rectangle.
    struct Case {
        const char* Name;
        Bounds Taskbar, Monitor, Work;
        Bounds Expected;
    };
    const Bounds primary{ 0, 0, 1920, 1080 };
    // A horizontal taskbar puts the anchor at the monitor's last column and the taskbar's vertical
    // middle: (1040+1080)/2 = 1060. A vertical one uses the taskbar's horizontal middle, (0+62)/2
    // = 31, and the monitor's last row. For the square taskbar, horizontal wins the tie and x
    // comes from the monitor (1919), not the taskbar. When an auto-hidden taskbar's middle lies
    // off its monitor, it is clamped inside: (1078+1126)/2 = 1102 becomes 1079.
    const Case cases[] = {
        { "bottom", { 0, 1040, 1920, 1080 }, primary, { 0, 0, 1920, 1040 }, { 1919, 1060, 1920, 1061 } },
        { "top", { 0, 0, 1920, 40 }, primary, { 0, 40, 1920, 1080 }, { 1919, 20, 1920, 21 } },
        { "left", { 0, 0, 62, 1080 }, primary, { 62, 0, 1920, 1080 }, { 31, 1079, 32, 1080 } },
        { "right", { 1858, 0, 1920, 1080 }, primary, { 0, 0, 1858, 1080 }, { 1889, 1079, 1890, 1080 } },
        { "square taskbar counts as horizontal", { 0, 1000, 80, 1080 }, primary, { 0, 0, 1920, 1000 },
          { 1919, 1040, 1920, 1041 } },
        { "second monitor left of the primary", { -1920, 1032, 0, 1080 }, { -1920, 0, 0, 1080 },
          { -1920, 0, 0, 1032 }, { -1, 1056, 0, 1057 } },
        { "second monitor, taskbar on its left", { 1920, 0, 1980, 1200 }, { 1920, 0, 3840, 1200 },
          { 1980, 0, 3840, 1200 }, { 1950, 1199, 1951, 1200 } },
        { "auto-hidden bottom taskbar, clamped up into its monitor", { 0, 1078, 1920, 1126 }, primary, primary,
          { 1919, 1079, 1920, 1080 } },
        { "auto-hidden right taskbar on the second monitor, clamped left", { 3838, 0, 3900, 1200 },
          { 1920, 0, 3840, 1200 }, { 1920, 0, 3840, 1200 }, { 3839, 1199, 3840, 1200 } },
        { "auto-hidden top taskbar above a monitor below the primary", { 0, 1034, 1920, 1082 },
          { 0, 1080, 1920, 2160 }, { 0, 1080, 1920, 2160 }, { 1919, 1080, 1920, 1081 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DesktopRules::TaskbarAnchor(c.Taskbar, c.Monitor, c.Work), c.Expected);
    }
}
