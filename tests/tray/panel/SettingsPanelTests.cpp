/*
 * Tests SettingsPanel in two layers: its static catalogue (row labels, click targets, option lists
 * and the setting numbers behind them) and the state of one panel instance. The layout tests check
 * row, section and option-list geometry across work-area heights. The behaviour tests cover
 * opening, closing and scrolling lists, selecting options that hand a changed TraySettings to a
 * callback, hiding the taskbar rows, and the animation clock. Each panel is built as
 * SettingsPanel(available height, footer, taskbar rows shown). Stateful calls take a timestamp and
 * an animate flag; when animating, Settle or Advance must run before final sizes apply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tray/panel/SettingsPanel.h"

using namespace Tovra::Tray;

namespace {

// Keeps option labels in list order, so a whole list compares in one EXPECT_EQ.
std::vector<std::string> ChoiceLabels(const std::vector<SettingChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.Label);
    return out;
}

// Collects each option's target value, which must equal the number the setting stores.
std::vector<int> Values(const std::vector<SettingChoice>& choices) {
    std::vector<int> out;
    for (const auto& c : choices) out.push_back(c.Target.Value);
    return out;
}

// Builds a target with no device id, as every non-device option here uses.
PopupTarget Target(PopupAction action, int value) { return PopupTarget{ action, value, std::nullopt }; }

// Runs the panel's animation clock to its end, as the window's 15 ms timer would.
void Settle(SettingsPanel& panel, std::int64_t& now) {
    // The 40-step cap bounds the loop at 600 ms of simulated time, so an animation that never ends
    // shows up in the later checks instead of hanging the test. now advances in place, so the
    // caller continues from the settled time.
    for (int i = 0; i < 40 && panel.Animating(); ++i) panel.Advance(now += 15, 1.5f);
}

}  // namespace

// List rows use ExpandSetting with their row index as value. The three switch rows (5, 8 and 9)
// have their own actions with value 0 and no options.
TEST(SettingsPanel, EveryRowHasItsLabelTargetAndOptions) {
    struct Row {
        std::string Label;
        PopupTarget Target;
        std::vector<std::string> Options;
    };
    const Row rows[] = {
        { "显示位置", Target(PopupAction::ExpandSetting, 0), { "任务栏（推荐）", "托盘图标" } },
        { "显示哪些设备", Target(PopupAction::ExpandSetting, 1), { "只显示电量最低的一台", "自定义" } },
        { "任务栏样式", Target(PopupAction::ExpandSetting, 2),
          { "自动融入（推荐）", "极简无框", "磨砂胶囊", "分块徽章", "底栏格条" } },
        { "任务栏配色", Target(PopupAction::ExpandSetting, 3),
          { "自动适配（推荐）", "暖白亮彩（深底）", "墨黑深彩（浅底）", "高对比锐利", "极简纯色", "冰蓝赛博", "樱花粉",
            "复古琥珀", "荧光绿" } },
        { "电量提醒", Target(PopupAction::ExpandSetting, 4),
          { "10%", "15%（默认）", "20%", "30%", "进游戏时也提醒一次", "充满时提醒拔线" } },
        { "预计可用时间", Target(PopupAction::RuntimeEstimate, 0), {} },
        { "查询间隔", Target(PopupAction::ExpandSetting, 6), { "30 秒", "1 分钟（默认）", "2 分钟" } },
        { "外观模式", Target(PopupAction::ExpandSetting, 7), { "自动切换（跟随系统）", "明亮模式", "深色模式" } },
        { "游戏中不打扰", Target(PopupAction::GameSilent, 0), {} },
        { "开机自启", Target(PopupAction::Autostart, 0), {} },
    };
    // Taskbar rows are shown, so rows 2 and 3 report their options too.
    const SettingsPanel panel(700, false, true);
    for (int row = 0; row < SettingsPanel::RowCount; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(SettingsPanel::RowLabel(row), rows[row].Label);
        EXPECT_EQ(SettingsPanel::RowTarget(row), rows[row].Target);
        EXPECT_EQ(ChoiceLabels(panel.Choices(row)), rows[row].Options);
        // SwitchValue answers, with default settings, exactly for the rows that have no option
        // list.
        EXPECT_EQ(SettingsPanel::SwitchValue(row, TraySettings{}).has_value(), rows[row].Options.empty());
    }
    // A row past RowCount yields an empty list instead of failing.
    EXPECT_TRUE(panel.Choices(10).empty());
    // Sections split after rows 3 and 6, and a negative row falls into section 0.
    EXPECT_EQ(SettingsPanel::SectionOf(3), 0);
    EXPECT_EQ(SettingsPanel::SectionOf(4), 1);
    EXPECT_EQ(SettingsPanel::SectionOf(9), 2);
    EXPECT_EQ(SettingsPanel::SectionOf(-1), 0);
}

TEST(SettingsPanel, OptionValuesAreTheSettingsNumbers) {
    EXPECT_EQ(Values(SettingsPanel::DisplayLocationChoices()), (std::vector<int>{ 0, 1 }));
    // The tray-mode list is not in value order: value 1 comes first and value 0 second.
    EXPECT_EQ(Values(SettingsPanel::TrayModeChoices()), (std::vector<int>{ 1, 0 }));  // lowest battery first
    EXPECT_EQ(Values(SettingsPanel::TaskbarStyleChoices()), (std::vector<int>{ 0, 1, 2, 3, 4 }));
    EXPECT_EQ(Values(SettingsPanel::TaskbarColorChoices()), (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(Values(SettingsPanel::ThemeChoices()), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ(Values(SettingsPanel::LowBatteryChoices()), (std::vector<int>{ 10, 15, 20, 30 }));  // never 5
    EXPECT_EQ(Values(SettingsPanel::PollIntervalChoices()), (std::vector<int>{ 30, 60, 120 }));
    // Options 4 and 5 of the reminder list are switch-like actions, not thresholds.
    EXPECT_EQ(SettingsPanel::ReminderChoices()[4].Target.Action, PopupAction::GameEntryReminder);
    EXPECT_EQ(SettingsPanel::ReminderChoices()[5].Target.Action, PopupAction::FullChargeReminder);
}

// The second argument is a fallback reason. It changes the labels only when the taskbar location
// is chosen, and it is ignored for tray icons.
TEST(SettingsPanel, DisplayLocationTextsTellAFallback) {
    EXPECT_EQ(SettingsPanel::DisplayLocationLabel(TrayDisplayLocation::TrayIcons, "任务栏空间不足"), "托盘图标");
    EXPECT_EQ(SettingsPanel::DisplayLocationLabel(TrayDisplayLocation::Taskbar, "任务栏空间不足"), "已回退托盘");
    EXPECT_EQ(SettingsPanel::DisplayLocationLabel(TrayDisplayLocation::Taskbar, ""), "任务栏（推荐）");
    const auto& choices = SettingsPanel::DisplayLocationChoices();
    // The taskbar option embeds the reason in parentheses instead of its recommended suffix.
    EXPECT_EQ(SettingsPanel::DisplayLocationOptionLabel(choices[0], "任务栏空间不足"), "任务栏（回退：任务栏空间不足）");
    EXPECT_EQ(SettingsPanel::DisplayLocationOptionLabel(choices[0], ""), "任务栏（推荐）");
    EXPECT_EQ(SettingsPanel::DisplayLocationOptionLabel(choices[1], "任务栏空间不足"), "托盘图标");
}

// Row height drops from 40 to 36 below 579 with taskbar rows shown, and below 499 without them.
// The two thresholds differ by 80, the two 40-high rows.
TEST(SettingsPanel, HeightsAndCapacityFollowTheAvailableHeight) {
    struct Case {
        int Available;
        bool Footer, Taskbar;
        int RowHeight, Base, MaxBase, Capacity;
    };
    // The base is 519 at 40-high rows, 479 at 36 (ten rows lose 4 each), and 26 more with a
    // footer; hiding taskbar rows removes two row heights (519 to 439). MaxBase is the base as if
    // taskbar rows were shown, at the row height that would then apply: 499 would use 36, giving
    // 479. Capacity is the floor of (available minus base) over the 34-high option, at least 1 and
    // at most 6 here: 700 gives 181/34, so 5; 300 leaves no room yet keeps 1; 2000 stays at 6.
    const Case cases[] = {
        { 578, false, true, 36, 479, 479, 2 },  { 578, true, true, 36, 505, 505, 2 },
        { 579, false, true, 40, 519, 519, 1 },  { 700, false, true, 40, 519, 519, 5 },
        { 498, false, false, 36, 407, 479, 2 }, { 499, false, false, 40, 439, 479, 1 },
        { 300, false, true, 36, 479, 479, 1 },  { 2000, true, false, 40, 465, 545, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Available);
        const SettingsPanel panel(c.Available, c.Footer, c.Taskbar);
        EXPECT_EQ(SettingsPanel::RowHeightFor(c.Available, c.Taskbar), c.RowHeight);
        EXPECT_EQ(panel.RowHeight(), static_cast<float>(c.RowHeight));
        EXPECT_EQ(panel.BaseHeight(), c.Base);
        EXPECT_FLOAT_EQ(panel.BaseHeightFloat(), static_cast<float>(c.Base));
        EXPECT_EQ(panel.MaxBaseHeight(), c.MaxBase);
        EXPECT_EQ(panel.Capacity(), c.Capacity);
        EXPECT_EQ(panel.ExtraHeight(), 0.0f);
    }
}

TEST(SettingsPanel, RowsAndSectionsLayOutWithGapsAndHiddenTaskbarRows) {
    const SettingsPanel shown(700, false, true);
    // Rows are 40 apart, starting at 48, with 10 more between sections: row 3 at 168 is followed
    // by row 4 at 218.
    const float tops[] = { 48, 88, 128, 168, 218, 258, 298, 348, 388, 428 };
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(shown.RowTop(row), tops[row]) << row;
        EXPECT_EQ(shown.RowRect(row), (PanelRect{ 10, tops[row], 324, 40 })) << row;
    }
    // Each section box is one pixel outside its rows on every side: four rows give 4 × 40 + 2 =
    // 162.
    EXPECT_EQ(shown.SectionRect(0), (PanelRect{ 9, 47, 326, 162 }));
    EXPECT_EQ(shown.SectionRect(1), (PanelRect{ 9, 217, 326, 122 }));
    EXPECT_EQ(shown.SectionRect(2), (PanelRect{ 9, 347, 326, 122 }));
    EXPECT_TRUE(shown.IsSectionEnd(3));
    EXPECT_FALSE(shown.IsSectionEnd(1));

    const SettingsPanel hidden(700, false, false);
    // 138 is row 1's top of 88 plus 40 plus the section gap of 10.
    EXPECT_EQ(hidden.RowTop(4), 138);  // rows 2 and 3 take no room
    EXPECT_EQ(hidden.RowRect(2).Height, 0);
    EXPECT_EQ(hidden.RowRect(3).Height, 0);
    // With rows 2 and 3 collapsed, row 1 becomes the visible end of the first section.
    EXPECT_TRUE(hidden.IsSectionEnd(1));
    EXPECT_FALSE(hidden.IsSectionEnd(3));
    EXPECT_TRUE(hidden.IsSectionEnd(6));
    EXPECT_TRUE(hidden.IsSectionEnd(9));
}

TEST(SettingsPanel, OpeningAListScrollsTheSelectedOptionIntoViewAsTheLastOne) {
    SettingsPanel panel(700, false, true);  // capacity 5
    std::int64_t now = 1000;
    // The last argument is the selected option index. With capacity 5, index 7 needs the window to
    // start at 7 − 5 + 1 = 3, so 7 is the last visible option.
    ASSERT_TRUE(panel.Toggle(3, now, false, 7));  // the 8th of 9 colours is selected
    EXPECT_TRUE(panel.IsOpen(3));
    EXPECT_EQ(panel.FirstOption(3), 3);
    EXPECT_EQ(panel.ListHeight(3), 5 * 34.0f);
    // Without animation the list is fully open as soon as Toggle returns.
    EXPECT_EQ(panel.RowOpen(3), 1.0f);
    // Options 3..7 are clickable, the ones scrolled away are not.
    EXPECT_EQ(panel.OptionHitRect(3, 2).Height, 0);
    // The list starts right below its row: 168 + 40 = 208.
    EXPECT_EQ(panel.OptionHitRect(3, 3), (PanelRect{ 10, 208, 324, 34 }));
    EXPECT_EQ(panel.OptionHitRect(3, 7).Height, 34);
    EXPECT_EQ(panel.OptionHitRect(3, 8).Height, 0);
    EXPECT_EQ(panel.OptionHitRect(2, 0).Height, 0);  // a closed list
    // The page grows by the open list, and rows below move down.
    EXPECT_EQ(panel.ContentHeight(), 519 + 170);
    EXPECT_EQ(panel.RowTop(4), 218 + 170);

    // Scrolling clamps to the range 0 to 9 − 5 = 4. It returns true only when the window moved, so
    // Scroll(-10) still succeeds by stopping at 0.
    EXPECT_TRUE(panel.Scroll(1));
    EXPECT_EQ(panel.FirstOption(3), 4);
    EXPECT_FALSE(panel.Scroll(1));  // the end of the list
    EXPECT_EQ(panel.FirstOption(3), 4);
    EXPECT_TRUE(panel.Scroll(-10));
    EXPECT_EQ(panel.FirstOption(3), 0);

    // Opening another row closes this one; opening an open row closes it.
    ASSERT_TRUE(panel.Toggle(7, now, false, -1));
    EXPECT_TRUE(panel.IsOpen(7));
    EXPECT_EQ(panel.ListHeight(3), 0);
    // Toggling the open row closes it whatever index is passed.
    EXPECT_TRUE(panel.Toggle(7, now, false, 0));
    EXPECT_FALSE(panel.Expanded());
    // With no open list, Scroll and Collapse report no change.
    EXPECT_FALSE(panel.Scroll(1));
    EXPECT_FALSE(panel.Collapse(now, false));
    EXPECT_FALSE(panel.Toggle(5, now, false, -1));  // a switch row has no list
}

TEST(SettingsPanel, SmallWorkAreasStillShowOneOptionAtATime) {
    SettingsPanel panel(300, false, true);
    std::int64_t now = 0;
    // Capacity 1 puts the selected index 1 at the top of a one-option window.
    ASSERT_TRUE(panel.Toggle(0, now, false, 1));
    EXPECT_EQ(panel.Capacity(), 1);
    EXPECT_EQ(panel.FirstOption(0), 1);
    EXPECT_EQ(panel.ListHeight(0), 34.0f);
}

TEST(SettingsPanel, SelectChangesOneSettingAndClosesOrKeepsTheList) {
    struct Case {
        const char* Name;
        int Row;
        PopupTarget Target;
        bool Accepted;
        bool StaysOpen;
        std::function<bool(const TraySettings&)> Check;
    };
    // Threshold, poll interval and theme close the list on a pick; tray mode, style, colour and
    // the two reminder switches keep it open. From default settings, the reminder switches leave
    // GameEntryReminder as false and FullChargeReminder as true. Rejected cases are a value
    // missing from the row's options, an action of another row, and a device target that row 1
    // does not list because UpdateTrayChoices was never called.
    const Case cases[] = {
        { "tray mode", 1, Target(PopupAction::TrayMode, 1), true, true,
          [](const TraySettings& s) { return s.TrayMode == TrayDisplayMode::LowestBattery; } },
        { "style", 2, Target(PopupAction::TaskbarStyle, 3), true, true,
          [](const TraySettings& s) { return s.TaskbarStyle == TaskbarStripStyle::Badges; } },
        { "colour", 3, Target(PopupAction::TaskbarColor, 8), true, true,
          [](const TraySettings& s) { return s.TaskbarColor == TaskbarStripColorScheme::NeonGreen; } },
        { "threshold", 4, Target(PopupAction::Threshold, 30), true, false,
          [](const TraySettings& s) { return s.LowBatteryThreshold == 30; } },
        { "game entry reminder", 4, Target(PopupAction::GameEntryReminder, 0), true, true,
          [](const TraySettings& s) { return s.GameEntryReminder == std::optional<bool>(false); } },
        { "full charge reminder", 4, Target(PopupAction::FullChargeReminder, 0), true, true,
          [](const TraySettings& s) { return s.FullChargeReminder; } },
        { "poll interval", 6, Target(PopupAction::PollInterval, 120), true, false,
          [](const TraySettings& s) { return s.PollSeconds == 120; } },
        { "theme", 7, Target(PopupAction::Theme, 2), true, false,
          [](const TraySettings& s) { return s.Theme == ThemeMode::Dark; } },
        { "5 % is no option", 4, Target(PopupAction::Threshold, 5), false, true, nullptr },
        { "another row's action", 7, Target(PopupAction::PollInterval, 30), false, true, nullptr },
        { "an unknown interval", 6, Target(PopupAction::PollInterval, 45), false, true, nullptr },
        { "a device option", 1, PopupTarget{ PopupAction::TrayToggle, 0, "mouse:A" }, false, true, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SettingsPanel panel(700, false, true);
        std::int64_t now = 0;
        ASSERT_TRUE(panel.Toggle(c.Row, now, false, -1));
        std::optional<TraySettings> applied;
        const TraySettings current{};
        // The callback runs only for accepted picks, and it gets the new settings instead of
        // current being changed.
        EXPECT_EQ(panel.Select(c.Target, current, now, false, [&](const TraySettings& s) { applied = s; }), c.Accepted);
        EXPECT_EQ(applied.has_value(), c.Accepted);
        EXPECT_EQ(panel.IsOpen(c.Row), c.StaysOpen);
        if (!applied) continue;
        EXPECT_TRUE(c.Check(*applied));
        // Only that one field changed.
        TraySettings back = *applied;
        back.TrayMode = current.TrayMode;
        back.TaskbarStyle = current.TaskbarStyle;
        back.TaskbarColor = current.TaskbarColor;
        back.LowBatteryThreshold = current.LowBatteryThreshold;
        back.GameEntryReminder = current.GameEntryReminder;
        back.FullChargeReminder = current.FullChargeReminder;
        back.PollSeconds = current.PollSeconds;
        back.Theme = current.Theme;
        EXPECT_EQ(back, current);
    }
    SettingsPanel closed(700, false, true);
    // With no list open, Select rejects, and the null callback is never reached.
    EXPECT_FALSE(closed.Select(Target(PopupAction::Theme, 1), TraySettings{}, 0, false, nullptr));
}

TEST(SettingsPanel, ChoosingTrayIconsHidesTheTaskbarRowsInTheSameAnimation) {
    SettingsPanel panel(700, false, true);
    std::int64_t now = 5000;
    ASSERT_TRUE(panel.Toggle(0, now, true, 0));
    Settle(panel, now);
    // Two options of 34 each, once the opening animation has settled.
    ASSERT_EQ(panel.ListHeight(0), 68.0f);
    TraySettings applied;
    // Choosing tray icons closes the list and hides the taskbar rows at once, and both shrink over
    // one shared animation.
    ASSERT_TRUE(panel.Select(Target(PopupAction::DisplayLocation, 1), TraySettings{}, now, true,
                             [&](const TraySettings& s) { applied = s; }));
    EXPECT_EQ(applied.DisplayLocation, TrayDisplayLocation::TrayIcons);
    EXPECT_FALSE(panel.Expanded());
    EXPECT_FALSE(panel.ShowTaskbarRows());
    EXPECT_TRUE(panel.Animating());
    panel.Advance(now + 125, 1);
    EXPECT_GT(panel.TaskbarRows(), 0.0f);
    EXPECT_LT(panel.TaskbarRows(), 1.0f);
    EXPECT_GT(panel.ListHeight(0), 0.0f);
    // Rows being hidden get no hit box and cannot be opened, even mid-animation.
    EXPECT_EQ(panel.RowRect(2).Height, 0);  // no hit box while they shrink away
    EXPECT_FALSE(panel.Toggle(2, now, true, -1));
    Settle(panel, now);
    EXPECT_EQ(panel.TaskbarRows(), 0.0f);
    EXPECT_EQ(panel.ListHeight(0), 0.0f);
    // 439 is the base without the two taskbar rows; row height stays 40 because 700 is above both
    // thresholds.
    EXPECT_EQ(panel.ContentHeight(), 439.0f);
    EXPECT_EQ(panel.RowHeight(), 40.0f);
}

TEST(SettingsPanel, HidingTheTaskbarRowsClosesTheirOpenList) {
    SettingsPanel panel(700, false, true);
    ASSERT_TRUE(panel.Toggle(2, 0, false, -1));
    // Setting the current value reports no change.
    EXPECT_FALSE(panel.SetShowTaskbarRows(true, 0, false));
    EXPECT_TRUE(panel.SetShowTaskbarRows(false, 0, false));
    EXPECT_FALSE(panel.Expanded());
    EXPECT_EQ(panel.OptionHitRect(2, 0).Height, 0);

    SettingsPanel other(700, false, true);
    ASSERT_TRUE(other.Toggle(4, 0, false, -1));
    // A list on another row is left open while the taskbar rows disappear.
    other.SyncTaskbarRows(false, 0);
    EXPECT_TRUE(other.IsOpen(4));  // a list elsewhere stays open
    // Row 4 moves up to its hidden-rows position straight away.
    EXPECT_EQ(other.RowTop(4), 138);
}

TEST(SettingsPanel, CustomTrayModeListsTheDevicesAndTheListStaysOpenWhenTheyGo) {
    SettingsPanel panel(700, false, true);
    const std::vector<SettingDevice> devices{ { "mouse:A", "Viper" }, { "kbd:B", "K87" }, { "hs:C", "Arctis" } };
    panel.UpdateTrayChoices(TrayDisplayMode::Custom, devices);
    // Custom mode lists the two mode options followed by one option per device, each with a
    // device-id target and the device name as its label.
    ASSERT_EQ(panel.Choices(1).size(), 5u);
    EXPECT_EQ(panel.Choices(1)[2], (SettingChoice{ PopupTarget{ PopupAction::TrayToggle, 0, "mouse:A" }, "Viper" }));
    // Index 4 fits in the first window of 5, so no scroll is needed.
    ASSERT_TRUE(panel.Toggle(1, 0, false, 4));
    EXPECT_EQ(panel.FirstOption(1), 0);
    EXPECT_EQ(panel.ListHeight(1), 5 * 34.0f);
    // The pick is accepted even with a null callback.
    ASSERT_TRUE(panel.Select(Target(PopupAction::TrayMode, 1), TraySettings{}, 0, false, nullptr));
    // Shrinking the choices keeps the list open and recomputes its height from the new count.
    panel.UpdateTrayChoices(TrayDisplayMode::LowestBattery, devices);
    EXPECT_EQ(panel.Choices(1).size(), 2u);
    EXPECT_TRUE(panel.IsOpen(1));
    EXPECT_EQ(panel.ListHeight(1), 2 * 34.0f);
}

TEST(SettingsPanel, AdvanceRedrawsOnlyWhatVisiblyChanged) {
    SettingsPanel panel(700, false, true);
    // The first Advance always asks for a frame; after that it is true only while something moves
    // or on the frame that ends an animation.
    EXPECT_TRUE(panel.Advance(0, 1));   // the first frame is always drawn
    EXPECT_FALSE(panel.Advance(10, 1));
    // Without animations a list opens fully in the same call.
    ASSERT_TRUE(panel.Toggle(6, 20, false, -1));
    EXPECT_EQ(panel.ListHeight(6), 3 * 34.0f);
    EXPECT_FALSE(panel.Animating());
    EXPECT_FALSE(panel.Advance(30, 1));

    // With animations it moves over 250 ms and ends with one last frame.
    std::int64_t now = 1000;
    // The list on row 6 is open, so this animates it closed.
    ASSERT_TRUE(panel.Toggle(6, now, true, -1));
    EXPECT_TRUE(panel.Animating());
    EXPECT_TRUE(panel.Advance(now + 100, 1));
    const float middle = panel.ListHeight(6);
    EXPECT_GT(middle, 0.0f);
    // 102 is its full height: 3 × 34.
    EXPECT_LT(middle, 102.0f);
    // At 250 ms the animation finishes and still asks for one last frame; at 265 ms nothing is
    // left to draw.
    EXPECT_TRUE(panel.Advance(now + 250, 1));
    EXPECT_FALSE(panel.Animating());
    EXPECT_EQ(panel.ListHeight(6), 0.0f);
    EXPECT_FALSE(panel.Advance(now + 265, 1));
}

TEST(SettingsPanel, TheSelectedOptionFollowsTheSettings) {
    TraySettings settings;
    settings.TaskbarColor = TaskbarStripColorScheme::Amber;
    settings.PollSeconds = 120;
    settings.LowBatteryThreshold = 5;  // a per-device-only value: no option shows it
    const SettingsPanel panel(700, false, true);
    struct Case {
        int Row, Index;
    };
    // Indexes come from each option's value: Amber is option 7 of the colour list, and 120 seconds
    // is option 2 of the intervals. A threshold of 5 matches no option, and switch rows have no
    // selection, so both give -1.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 7 }, { 4, -1 }, { 5, -1 }, { 6, 2 }, { 7, 0 }, { 9, -1 } };
    for (const auto& c : cases) EXPECT_EQ(panel.SelectedIndex(c.Row, settings), c.Index) << c.Row;
    // Switch-like options and devices are never "selected".
    EXPECT_FALSE(SettingsPanel::IsSelected(PopupTarget{ PopupAction::GameEntryReminder, 0, std::nullopt }, settings));
    EXPECT_FALSE(SettingsPanel::IsSelected(PopupTarget{ PopupAction::TrayToggle, 0, "mouse:A" }, settings));
}
