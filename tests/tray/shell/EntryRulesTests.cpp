/*
 * Checks the command-line entry rules and the minimum Windows version check.
 */
#include "tray/shell/EntryRules.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

// Exactly one argument equal to "--check" or "--after-setup", matched with case, selects that
// mode. Any other list, including both switches together or an extra argument, gives Run.
TEST(EntryRules, OnlyAnExactSingleSwitchCounts) {
    struct Case { std::vector<std::string> Arguments; EntryMode Expected; };
    const Case cases[] = {
        {{}, EntryMode::Run},
        {{"--check"}, EntryMode::Check},
        {{"--CHECK"}, EntryMode::Run},
        {{"--after-setup"}, EntryMode::AfterSetup},
        {{"--check", "--after-setup"}, EntryMode::Run},
        {{"--after-setup", "x"}, EntryMode::Run},
        {{"x"}, EntryMode::Run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        EXPECT_EQ(ParseEntryArguments(c.Arguments), c.Expected);
    }
}

// Build 17763 of 10.0 is accepted and 17134 is not. 6.3 is refused, while a higher major version
// such as 11 passes whatever its build.
TEST(EntryRules, RefusesWindowsBefore1809) {
    EXPECT_TRUE(IsSupportedWindowsVersion(10, 0, 17763));
    EXPECT_TRUE(IsSupportedWindowsVersion(10, 0, 26100));
    EXPECT_FALSE(IsSupportedWindowsVersion(10, 0, 17134));
    EXPECT_FALSE(IsSupportedWindowsVersion(6, 3, 9600));
    EXPECT_TRUE(IsSupportedWindowsVersion(11, 0, 0));
}

}  // namespace
}  // namespace Tovra::Tray
