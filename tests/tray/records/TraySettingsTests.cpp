/*
 * Exercises the TraySettings record. Normalize clamps the poll intervals and the battery
 * threshold, replaces unknown enumeration values, and merges or drops entries in the per-device
 * maps and lists. CleanAlias removes controls and formatting marks, folds white space and cuts an
 * alias at 64 grapheme clusters. The alias, threshold, tray and device operations each return a
 * TraySettings value. The tests compare whole records with ==, so one equality check covers every
 * field, including the maps and lists.
 */
#include "tray/records/TraySettings.h"

#include <gtest/gtest.h>

#include "tray/base/UnicodeText.h"

using namespace Tovra::Tray;

// A default record normalises to its own defaults, with WelcomeShown left empty, and normalising
// again changes nothing.
TEST(TraySettings, DefaultRecordNormalisesToTheSameValues) {
    const TraySettings n = TraySettings{}.Normalize();
    EXPECT_EQ(n.PollSeconds, 60);
    EXPECT_EQ(n.GamePollSeconds, 300);
    EXPECT_EQ(n.LowBatteryThreshold, 15);
    EXPECT_EQ(n.AutoCheckUpdates, true);
    EXPECT_EQ(n.GameEntryReminder, true);
    EXPECT_FALSE(n.WelcomeShown.has_value());
    EXPECT_EQ(n.Normalize(), n);
}

TEST(TraySettings, NormalisesNumbersAndEnumerations) {
    struct Case {
        int Poll, GamePoll, Threshold, ExpectedPoll, ExpectedGamePoll, ExpectedThreshold;
    };
    // PollSeconds snaps to the nearest of 30, 60 and 120, with ties going down: 45 gives 30, 89
    // and 90 give 60, and 91 gives 120. GamePollSeconds is capped at 86400 and here never ends
    // below the normalised poll, so 10 with poll 60 gives 60 and 0 with poll 120 gives 120. The
    // threshold is clamped to 0..100.
    const Case cases[] = {{0, 300, 15, 30, 300, 15},     {45, 300, -5, 30, 300, 0},   {89, 10, 150, 60, 60, 100},
                          {90, 100000, 25, 60, 86400, 25}, {91, 300, 15, 120, 300, 15}, {10000, 0, 15, 120, 120, 15},
                          {INT32_MIN, INT32_MAX, INT32_MIN, 30, 86400, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Poll);
        TraySettings s;
        s.PollSeconds = c.Poll;
        s.GamePollSeconds = c.GamePoll;
        s.LowBatteryThreshold = c.Threshold;
        const TraySettings n = s.Normalize();
        EXPECT_EQ(n.PollSeconds, c.ExpectedPoll);
        EXPECT_EQ(n.GamePollSeconds, c.ExpectedGamePoll);
        EXPECT_EQ(n.LowBatteryThreshold, c.ExpectedThreshold);
    }
    // Out-of-range enumeration casts fall back to Auto, or to Taskbar for the location, and
    // LegacyPerDevice becomes Custom. Valid values such as NeonGreen and LowestBattery pass
    // through unchanged.
    TraySettings s;
    s.TrayMode = TrayDisplayMode::LegacyPerDevice;
    s.TaskbarColor = static_cast<TaskbarStripColorScheme>(9);
    s.Theme = static_cast<ThemeMode>(3);
    s.TaskbarStyle = static_cast<TaskbarStripStyle>(-1);
    s.DisplayLocation = static_cast<TrayDisplayLocation>(5);
    TraySettings n = s.Normalize();
    EXPECT_EQ(n.TrayMode, TrayDisplayMode::Custom);
    EXPECT_EQ(n.TaskbarColor, TaskbarStripColorScheme::Auto);
    EXPECT_EQ(n.Theme, ThemeMode::Auto);
    EXPECT_EQ(n.TaskbarStyle, TaskbarStripStyle::Auto);
    EXPECT_EQ(n.DisplayLocation, TrayDisplayLocation::Taskbar);
    s.TaskbarColor = TaskbarStripColorScheme::NeonGreen;
    s.TrayMode = TrayDisplayMode::LowestBattery;
    n = s.Normalize();
    EXPECT_EQ(n.TaskbarColor, TaskbarStripColorScheme::NeonGreen);
    EXPECT_EQ(n.TrayMode, TrayDisplayMode::LowestBattery);
}

