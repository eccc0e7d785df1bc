/*
 * Checks the path helpers that find the installed executable: the default under the local app-data
 * folder, an override directory that may be quoted, blank or a bare drive, and comparisons that
 * drop quotes, unify separators, fold case and collapse . and .. segments. The autostart cases
 * want a repair whenever the registry value is missing, not a string, or names another file than
 * the expected one.
 */
#include "tray/shell/InstallPaths.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

TEST(InstallPaths, ResolvesTheInstalledExecutable) {
    const std::string local = R"(C:\Users\a\AppData\Local)";
    EXPECT_EQ(InstallPaths::InstalledExecutable(local), R"(C:\Users\a\AppData\Local\Programs\Tovra\Tovra.exe)");
    // A quoted directory with a trailing backslash still gives one separator before the file name,
    // and a bare drive gives the drive root.
    EXPECT_EQ(InstallPaths::ResolveInstalledExecutable(local, "\"C:\\Apps\\Tovra\\\""), R"(C:\Apps\Tovra\Tovra.exe)");
    EXPECT_EQ(InstallPaths::ResolveInstalledExecutable(local, "C:"), R"(C:\Tovra.exe)");
    // Whitespace or an empty quoted pair counts as no override, so the default location is used.
    EXPECT_EQ(InstallPaths::ResolveInstalledExecutable(local, "  "), InstallPaths::InstalledExecutable(local));
    EXPECT_EQ(InstallPaths::ResolveInstalledExecutable(local, "\"\""), InstallPaths::InstalledExecutable(local));
}

TEST(InstallPaths, ComparesPathsIgnoringQuotesSeparatorsAndCase) {
    EXPECT_EQ(InstallPaths::NormalizeForComparison("c:/apps/tovra/tovra.exe"), R"(c:\apps\tovra\tovra.exe)");
    // The third argument is taken as a directory, so a value already naming the executable gets
    // Tovra.exe appended and does not match.
    EXPECT_FALSE(InstallPaths::IsInstalledExecutable("c:/apps/tovra/tovra.exe", "C:\\L", "\"C:\\Apps\\Tovra\\Tovra.exe\""));
    EXPECT_TRUE(InstallPaths::IsInstalledExecutable("c:/apps/./x/../tovra/tovra.exe", "C:\\L", "\"C:\\Apps\\Tovra\\\""));
    EXPECT_FALSE(InstallPaths::IsInstalledExecutable(std::nullopt, "C:\\L", std::nullopt));
    // A doubled trailing separator is reduced, but a drive root keeps its one backslash.
    EXPECT_EQ(InstallPaths::NormalizeForComparison("C:\\\\"), "C:\\");
    // Surrounding whitespace and every surrounding quote are removed, not just one pair.
    EXPECT_EQ(InstallPaths::Unquote("  \"\"x\" "), "x");
    EXPECT_EQ(InstallPaths::TrimDirectorySeparators("D:/a//"), "D:/a");
}

TEST(InstallPaths, RepairsTheAutostartValueOnlyWhenItDiffers) {
    const std::string expected = "\"C:\\Apps\\Tovra\\Tovra.exe\"";
    EXPECT_TRUE(InstallPaths::ShouldRepairAutostart(RegistryValue{std::uint32_t{1}}, expected));
    EXPECT_TRUE(InstallPaths::ShouldRepairAutostart(std::nullopt, expected));
    EXPECT_FALSE(InstallPaths::ShouldRepairAutostart(RegistryValue{std::string("\"c:\\apps\\tovra\\TOVRA.exe\"")}, expected));
    // With no expected value, only an existing value calls for a repair.
    EXPECT_FALSE(InstallPaths::ShouldRepairAutostart(std::nullopt, std::nullopt));
    EXPECT_TRUE(InstallPaths::ShouldRepairAutostart(RegistryValue{std::string("x")}, std::nullopt));
}

}  // namespace
}  // namespace Tovra::Tray
