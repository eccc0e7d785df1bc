/*
 * Lays out and animates the settings page: ten rows in three sections, each row either a switch or
 * a list of choices that expands beneath it. At most one list is open at a time, and the two
 * taskbar rows can slide in and out as a block. Toggle, Collapse, Select and the show-rows setters
 * all go through SetState, which freezes the current animated values as the starting point.
 * Advance then eases every row opening, list height, taskbar fraction and row height toward its
 * target, and says whether a new frame is due. Rectangle queries read those animated values, so
 * they stay correct in the middle of an animation.
 */
#include "tray/panel/SettingsPanel.h"

#include <algorithm>
#include <cmath>

#include "tray/model/TrayModel.h"
#include "tray/panel/PanelGeometry.h"
#include "tray/text/Presentation.h"

namespace Tovra::Tray {

namespace {

// Every row, list and option spans the same 324-wide column. The gap goes before the second and
// third sections.
constexpr float RowX = 10, RowWidth = 324;
constexpr float FirstRowTop = 48, SectionGap = 10;
// An open list never shows more than six options, however tall the panel is.
constexpr int MaxCapacity = 6;
// Rows whose lists add to the page's height.
constexpr int ListRows[] = { 0, 1, 2, 3, 4, 6, 7 };

SettingChoice Choice(PopupAction action, int value, std::string label) {
    return SettingChoice{ PopupTarget{ action, value, std::nullopt }, std::move(label) };
}

template <typename E>
int Number(E value) {
    return static_cast<int>(value);
}

// Select uses this to ignore targets that are not among a row's fixed choices.
bool InList(const std::vector<SettingChoice>& list, const PopupTarget& target) {
    return std::any_of(list.begin(), list.end(), [&](const SettingChoice& c) { return c.Target == target; });
}

// Switch rows and out-of-range rows get this shared empty list.
const std::vector<SettingChoice>& NoChoices() {
    static const std::vector<SettingChoice> none;
    return none;
}

}  // namespace

// Gives the last section whose start is at or before the row. A row before every start falls back
// to section 0.
int SettingsPanel::SectionOf(int row) {
    int section = 0;
    for (int s = 0; s < static_cast<int>(SectionStarts.size()); ++s) {
        if (SectionStarts[static_cast<std::size_t>(s)] <= row) section = s;
    }
    return section;
}

std::string_view SettingsPanel::RowLabel(int row) {
    static constexpr std::string_view labels[RowCount] = { "显示位置", "显示哪些设备", "任务栏样式", "任务栏配色",
                                                          "电量提醒", "预计可用时间", "查询间隔",   "外观模式",
                                                          "游戏中不打扰", "开机自启" };
    return InRange(row) ? labels[row] : std::string_view();
}

// Switch rows toggle their setting directly. Other rows ask to expand, with the row number as the
// value. An out-of-range row gives the empty target.
PopupTarget SettingsPanel::RowTarget(int row) {
    switch (row) {
    case 5: return PopupTarget{ PopupAction::RuntimeEstimate, 0, std::nullopt };
    case 8: return PopupTarget{ PopupAction::GameSilent, 0, std::nullopt };
    case 9: return PopupTarget{ PopupAction::Autostart, 0, std::nullopt };
    default: return InRange(row) ? PopupTarget{ PopupAction::ExpandSetting, row, std::nullopt } : PopupTarget{};
    }
}

// nullopt marks a row that is not a switch.
std::optional<bool> SettingsPanel::SwitchValue(int row, const TraySettings& settings) {
    switch (row) {
    case 5: return settings.ShowRuntimeEstimate;
    case 8: return settings.GameSilent;
    case 9: return settings.StartWithWindows;
    default: return std::nullopt;
    }
}

const std::vector<SettingChoice>& SettingsPanel::DisplayLocationChoices() {
    static const std::vector<SettingChoice> list{
        Choice(PopupAction::DisplayLocation, Number(TrayDisplayLocation::Taskbar), "任务栏（推荐）"),
        Choice(PopupAction::DisplayLocation, Number(TrayDisplayLocation::TrayIcons), "托盘图标") };
    return list;
}

// Only the two fixed modes. In custom mode, UpdateTrayChoices appends one toggle per device to the
// instance copy.
const std::vector<SettingChoice>& SettingsPanel::TrayModeChoices() {
    static const std::vector<SettingChoice> list{
        Choice(PopupAction::TrayMode, Number(TrayDisplayMode::LowestBattery), "只显示电量最低的一台"),
        Choice(PopupAction::TrayMode, Number(TrayDisplayMode::Custom), "自定义") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::TaskbarStyleChoices() {
    static const std::vector<SettingChoice> list{
        Choice(PopupAction::TaskbarStyle, Number(TaskbarStripStyle::Auto), "自动融入（推荐）"),
        Choice(PopupAction::TaskbarStyle, Number(TaskbarStripStyle::Frameless), "极简无框"),
        Choice(PopupAction::TaskbarStyle, Number(TaskbarStripStyle::Capsule), "磨砂胶囊"),
        Choice(PopupAction::TaskbarStyle, Number(TaskbarStripStyle::Badges), "分块徽章"),
        Choice(PopupAction::TaskbarStyle, Number(TaskbarStripStyle::Meter), "底栏格条") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::TaskbarColorChoices() {
    using S = TaskbarStripColorScheme;
    static const std::vector<SettingChoice> list{
        Choice(PopupAction::TaskbarColor, Number(S::Auto), "自动适配（推荐）"),
        Choice(PopupAction::TaskbarColor, Number(S::Light), "暖白亮彩（深底）"),
        Choice(PopupAction::TaskbarColor, Number(S::Dark), "墨黑深彩（浅底）"),
        Choice(PopupAction::TaskbarColor, Number(S::HighContrast), "高对比锐利"),
        Choice(PopupAction::TaskbarColor, Number(S::Monochrome), "极简纯色"),
        Choice(PopupAction::TaskbarColor, Number(S::IceBlue), "冰蓝赛博"),
        Choice(PopupAction::TaskbarColor, Number(S::Sakura), "樱花粉"),
        Choice(PopupAction::TaskbarColor, Number(S::Amber), "复古琥珀"),
        Choice(PopupAction::TaskbarColor, Number(S::NeonGreen), "荧光绿") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::ThemeChoices() {
    static const std::vector<SettingChoice> list{ Choice(PopupAction::Theme, Number(ThemeMode::Auto), "自动切换（跟随系统）"),
                                                  Choice(PopupAction::Theme, Number(ThemeMode::Light), "明亮模式"),
                                                  Choice(PopupAction::Theme, Number(ThemeMode::Dark), "深色模式") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::LowBatteryChoices() {
    // 5 % is a per-device choice only (the devices page); the general threshold starts at 10.
    static const std::vector<SettingChoice> list{
        Choice(PopupAction::Threshold, 10, "10%"), Choice(PopupAction::Threshold, 15, "15%（默认）"),
        Choice(PopupAction::Threshold, 20, "20%"), Choice(PopupAction::Threshold, 30, "30%") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::ReminderSwitchChoices() {
    static const std::vector<SettingChoice> list{ Choice(PopupAction::GameEntryReminder, 0, "进游戏时也提醒一次"),
                                                  Choice(PopupAction::FullChargeReminder, 0, "充满时提醒拔线") };
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::ReminderChoices() {
    static const std::vector<SettingChoice> list = [] {
        auto all = LowBatteryChoices();
        all.insert(all.end(), ReminderSwitchChoices().begin(), ReminderSwitchChoices().end());
        return all;
    }();
    return list;
}

const std::vector<SettingChoice>& SettingsPanel::PollIntervalChoices() {
    // One choice per poll interval in the settings' list, labelled through Presentation::Interval,
    // with 60 seconds marked as the default.
    static const std::vector<SettingChoice> list = [] {
        std::vector<SettingChoice> all;
        for (int seconds : TraySettings::PollChoices) {
            all.push_back(Choice(PopupAction::PollInterval, seconds,
                                 Presentation::Interval(seconds) + (seconds == 60 ? "（默认）" : "")));
        }
        return all;
    }();
    return list;
}

// Rows shrink from 40 to 36 when the panel cannot fit ten rows (or eight without the taskbar rows)
// plus 119 of chrome and 60 to spare. 10 × 40 + 119 = 519 and 579 − 519 = 60; 8 × 40 + 119 = 439
// and 499 − 439 = 60.
int SettingsPanel::RowHeightFor(int available, bool showTaskbarRows) noexcept {
    return available < (showTaskbarRows ? 579 : 499) ? 36 : 40;
}

// The tray icons setting wins. Otherwise, a non-empty fallback reason means the taskbar was asked
// for but not used.
std::string SettingsPanel::DisplayLocationLabel(TrayDisplayLocation location, std::string_view fallbackReason) {
    if (location == TrayDisplayLocation::TrayIcons) return "托盘图标";
    if (!fallbackReason.empty()) return "已回退托盘";
    return "任务栏（推荐）";
}

std::string SettingsPanel::DisplayLocationOptionLabel(const SettingChoice& choice, std::string_view fallbackReason) {
    // The choice with value 0 carries the fallback reason in its label.
    if (choice.Target.Action == PopupAction::DisplayLocation && choice.Target.Value == 0 && !fallbackReason.empty()) {
        return "任务栏（回退：" + std::string(fallbackReason) + "）";
    }
    return choice.Label;
}

// Reminder toggles and device toggles are never counted as a selected choice.
bool SettingsPanel::IsSelected(const PopupTarget& target, const TraySettings& settings) {
    switch (target.Action) {
    case PopupAction::TrayMode: return target.Value == Number(settings.TrayMode);
    case PopupAction::Threshold: return target.Value == settings.LowBatteryThreshold;
    case PopupAction::PollInterval: return target.Value == settings.PollSeconds;
    case PopupAction::DisplayLocation: return target.Value == Number(settings.DisplayLocation);
    case PopupAction::TaskbarStyle: return target.Value == Number(settings.TaskbarStyle);
    case PopupAction::TaskbarColor: return target.Value == Number(settings.TaskbarColor);
    case PopupAction::Theme: return target.Value == Number(settings.Theme);
    default: return false;
    }
}

// Gives the index of the first choice that matches the current settings, or -1 when none matches,
// such as a poll interval outside the list.
int SettingsPanel::SelectedIndex(int row, const TraySettings& settings) const {
    const auto& choices = Choices(row);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (IsSelected(choices[i].Target, settings)) return static_cast<int>(i);
    }
    return -1;
}

// The panel starts settled: each from and drawn value equals the current one, so nothing moves
// until SetState starts an animation.
SettingsPanel::SettingsPanel(int availableHeight, bool hasFooter, bool showTaskbarRows)
    : trayChoices_(TrayModeChoices()),
      availableHeight_(availableHeight),
      taskbarRows_(showTaskbarRows ? 1.0f : 0.0f),
      taskbarRowsFrom_(taskbarRows_),
      taskbarRowsDrawn_(taskbarRows_),
      rowHeight_(static_cast<float>(RowHeightFor(availableHeight, showTaskbarRows))),
      rowHeightFrom_(rowHeight_),
      rowHeightDrawn_(rowHeight_),
      hasFooter_(hasFooter),
      showTaskbarRows_(showTaskbarRows) {}

// Row 1 returns the instance list, which may hold device toggles. Every other row returns a shared
// static list.
const std::vector<SettingChoice>& SettingsPanel::Choices(int row) const {
    switch (row) {
    case 0: return DisplayLocationChoices();
    case 1: return trayChoices_;
    case 2: return TaskbarStyleChoices();
    case 3: return TaskbarColorChoices();
    case 4: return ReminderChoices();
    case 6: return PollIntervalChoices();
    case 7: return ThemeChoices();
    default: return NoChoices();
    }
}

// Height with every list closed. For example, with the taskbar rows shown, 40-px rows and a
// footer: 10 × 40 + 119 + 26 = 545.
int SettingsPanel::BaseHeightFor(bool show) const noexcept {
    return (show ? 10 : 8) * RowHeightFor(availableHeight_, show) + 119 + (hasFooter_ ? 26 : 0);
}

int SettingsPanel::BaseHeight() const noexcept { return BaseHeightFor(showTaskbarRows_); }

// The animated counterpart of BaseHeight. taskbarRows_ counts the two taskbar rows in proportion,
// so the height follows them as they slide.
float SettingsPanel::BaseHeightFloat() const noexcept {
    return (taskbarRows_ * 2 + 8) * rowHeight_ + 119 + (hasFooter_ ? 26.0f : 0.0f);
}

int SettingsPanel::MaxBaseHeight() const noexcept {
    // 479 and 519 are ten rows of 36 and 40 plus the 119 of chrome.
    return (availableHeight_ < 579 ? 479 : 519) + (hasFooter_ ? 26 : 0);
}

// Sums the animated heights of the list rows only, so a closing list still counts for what is left
// of it.
float SettingsPanel::ExtraHeight() const noexcept {
    float sum = 0;
    for (int row : ListRows) sum += listHeight_[static_cast<std::size_t>(row)];
    return sum;
}

// The number of 34-px options that fit below the closed page, kept between 1 and 6. With 700
// available and a base of 545: 155 / 34 = 4.
int SettingsPanel::CapacityFor(bool show) const noexcept {
    return std::clamp((availableHeight_ - BaseHeightFor(show)) / 34, 1, MaxCapacity);
}

int SettingsPanel::Capacity() const noexcept { return CapacityFor(showTaskbarRows_); }

int SettingsPanel::VisibleCount(int row) const { return std::min(Capacity(), Count(row)); }

// Both taskbar rows scaled by the slide fraction (0 when hidden, 1 when shown), plus whatever
// their lists currently take up.
float SettingsPanel::TaskbarRowsHeight() const noexcept {
    return rowHeight_ * 2 * taskbarRows_ + listHeight_[2] + listHeight_[3];
}

// Each row starts below the previous row and its list. Row 4 restarts after the whole taskbar
// block, so sliding taskbar rows pull the lower sections up. Row 7 adds the second section gap.
// With 40-px rows, closed lists and the taskbar rows shown: row 2 is at 128, row 4 at 218, row 7
// at 348.
float SettingsPanel::RowTop(int row) const {
    float top = FirstRowTop;
    for (int r = 1; r <= row && r < RowCount; ++r) {
        if (r == 4) {
            top = RowTop(2) + TaskbarRowsHeight() + SectionGap;
            continue;
        }
        top += rowHeight_ + listHeight_[static_cast<std::size_t>(r - 1)] + (r == 7 ? SectionGap : 0);
    }
    return top;
}

PanelRect SettingsPanel::TaskbarRowsClipRect() const { return PanelRect{ RowX, RowTop(2), RowWidth, TaskbarRowsHeight() }; }

// A taskbar row shows only the part of itself still inside the shrinking block, from 0 to a full
// row high. Once the rows are hidden, its height is 0.
PanelRect SettingsPanel::RowRect(int row) const {
    const float top = RowTop(row);
    if (!IsTaskbarRow(row)) return PanelRect{ RowX, top, RowWidth, rowHeight_ };
    if (!showTaskbarRows_) return PanelRect{ RowX, top, RowWidth, 0 };
    const PanelRect clip = TaskbarRowsClipRect();
    return PanelRect{ RowX, top, RowWidth, std::clamp(clip.Y + clip.Height - top, 0.0f, rowHeight_) };
}

// Each section's background reaches 1 beyond its rows on every side and includes the lists that
// are open inside it.
PanelRect SettingsPanel::SectionRect(int section) const {
    auto lists = [&](std::initializer_list<int> rows) {
        float sum = 0;
        for (int r : rows) sum += listHeight_[static_cast<std::size_t>(r)];
        return sum;
    };
    switch (section) {
    case 0: return PanelRect{ 9, 47, 326, TaskbarRowsHeight() + 2 * rowHeight_ + lists({ 0, 1 }) + 2 };
    case 1: return PanelRect{ 9, RowTop(4) - 1, 326, 3 * rowHeight_ + lists({ 4, 5, 6 }) + 2 };
    case 2: return PanelRect{ 9, RowTop(7) - 1, 326, 3 * rowHeight_ + lists({ 7, 8, 9 }) + 2 };
    default: return {};
    }
}

PanelRect SettingsPanel::OptionsRect(int row) const {
    if (!InRange(row)) return {};
    return PanelRect{ RowX, RowTop(row) + rowHeight_, RowWidth, listHeight_[static_cast<std::size_t>(row)] };
}

// Positions are relative to the first option scrolled into view, so earlier options fall above the
// list's top and are clipped.
PanelRect SettingsPanel::OptionRect(int row, int index) const {
    const PanelRect options = OptionsRect(row);
    const int first = InRange(row) ? firstOption_[static_cast<std::size_t>(row)] : 0;
    return PanelRect{ RowX, options.Y + static_cast<float>(index - first) * OptionHeight, RowWidth, OptionHeight };
}

// A hit rect gets height 0 when the row is closed, when a taskbar row is hidden, or when the index
// is scrolled off or out of range. Otherwise it is cut at the list's bottom (and, for a taskbar
// row, at the block's bottom). An option past the visible page therefore also ends up with height
// 0.
PanelRect SettingsPanel::OptionHitRect(int row, int index) const {
    PanelRect rect = OptionRect(row, index);
    const bool visible = IsOpen(row) && (!IsTaskbarRow(row) || showTaskbarRows_) &&
                         firstOption_[static_cast<std::size_t>(row)] <= index && index < Count(row);
    if (!visible) {
        rect.Height = 0;
        return rect;
    }
    const PanelRect options = OptionsRect(row);
    float bottom = options.Y + options.Height;
    if (IsTaskbarRow(row)) {
        const PanelRect clip = TaskbarRowsClipRect();
        bottom = std::min(bottom, clip.Y + clip.Height);
    }
    rect.Height = std::clamp(bottom - rect.Y, 0.0f, OptionHeight);
    return rect;
}

// Row 1 closes the first section only once the taskbar rows are fully gone; row 3 closes it while
// any part of them is still showing.
bool SettingsPanel::IsSectionEnd(int row) const noexcept {
    switch (row) {
    case 1: return !showTaskbarRows_ && taskbarRows_ <= 0;
    case 3: return showTaskbarRows_ || taskbarRows_ > 0;
    case 6:
    case 9: return true;
    default: return false;
    }
}

float SettingsPanel::RowOpen(int row) const { return InRange(row) ? rowOpen_[static_cast<std::size_t>(row)] : 0; }
float SettingsPanel::ListHeight(int row) const { return InRange(row) ? listHeight_[static_cast<std::size_t>(row)] : 0; }
int SettingsPanel::FirstOption(int row) const { return InRange(row) ? firstOption_[static_cast<std::size_t>(row)] : 0; }

// Rebuilds the device toggles and clamps the scroll for the new count. When the list is open and
// no animation is running, its height snaps to the new count at once; during an animation, Advance
// eases toward the new target instead.
void SettingsPanel::UpdateTrayChoices(TrayDisplayMode mode, std::span<const SettingDevice> devices) {
    trayChoices_ = TrayModeChoices();
    if (mode == TrayDisplayMode::Custom) {
        for (const auto& device : devices) {
            trayChoices_.push_back(SettingChoice{ PopupTarget{ PopupAction::TrayToggle, 0, device.Id }, device.Name });
        }
    }
    const int visible = VisibleCount(1);
    firstOption_[1] = std::clamp(firstOption_[1], 0, std::max(0, Count(1) - visible));
    if (!animating_ && IsOpen(1)) listHeight_[1] = static_cast<float>(visible) * OptionHeight;
}

void SettingsPanel::UpdateTrayChoices(const TrayModel& model) {
    std::vector<SettingDevice> devices;
    // Devices in management order, named as the model names them.
    for (const auto& status : model.OrderedForManagement()) {
        devices.push_back(SettingDevice{ status.Device.Id, model.Name(status.Device) });
    }
    UpdateTrayChoices(model.Settings().TrayMode, devices);
}

// Follows an outside change without animating, and does nothing when the value already matches.
void SettingsPanel::SyncTaskbarRows(bool show, std::int64_t now) {
    if (show != showTaskbarRows_) SetShowTaskbarRows(show, now, false);
}

bool SettingsPanel::SetShowTaskbarRows(bool show, std::int64_t now, bool animate) {
    if (show == showTaskbarRows_) return false;
    // Hiding the taskbar rows also closes a list that belongs to one of them; any other open list
    // stays open.
    const bool collapse = !show && expanded_ && IsTaskbarRow(expandedRow_);
    SetState(collapse ? false : expanded_, collapse ? 0 : expandedRow_, show, now, animate);
    return true;
}

bool SettingsPanel::Toggle(int row, std::int64_t now, bool animate, int selectedIndex) {
    // Refuses rows out of range, hidden taskbar rows and empty lists. Toggling the open row closes
    // it.
    if (!InRange(row) || (IsTaskbarRow(row) && !showTaskbarRows_) || Count(row) == 0) return false;
    if (IsOpen(row)) return Collapse(now, animate);
    const int count = Count(row);
    const int visible = std::min(Capacity(), count);
    // A selected option beyond the first page ends up as the last one shown.
    firstOption_[static_cast<std::size_t>(row)] = std::clamp(selectedIndex + 1 - visible, 0, count - visible);
    SetState(true, row, showTaskbarRows_, now, animate);
    return true;
}

bool SettingsPanel::Collapse(std::int64_t now, bool animate) {
    if (!expanded_) return false;
    SetState(false, 0, showTaskbarRows_, now, animate);
    return true;
}

// delta counts options. The return value is true only when the scroll position actually moved.
bool SettingsPanel::Scroll(int delta) {
    if (!expanded_) return false;
    auto& first = firstOption_[static_cast<std::size_t>(expandedRow_)];
    const int count = Count(expandedRow_);
    const int next = std::clamp(first + delta, 0, std::max(0, count - VisibleCount(expandedRow_)));
    if (next == first) return false;
    first = next;
    return true;
}

bool SettingsPanel::Select(const PopupTarget& target, const TraySettings& current, std::int64_t now, bool animate,
                           const std::function<void(const TraySettings&)>& apply) {
    // Acts only on the open row, and only on a target from that row's own list. Anything else,
    // including device toggles, returns false and changes nothing.
    if (!expanded_ || (IsTaskbarRow(expandedRow_) && !showTaskbarRows_)) return false;
    TraySettings next = current;
    enum class After { Stay, Collapse, Location } after = After::Stay;
    const PopupAction action = target.Action;
    const int row = expandedRow_;
    if (row == 0 && action == PopupAction::DisplayLocation && InList(DisplayLocationChoices(), target)) {
        next.DisplayLocation = static_cast<TrayDisplayLocation>(target.Value);
        after = After::Location;
    } else if (row == 1 && action == PopupAction::TrayMode && InList(TrayModeChoices(), target)) {
        next.TrayMode = static_cast<TrayDisplayMode>(target.Value);
    } else if (row == 2 && action == PopupAction::TaskbarStyle && InList(TaskbarStyleChoices(), target)) {
        next.TaskbarStyle = static_cast<TaskbarStripStyle>(target.Value);
    } else if (row == 3 && action == PopupAction::TaskbarColor && InList(TaskbarColorChoices(), target)) {
        next.TaskbarColor = static_cast<TaskbarStripColorScheme>(target.Value);
    } else if (row == 4 && action == PopupAction::Threshold && InList(LowBatteryChoices(), target)) {
        next.LowBatteryThreshold = target.Value;
        after = After::Collapse;
    } else if (row == 4 && action == PopupAction::GameEntryReminder) {
        // Flips the effective value of the game-entry reminder as read through
        // GameEntryReminderEnabled.
        next.GameEntryReminder = !current.GameEntryReminderEnabled();
    } else if (row == 4 && action == PopupAction::FullChargeReminder) {
        next.FullChargeReminder = !current.FullChargeReminder;
    } else if (row == 6 && action == PopupAction::PollInterval && InList(PollIntervalChoices(), target)) {
        next.PollSeconds = target.Value;
        after = After::Collapse;
    } else if (row == 7 && action == PopupAction::Theme && InList(ThemeChoices(), target)) {
        next.Theme = static_cast<ThemeMode>(target.Value);
        after = After::Collapse;
    } else {
        return false;
    }
    // Choosing a location, threshold, poll interval or theme closes the list. Tray mode, style,
    // colour and the reminder toggles leave it open for further choices.
    if (after == After::Location) {
        // The list closes while the taskbar rows slide in or out, in one animation.
        SetState(false, 0, next.DisplayLocation != TrayDisplayLocation::TrayIcons, now, animate);
    } else if (after == After::Collapse) {
        Collapse(now, animate);
    }
    // The panel changes only a copy. apply receives the edited settings, and it is skipped when
    // empty.
    if (apply) apply(next);
    return true;
}

bool SettingsPanel::SetState(bool expanded, int expandedRow, bool showTaskbarRows, std::int64_t now, bool animate) {
    Advance(now, 1);  // freezes a running animation where it is
    // The from values snapshot the animated values at this instant, so a new animation starts from
    // where the old one stopped.
    rowOpenFrom_ = rowOpen_;
    listHeightFrom_ = listHeight_;
    taskbarRowsFrom_ = taskbarRows_;
    rowHeightFrom_ = rowHeight_;
    expanded_ = expanded;
    expandedRow_ = expanded ? expandedRow : 0;
    showTaskbarRows_ = showTaskbarRows;
    // A new capacity or count can leave a scroll position past the end, so every row's first
    // option is clamped again.
    const int capacity = Capacity();
    for (int row = 0; row < RowCount; ++row) {
        const int count = Count(row);
        auto& first = firstOption_[static_cast<std::size_t>(row)];
        first = std::max(0, std::min(first, count - std::min(capacity, count)));
    }
    animationStart_ = now;
    animating_ = animate;
    // A negative drawn height makes the next Advance report a change.
    drawnHeight_ = -1;
    // Without animation, this call jumps straight to the targets.
    return Advance(now, 1);
}

// Progress t is elapsed time over AnimationMs, eased while animating and taken as 1 otherwise.
// Each animated value moves from its snapshot toward its target by that fraction. The return value
// is true when a frame should be drawn.
bool SettingsPanel::Advance(std::int64_t now, float scale) {
    const bool wasAnimating = animating_;
    const double t = static_cast<double>(now - animationStart_) / static_cast<double>(AnimationMs);
    const auto e = static_cast<float>(animating_ ? PanelLayout::Ease(std::clamp(t, 0.0, 1.0)) : 1.0);
    // The animation stays on until t reaches 1, so the last frame lands exactly on the targets.
    animating_ = animating_ && t < 1;
    const int capacity = Capacity();
    for (int row = 0; row < RowCount; ++row) {
        const auto r = static_cast<std::size_t>(row);
        const bool open = IsOpen(row);
        rowOpen_[r] = rowOpenFrom_[r] + ((open ? 1.0f : 0.0f) - rowOpenFrom_[r]) * e;
        // The open row's list aims for its visible option count; all other lists aim for 0.
        const float target = open ? static_cast<float>(std::min(capacity, Count(row))) * OptionHeight : 0.0f;
        listHeight_[r] = listHeightFrom_[r] + (target - listHeightFrom_[r]) * e;
    }
    taskbarRows_ = taskbarRowsFrom_ + ((showTaskbarRows_ ? 1.0f : 0.0f) - taskbarRowsFrom_) * e;
    rowHeight_ =
        rowHeightFrom_ + (static_cast<float>(RowHeightFor(availableHeight_, showTaskbarRows_)) - rowHeightFrom_) * e;

    const float height = ContentHeight();
    // Less than half a physical pixel of height is no change worth a frame.
    const bool heightChanged =
        drawnHeight_ < 0 || std::lround(height * scale) != std::lround(drawnHeight_ * scale);
    // Changes in the fractions below these thresholds are too small to need a frame.
    bool stateChanged = std::abs(taskbarRows_ - taskbarRowsDrawn_) >= 0.005f ||
                        std::abs(rowHeight_ - rowHeightDrawn_) >= 0.05f;
    for (int row = 0; row < RowCount && !stateChanged; ++row) {
        const auto r = static_cast<std::size_t>(row);
        stateChanged = std::abs(rowOpen_[r] - rowOpenDrawn_[r]) >= 0.005f;
    }
    // Finishing an animation always yields one final frame, even when nothing visible has changed.
    const bool ended = wasAnimating && !animating_;
    if (!heightChanged && !stateChanged && !ended) return false;
    // Records what was last reported, so later calls compare against the frame actually drawn.
    drawnHeight_ = height;
    taskbarRowsDrawn_ = taskbarRows_;
    rowHeightDrawn_ = rowHeight_;
    rowOpenDrawn_ = rowOpen_;
    return true;
}

}  // namespace Tovra::Tray
