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
    EXPECT_EQ(DesktopRules::Dpi(144, 96), 144u);
    EXPECT_EQ(DesktopRules::Dpi(0, 120), 120u);
    EXPECT_EQ(DesktopRules::Dpi(std::nullopt, 0), 96u);
    EXPECT_EQ(DesktopRules::ClipboardRetryMs(3), 45u);
}
