#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tray/drawing/Geometry.h"
#include "tray/panel/PopupTarget.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

class TrayModel;

// One option of a settings list: what clicking it returns, and its text.
struct SettingChoice {
    PopupTarget Target{};
    std::string Label{};
    bool operator==(const SettingChoice&) const = default;
};

// A device offered in the tray list of the settings page (custom tray mode).
struct SettingDevice {
    std::string Id{};
    std::string Name{};
};

// The model behind the settings page (page 1 of the panel): ten rows in three section cards,
// seven of them opening a list of options in place, three carrying a switch. It keeps the option
// lists, the row and list geometry, which list is open and how far each is scrolled, runs the
// 250 ms open, close and taskbar-rows animation, and turns a chosen option into a changed copy of
// the settings. Lengths are DIPs inside the 344-DIP-wide panel; times are millisecond ticks.
// UI thread only.
class SettingsPanel {
public:
    static constexpr int RowCount = 10;
    static constexpr float OptionHeight = 34;
    static constexpr std::int64_t AnimationMs = 250;
    static constexpr std::array<int, 3> SectionStarts{ 0, 4, 7 };

    // The last section whose first row is at most the row; 0 when none.
    static int SectionOf(int row);
    // Rows 2 and 3 (the taskbar strip's style and colours): shown only while the display location
    // is not the tray icons.
    static bool IsTaskbarRow(int row) noexcept { return row == 2 || row == 3; }
    static std::string_view RowLabel(int row);
    // What a click on the row header returns: ExpandSetting(row), or the switch's own action.
    static PopupTarget RowTarget(int row);
    // The switch rows (5, 8, 9) and their state in the settings; none for list rows.
    static std::optional<bool> SwitchValue(int row, const TraySettings& settings);

    static const std::vector<SettingChoice>& DisplayLocationChoices();
    static const std::vector<SettingChoice>& TrayModeChoices();
    static const std::vector<SettingChoice>& TaskbarStyleChoices();
    static const std::vector<SettingChoice>& TaskbarColorChoices();
    static const std::vector<SettingChoice>& ThemeChoices();
    static const std::vector<SettingChoice>& LowBatteryChoices();
    static const std::vector<SettingChoice>& ReminderSwitchChoices();
    static const std::vector<SettingChoice>& ReminderChoices();
    static const std::vector<SettingChoice>& PollIntervalChoices();

    // 36 below 579 DIP available (with taskbar rows) or 499 (without), else 40.
    static int RowHeightFor(int available, bool showTaskbarRows) noexcept;
    // The value text of row 0; a strip that fell back to tray icons says so.
    static std::string DisplayLocationLabel(TrayDisplayLocation location, std::string_view fallbackReason);
    static std::string DisplayLocationOptionLabel(const SettingChoice& choice, std::string_view fallbackReason);

    // The option names what the settings hold now (the radio options; switches and devices never).
    static bool IsSelected(const PopupTarget& target, const TraySettings& settings);

    SettingsPanel(int availableHeight, bool hasFooter, bool showTaskbarRows);
    // The first option of the row that is selected, −1 when none: what opening the row keeps in view.
    int SelectedIndex(int row, const TraySettings& settings) const;

    // The options of a row (the instance's tray list for row 1); empty for switch rows.
    const std::vector<SettingChoice>& Choices(int row) const;

    int BaseHeight() const noexcept;
    float BaseHeightFloat() const noexcept;
    int MaxBaseHeight() const noexcept;
    float ExtraHeight() const noexcept;
    // The page's content height right now: BaseHeightFloat + ExtraHeight.
    float ContentHeight() const noexcept { return BaseHeightFloat() + ExtraHeight(); }
    // How many options an open list shows at once, 1..6.
    int Capacity() const noexcept;
    int VisibleCount(int row) const;
    float TaskbarRowsHeight() const noexcept;

    float RowTop(int row) const;
    PanelRect RowRect(int row) const;
    PanelRect TaskbarRowsClipRect() const;
    PanelRect SectionRect(int section) const;
    PanelRect OptionsRect(int row) const;
    PanelRect OptionRect(int row, int index) const;
    // The clickable part of an option: empty unless its list is open and it is scrolled into view.
    PanelRect OptionHitRect(int row, int index) const;
    bool IsSectionEnd(int row) const noexcept;

    // Row 1's list: the two modes, then in custom mode one option per managed device.
    void UpdateTrayChoices(TrayDisplayMode mode, std::span<const SettingDevice> devices);
    void UpdateTrayChoices(const TrayModel& model);
    void SyncTaskbarRows(bool show, std::int64_t now);
    bool SetShowTaskbarRows(bool show, std::int64_t now, bool animate);
    // Opens the row's list with the selected option in view, or closes it when open.
    bool Toggle(int row, std::int64_t now, bool animate, int selectedIndex);
    bool Collapse(std::int64_t now, bool animate);
    bool Scroll(int delta);
    // A click on an option of the open list: the changed settings go to apply. False when the
    // target belongs to no option of that list (nothing changes then).
    bool Select(const PopupTarget& target, const TraySettings& current, std::int64_t now, bool animate,
                const std::function<void(const TraySettings&)>& apply);
    bool SetState(bool expanded, int expandedRow, bool showTaskbarRows, std::int64_t now, bool animate);
    // One animation frame; true when the page must be redrawn (scale: physical pixels per DIP).
    bool Advance(std::int64_t now, float scale);

    bool Expanded() const noexcept { return expanded_; }
    int ExpandedRow() const noexcept { return expandedRow_; }
    bool IsOpen(int row) const noexcept { return expanded_ && expandedRow_ == row; }
    bool Animating() const noexcept { return animating_; }
    bool ShowTaskbarRows() const noexcept { return showTaskbarRows_; }
    bool HasFooter() const noexcept { return hasFooter_; }
    int AvailableHeight() const noexcept { return availableHeight_; }
    float RowOpen(int row) const;
    float ListHeight(int row) const;
    int FirstOption(int row) const;
    float TaskbarRows() const noexcept { return taskbarRows_; }
    float RowHeight() const noexcept { return rowHeight_; }

private:
    int CapacityFor(bool showTaskbarRows) const noexcept;
    int BaseHeightFor(bool showTaskbarRows) const noexcept;
    int Count(int row) const { return static_cast<int>(Choices(row).size()); }
    static bool InRange(int row) noexcept { return row >= 0 && row < RowCount; }

    std::array<float, RowCount> rowOpen_{}, rowOpenFrom_{}, rowOpenDrawn_{};
    std::array<float, RowCount> listHeight_{}, listHeightFrom_{};
    std::array<int, RowCount> firstOption_{};
    std::vector<SettingChoice> trayChoices_;
    std::int64_t animationStart_ = 0;
    int availableHeight_;
    float taskbarRows_, taskbarRowsFrom_, taskbarRowsDrawn_;
    float rowHeight_, rowHeightFrom_, rowHeightDrawn_;
    float drawnHeight_ = -1;
    bool hasFooter_;
    bool animating_ = false;
    bool showTaskbarRows_;
    bool expanded_ = false;
    int expandedRow_ = 0;
};

}  // namespace Tovra::Tray
