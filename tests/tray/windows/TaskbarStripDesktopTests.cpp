/*
 * Checks how StripDesktop turns theme and accent registry values into a taskbar backdrop colour,
 * and that sampling and shell queries refuse null or missing windows without touching what the
 * caller passed in. Each RegistryValue names one value under the current user's keys, and the test
 * writes it before each StripDesktop read.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/tray/windows/RegistryValue.h"
#include "tray/windows/TaskbarStripDesktop.h"
#include "tray/windows/TaskbarStripShell.h"

namespace Tovra::Tray::Windows {
namespace {

using Testing::RegistryValue;

constexpr const wchar_t* PersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* AccentKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";

TEST(StripDesktop, ThemeBackdropFromTheRegistry) {
    if (StripDesktop::IsHighContrast()) GTEST_SKIP() << "high contrast decides the colour";
    RegistryValue light(PersonalizeKey, L"SystemUsesLightTheme");
    RegistryValue prevalence(PersonalizeKey, L"ColorPrevalence");
    RegistryValue palette(AccentKey, L"AccentPalette");
    RegistryValue menu(AccentKey, L"AccentColorMenu");

    light.Dword(1);
    prevalence.Dword(0);
    EXPECT_EQ(StripDesktop::ReadTaskbarBackdropFallback().Color, 0xEEEEEEu);

    light.Dword(0);
    prevalence.Dword(1);
    // The accent is read from bytes 20 to 22 as red, green and blue, so 0x12, 0x34, 0x56 gives
    // 0x123456 both from the accent reader and as the backdrop fallback.
    std::vector<BYTE> bytes(32, 0);
    bytes[20] = 0x12;
    bytes[21] = 0x34;
    bytes[22] = 0x56;
    palette.Bytes(bytes);
    EXPECT_EQ(StripDesktop::ReadTaskbarAccentRgb(), std::optional<std::uint32_t>(0x123456));
    EXPECT_EQ(StripDesktop::ReadTaskbarBackdropFallback().Color, 0x123456u);

    // A palette too short for the accent: the menu colour, stored as 0x00BBGGRR.
    palette.Bytes(std::vector<BYTE>(16, 0xFF));
    // Stored as 0x00BBGGRR: blue 0x33, green 0x22, red 0x11, which the reader turns round into
    // 0x112233.
    menu.Dword(0x00332211);
    EXPECT_EQ(StripDesktop::ReadTaskbarAccentRgb(), std::optional<std::uint32_t>(0x112233));

    // A value of the wrong type counts as absent: a dark taskbar without an accent.
    prevalence.Bytes({1, 0, 0, 0});
    EXPECT_EQ(StripDesktop::ReadTaskbarBackdropFallback().Color, 0x1C1F28u);
}

TEST(StripDesktop, SamplingAndShellQueriesRefuseWhatIsNotThere) {
    TaskbarBackdrop backdrop = TaskbarBackdrop::FromColor(0x123456);
    // Null windows make sampling fail, and the test then checks that the backdrop passed by
    // reference keeps its earlier colour.
    EXPECT_FALSE(StripDesktop::TrySampleTaskbarBackdrop(nullptr, nullptr, Bounds{0, 0, 100, 40}, Bounds{10, 10, 50, 30},
                                                        1, backdrop));
    EXPECT_EQ(backdrop.Color, 0x123456u);  // the caller keeps its backdrop
    TaskbarStripGeometry geometry{};
    // Preset to a value so the next check proves that TryRead clears it when it fails.
    std::optional<Bounds> native = Bounds{1, 2, 3, 4};
    EXPECT_FALSE(TaskbarStripShell::TryRead(nullptr, geometry, native));
    EXPECT_FALSE(native);
    // No child window of this class exists under the desktop, so no bounds come back.
    EXPECT_FALSE(TaskbarStripShell::ReadChildBounds(GetDesktopWindow(), L"Tovra.No.Such.Class"));
    // A taskbar edge may be absent; when one is read it lies between 0 and 3.
    if (const auto edge = TaskbarStripShell::ReadTaskbarEdge()) {
        EXPECT_GE(*edge, 0);
        EXPECT_LE(*edge, 3);
    }
}

}  // namespace
}  // namespace Tovra::Tray::Windows