TEST(TraySettings, NormalisesCollections) {
    TraySettings s;
    // The input maps use exact comparison, so "A" and "a" both exist before normalising.
    s.DeviceThresholds = StringMap<std::int32_t>(KeyComparison::Exact, {{"A", 10}, {"a", 20}, {"b", 25}, {"c", 0}, {" ", 5}});
    s.DeviceAliases = StringMap<std::string>(KeyComparison::Exact, {{"M", "  x  y "}, {"m", "z"}, {"n", " \t"}, {"", "q"}});
    s.GameProcessNames = {" Game.EXE ", "game", "C:\\x.exe", ".exe", "tool .exe", "", "a/b"};
    s.HiddenDeviceIds = {"a", " ", "A", " b "};
    s.TrayExcludedDeviceIds = {"", "x", "X"};
    const TraySettings n = s.Normalize();
    // The keys fold case, and the later value for "a" (20) wins under the first-seen spelling "A".
    // The entries for "b" (25), "c" (0) and the blank key are all dropped.
    ASSERT_EQ(n.DeviceThresholds.size(), 1u);
    EXPECT_EQ(n.DeviceThresholds.begin()->first, "A");
    EXPECT_EQ(n.DeviceThresholds.begin()->second, 20);
    EXPECT_EQ(n.ThresholdFor("a"), 20);
    // "M" and "m" merge under "M" with the later alias "z". The empty key and the white-space-only
    // alias are dropped.
    ASSERT_EQ(n.DeviceAliases.size(), 1u);
    EXPECT_EQ(n.DeviceAliases.begin()->first, "M");
    EXPECT_EQ(n.DeviceAliases.begin()->second, "z");
    // Names are trimmed and a trailing ".exe" is removed without regard to case, but an inner
    // space is kept ("tool "). The duplicate "game" is dropped, as are empty names, a bare ".exe"
    // and names containing path characters.
    EXPECT_EQ(n.GameProcessNames, (std::vector<std::string>{"Game", "tool "}));
    // Blank ids and case-insensitive duplicates are removed, but the surrounding spaces of " b "
    // survive.
    EXPECT_EQ(n.HiddenDeviceIds, (std::vector<std::string>{"a", " b "}));
    EXPECT_EQ(n.TrayExcludedDeviceIds, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(n.DeviceAliases.Contains("m")) << "normalised maps ignore case";
}

TEST(TraySettings, CleansAliases) {
    struct Case {
        const char* Name;
        std::string Input, Expected;
    };
    // Runs of white space collapse to one space and are trimmed. This includes tab, line feed,
    // NEL, ideographic and no-break spaces. A zero-width space, C0 and DEL controls and bidi or
    // BOM marks vanish without leaving a space. Invalid UTF-8 bytes become U+FFFD.
    const Case cases[] = {
        {"Empty", "", ""},
        {"WhiteSpaceOnly", " \t\u3000\u00A0", ""},
        {"ZeroWidthSpace", "  My\u200B  Mouse\t", "My Mouse"},
        {"TabAndLineFeed", "a\t\nb", "a b"},
        {"Controls", "a\x01\x7F\u0085b", "a b"},  // NEL is white space, not a dropped control
        {"Formatting", "\u202Ea\u2066b\uFEFF\u061C", "ab"},
        {"IdeographicSpace", "鼠标\u3000键盘", "鼠标 键盘"},
        {"InvalidUtf8", "a\xFF" "b", "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TraySettings::CleanAlias(c.Input), c.Expected);
    }
}

// The cut counts grapheme clusters, not bytes or UTF-16 units, so 70 skin-toned thumbs become 64.
TEST(TraySettings, CutsAliasesAt64UserPerceivedCharacters) {
    std::string emoji;
    for (int i = 0; i < 70; ++i) emoji += "👍🏽";  // thumbs up with a skin tone: one character, four UTF-16 units
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += "👍🏽";
    EXPECT_EQ(TraySettings::CleanAlias(emoji), expected);

    std::string flags;
    for (int i = 0; i < 65; ++i) flags += "🇨🇳";
    // Each regional-indicator pair is one cluster, so 65 flags give 65 cluster ends.
    EXPECT_EQ(UnicodeText::GraphemeClusterEnds(flags).size(), 65u);
    std::string letters(62, 'a');
    // 62 letters, a space and "e" with a combining accent make exactly 64 clusters, so "xyz" is
    // cut off.
    EXPECT_EQ(TraySettings::CleanAlias(letters + " e\u0301xyz"), letters + " e\u0301") << "an accent stays with its letter";
    EXPECT_EQ(TraySettings::CleanAlias(letters + "a bc"), letters + "a") << "a space at the cut is trimmed";
    // The two spaces collapse to one before cutting, so 62 letters, a space and "b" fit in exactly
    // 64.
    EXPECT_EQ(TraySettings::CleanAlias(letters + "  b"), letters + " b");
    EXPECT_EQ(TraySettings::CleanAlias(std::string(64, 'x') + " y"), std::string(64, 'x'));
}

// WithAlias stores the cleaned alias, and lookup ignores case. Re-setting the same cleaned value,
// or setting a blank alias where none exists, yields an equal record. An empty alias removes the
// entry even when the key's case differs.
TEST(TraySettings, AliasOperationsReturnTheSameRecordWhenNothingChanges) {
    TraySettings s = TraySettings{}.WithAlias("mouse:1", "  鼠标 ");
    EXPECT_EQ(*s.DeviceAliases.Find("MOUSE:1"), "鼠标");
    EXPECT_EQ(s.WithAlias("mouse:1", "鼠标"), s);
    const TraySettings none;
    EXPECT_EQ(none.WithAlias("mouse:2", " "), none);
    EXPECT_TRUE(s.WithAlias("Mouse:1", "").DeviceAliases.empty());
}

// Cycling steps through 5, 10, 15, 20 and 30, then removes the override, so ThresholdFor falls
// back to 15. An off-list value such as 25 is also removed on the next cycle.
TEST(TraySettings, CyclesThresholdsAndTogglesTrayMembership) {
    TraySettings s;
    const int expected[] = {5, 10, 15, 20, 30};
    for (int value : expected) {
        s = s.CycleDeviceThreshold("dev");
        EXPECT_EQ(*s.DeviceThresholds.Find("DEV"), value);
    }
    s = s.CycleDeviceThreshold("dev");
    EXPECT_FALSE(s.DeviceThresholds.Contains("dev"));
    EXPECT_EQ(s.ThresholdFor("dev"), 15);
    s.DeviceThresholds.Set("dev", 25);
    EXPECT_FALSE(s.CycleDeviceThreshold("dev").DeviceThresholds.Contains("dev"));

    // ToggleTrayDevice adds an absent id to the exclusion list and removes a present one, matching
    // without case.
    TraySettings t;
    t = t.ToggleTrayDevice("a");
    EXPECT_FALSE(t.IsInTray("A"));
    t.TrayExcludedDeviceIds.push_back("A");
    t = t.ToggleTrayDevice("a");
    EXPECT_TRUE(t.IsInTray("a"));
    EXPECT_TRUE(t.TrayExcludedDeviceIds.empty());
}

// WithoutDevice clears the alias, threshold, hidden entry and tray exclusion for an id matched
// without case. For an id with nothing stored, it returns an equal record.
TEST(TraySettings, WithoutDeviceForgetsEveryPerDeviceChoice) {
    TraySettings s;
    EXPECT_EQ(s.WithoutDevice("x"), s);
    s = s.WithAlias("x", "X").CycleDeviceThreshold("x").ToggleTrayDevice("x");
    s.HiddenDeviceIds = {"X", "y"};
    const TraySettings t = s.WithoutDevice("X");
    EXPECT_TRUE(t.DeviceAliases.empty());
    EXPECT_TRUE(t.DeviceThresholds.empty());
    EXPECT_EQ(t.HiddenDeviceIds, (std::vector<std::string>{"y"}));
    EXPECT_TRUE(t.TrayExcludedDeviceIds.empty());
    EXPECT_EQ(t.WithoutDevice("x"), t);
}
