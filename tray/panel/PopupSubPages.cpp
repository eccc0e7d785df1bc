// The sub-pages of the panel: the shared header, the settings page with its option lists, the
// device management page and the two footer forms (the updates page is in PopupUpdatesPage.cpp).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/Text.h"
#include "tray/drawing/Glyphs.h"
#include "tray/model/TrayModel.h"
#include "tray/panel/PanelControls.h"
#include "tray/panel/PopupScene.h"
#include "tray/panel/SceneStyle.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/records/DeviceBrand.h"
#include "tray/text/Presentation.h"
#include "tray/update/ReleaseVersion.h"

namespace Tovra::Tray {

namespace {
using namespace SceneStyle;
// Device rows on the devices page start at y 117 and each is 54.25 DIP tall, so the row at screen
// index 2 has its top at 117 + 2 × 54.25 = 225.5. DrawDevice places rows with these values, and
// DrawDevicesPage's scrollbar track starts 4 DIP below DeviceTop, at 121.
constexpr float DeviceTop = 117, DeviceHeight = 54.25f;
// Used both to measure link widths in DrawLinksRight and to draw the text in DrawLink, so each hit
// box is exactly as wide as its label.
constexpr float LinkSize = 12;

// A hidden device's tile, name and chip: alpha × 0.45, ties to even.
Color Dimmed(Color color, bool dim) {
    // Full alpha 255 becomes 255 × 0.45 = 114.75, which rounds to 115.
    if (!dim) return color;
    return WithAlpha(color, static_cast<std::uint8_t>(std::nearbyint(static_cast<float>(color.Alpha) * 0.45f)));
}

// The target's value is always 0. The id, when given, ties the box to one device, so hover and
// focus comparisons in DrawDevice pick out that device's controls only.
PopupScene::HitBox MakeBox(PopupAction action, const std::optional<std::string>& id, float x, float y, float w, float h) {
    return PopupScene::HitBox{ PopupTarget{ action, 0, id }, PanelRect{ x, y, w, h } };
}

// The settings row that holds an option of this kind; -1 for targets that are no option.
int OptionRow(PopupAction action) {
    // FocusFixUp uses this to map a focused option back to the row that owns its list. The switch
    // rows (5, 8 and 9) are reached from no action here.
    switch (action) {
    case PopupAction::TrayMode:
    case PopupAction::TrayToggle:
        return 1;
    case PopupAction::Threshold:
    case PopupAction::GameEntryReminder:
    case PopupAction::FullChargeReminder:
        return 4;
    case PopupAction::PollInterval:
        return 6;
    case PopupAction::DisplayLocation:
        return 0;
    case PopupAction::TaskbarStyle:
        return 2;
    case PopupAction::TaskbarColor:
        return 3;
    case PopupAction::Theme:
        return 7;
    default:
        return -1;
    }
}

// With a footer, these four status codes swap the plain one-line footer for the two-line report
// footer on the settings and devices pages.
bool IsReportStatus(int status) { return status == 2 || status == 4 || status == 5 || status == 6; }

// The spans keep the array order, and DrawLinksRight lays them out left to right in that order.
constexpr PopupScene::Link SettingsLinks[]{ { "诊断信息", PopupAction::Diagnostics }, { "检查更新", PopupAction::Updates } };
constexpr PopupScene::Link DevicesLinks[]{ { "重新检测", PopupAction::Redetect },
                                           { "导出诊断信息", PopupAction::Diagnostics } };
constexpr PopupScene::Link ReportLinks[]{ { "查看报告", PopupAction::OpenDiagnostics },
                                          { "复制报告并去反馈", PopupAction::CopyAndFeedback } };
}  // namespace

// A linear search over the boxes added so far in this draw. It is only meaningful after the page
// has drawn, which is how DrawSubPage uses it.
bool PopupScene::HasBox(const PopupTarget& target) const {
    return std::any_of(subPageButtons_.begin(), subPageButtons_.end(),
                       [&](const HitBox& box) { return box.Target == target; });
}

// An option disappears when its row's list closes. A focused option then moves focus to that row's
// expand target, or clears focus when the row is a taskbar row that is currently hidden. This runs
// before drawing, so the focus ring lands on the row in the same frame.
void PopupScene::FocusFixUp() {
    const int row = OptionRow(focused_.Action);
    if (page_ != 1 || row < 0 || settings_->IsOpen(row)) return;
    if (SettingsPanel::IsTaskbarRow(row) && !settings_->ShowTaskbarRows()) focused_ = PopupTarget{};
    else focused_ = PopupTarget{ PopupAction::ExpandSetting, row, std::nullopt };
}

void PopupScene::DrawSubPage(ICanvas& canvas) {
    // Every page appends its boxes through AddBox while drawing. Clearing them first stops boxes
    // from earlier frames from lingering.
    subPageButtons_.clear();
    FocusFixUp();

    // The 32 × 32 box at (9, 11) has its centre at (25, 27). The two arrow lines, from (27, 22)
    // through (22, 27) to (27, 32), point left with their tip 3 DIP left of that centre.
    const HitBox back = MakeBox(PopupAction::Back, std::nullopt, 9, 11, 32, 32);
    AddBox(back);
    ButtonBackground(canvas, back, 5);
    const Color arrow = hovered_ == back.Target ? palette_.Ink : palette_.Secondary;
    canvas.Line(27, 22, 22, 27, arrow, 1.5f);
    canvas.Line(22, 27, 27, 32, arrow, 1.5f);
    // Pages 1 and 5 get their own titles, and every other page gets the devices title.
    const char* title = page_ == 1 ? "设置" : page_ == 5 ? "检查更新" : "管理设备";
    canvas.Text(title, 45, 11, 200, 32, 14, palette_.Ink, SemiBold, false, Leading, false);

    if (page_ == 1) DrawSettingsPage(canvas);
    else if (page_ == 2) DrawDevicesPage(canvas);
    else DrawUpdatesPage(canvas);

    // Runs after the page has added all its boxes. A focus left on a control that is no longer
    // drawn (a list that closed, a device scrolled away) is dropped, so no ring or key is aimed at
    // something off screen.
    if (!HasBox(focused_)) focused_ = PopupTarget{};
}

bool PopupScene::IsSelected(const PopupTarget& target) const {
    // Compares the option's target against the stored settings on each call, so the tick follows
    // the model without any cached state.
    return SettingsPanel::IsSelected(target, model_->Settings());
}

bool PopupScene::ToggleSetting(int row, std::int64_t now) {
    // The selected index is read from the settings when the call is made, so the list scrolls to
    // the option that is current now.
    return settings_->Toggle(row, now, animations_, settings_->SelectedIndex(row, model_->Settings()));
}

void PopupScene::DrawSettingBackground(ICanvas& canvas, const HitBox& box, int corners) {
    const PanelRect& r = box.Rect;
    // Only a hovered box gets a fill. The press shade applies only while that same box is also
    // pressed.
    if (box.Target == hovered_) {
        const Color fill = box.Target == pressed_ ? palette_.Press : palette_.Hover;
        if (corners == 0) {
            canvas.Fill(r.X, r.Y, r.Width, r.Height, 0, fill);
        } else {
            // One side rounded: a taller rounded fill whose other corners fall outside the clip.
            ClipScope clip(canvas, r);
            // For corners < 0 the fill runs from r.Y to 6 DIP past the bottom, and for corners > 0
            // it starts 6 DIP above. For a 40 DIP row at y 100 with corners 1, the fill covers 94
            // to 140, and the clip of 100 to 140 leaves only the bottom corners rounded.
            canvas.Fill(r.X, corners < 0 ? r.Y : r.Y - 6, r.Width, r.Height + 6, 6, fill);
        }
    }
    if (box.Target == focused_) {
        // Inset by 1 DIP so the 1 DIP accent stroke stays inside the row. Rounded rows get radius
        // 5, just under the fill's 6.
        canvas.Stroke(r.X + 1, r.Y + 1, r.Width - 2, r.Height - 2, corners != 0 ? 5.0f : 0.0f, palette_.Accent, 1);
    }
}

void PopupScene::DrawSettingsPage(ICanvas& canvas) {
    const SettingsPanel& p = *settings_;
    const TraySettings& settings = model_->Settings();
    // Section fills come first and their outlines last (see below), so row hover fills and
    // separators sit between the fill and the outline.
    for (int section = 0; section < static_cast<int>(SettingsPanel::SectionStarts.size()); ++section) {
        const PanelRect r = p.SectionRect(section);
        canvas.Fill(r.X, r.Y, r.Width, r.Height, 7, palette_.Layer);
    }

    // Counts switch rows in drawing order and hands each the next of the three thumbs. A switch
    // beyond the third would be drawn without a sliding thumb.
    std::size_t thumb = 0;
    const auto drawRow = [&](int row) {
        const float top = p.RowTop(row), h = p.RowHeight();
        // The first row of a section gets a top-rounded hover and no separator line above it.
        const bool first = row == SettingsPanel::SectionStarts[static_cast<std::size_t>(SettingsPanel::SectionOf(row))];
        const PanelRect rowRect = p.RowRect(row);
        const PopupTarget target = SettingsPanel::RowTarget(row);
        // A row whose hit rect has collapsed to zero height gets no box and no hover background,
        // but its content is still drawn, limited by any clip in force.
        if (rowRect.Height > 0) {
            AddBox(HitBox{ target, rowRect });
            // A section's last row rounds its bottom only while its list is fully closed. Once the
            // list opens, the list's last visible option takes the bottom rounding in
            // DrawSettingChoices.
            const int corners = first ? -1 : (p.IsSectionEnd(row) && p.RowOpen(row) == 0.0f) ? 1 : 0;
            // The background uses the fixed 10–334 span with the row's laid-out top and height,
            // not rowRect.
            DrawSettingBackground(canvas, HitBox{ target, PanelRect{ 10, top, 324, h } }, corners);
        }
        // Offsetting by half a DIP puts the 1 DIP separator on one pixel row.
        if (!first) canvas.Line(10, top + 0.5f, 334, top + 0.5f, palette_.LayerStroke, 1);
        PanelControls::DrawSettingIcon(canvas, palette_, row, 25, top + (h - 16) / 2);
        if (row == 5) {
            // Short rows (under 38 DIP) shrink both lines. At h = 40 the lines are 18 and 15 tall,
            // centred by y1 = top + (40 − 33) / 2 = top + 3.5.
            const float t = h < 38 ? 17.0f : 18.0f, s = h < 38 ? 14.0f : 15.0f;
            const float y1 = top + (h - t - s) / 2;
            canvas.Text("预计可用时间", 54, y1, 210, t, 13.5f, palette_.Ink, Normal, false, Leading, false);
            canvas.Text("仅为估算", 54, y1 + t, 210, s, 11, palette_.Muted, Normal, false, Leading, true);
        } else {
            canvas.Text(SettingsPanel::RowLabel(row), 54, top, 122, h, 13.5f, palette_.Ink, Normal, false, Leading, false);
        }

        // Switch rows stop here. They have no value text, chevron or option list.
        if (const auto on = SettingsPanel::SwitchValue(row, settings)) {
            const PanelRect rect = PanelControls::SwitchRect(PanelRect{ 10, top, 324, h });
            PanelControls::DrawSwitch(canvas, palette_, rect, *on);
            if (thumb < thumbs_.size()) {
                // ThumbTick reads the live clock when one is set, so a thumb moved by this draw
                // starts sliding from where it stands now.
                thumbs_[thumb++].Update(*composition_, *layer_, palette_, rect, *on, animations_, ThumbTick());
            }
            return;
        }

        std::string value;
        switch (row) {
        case 0:
            // The location label can depend on the fallback reason. An absent reason is passed as
            // an empty string.
            value = SettingsPanel::DisplayLocationLabel(settings.DisplayLocation, inputs_.FallbackReason.value_or(""));
            break;
        case 1:
            value = settings.TrayMode == TrayDisplayMode::LowestBattery ? "最低电量" : "自定义";
            break;
        case 2:
            value = Presentation::TaskbarStyleLabel(settings.TaskbarStyle);
            break;
        case 3:
            value = Presentation::TaskbarColorLabel(settings.TaskbarColor);
            break;
        case 4:
            value = std::to_string(settings.LowBatteryThreshold) + "%";
            break;
        case 6:
            value = Presentation::Interval(settings.PollSeconds);
            break;
        // Reached by row 7 and by any other row that SwitchValue did not claim.
        default:
            value = Presentation::ThemeModeLabel(settings.Theme);
            break;
        }
        // Right-aligned in 158–298, leaving room for the chevron at x 316.
        canvas.Text(value, 158, top, 140, h, 13, palette_.Muted, Normal, false, Trailing, true);
        // The chevron takes the row's open amount, so it turns as the list opens and closes.
        PanelControls::DrawChevron(canvas, palette_, 316, top + h / 2, p.RowOpen(row));
        DrawSettingChoices(canvas, row);
    };
    for (int row = 0; row < SettingsPanel::RowCount; ++row) {
        // The loop only reaches the taskbar rows through row 2. Row 3 is drawn together with it,
        // and neither is drawn while TaskbarRows() is zero.
        if (!SettingsPanel::IsTaskbarRow(row)) {
            drawRow(row);
        } else if (row == 2 && p.TaskbarRows() > 0) {
            // The taskbar rows slide in and out together, inside their own clip.
            ClipScope clip(canvas, p.TaskbarRowsClipRect());
            drawRow(2);
            drawRow(3);
        }
    }

    for (int section = 0; section < static_cast<int>(SettingsPanel::SectionStarts.size()); ++section) {
        const PanelRect r = p.SectionRect(section);
        canvas.Stroke(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1, 6.5f, palette_.LayerStroke, 1);
    }

    // The footer band is 68 DIP tall with a footer and 42 without, measured up from the page's
    // current height including the open list's extra height.
    const float y0 = p.BaseHeightFloat() + p.ExtraHeight() - (p.HasFooter() ? 68.0f : 42.0f);
    const int status = inputs_.DiagnosticsStatus;
    const std::string label = labels_->Label(status);
    const std::string version = "Tovra " + ReleaseVersion::DisplayLabel();
    // The report footer needs both the footer flag and a report status. Otherwise the plain footer
    // below is drawn.
    if (footer_ && IsReportStatus(status)) {
        DrawDiagnosticReportFooter(canvas, y0, label.empty() ? "诊断已导出" : label, version, SettingsLinks);
        return;
    }
    canvas.Line(1, y0 + 0.5f, 343, y0 + 0.5f, palette_.Border, 1);
    const float left = DrawLinksRight(canvas, 327, y0 + 11, 20, 14, SettingsLinks);
    // The diagnostics label wins over a settings error, and the error wins over the version line.
    const std::string text = !label.empty() ? label : inputs_.SettingsError ? *inputs_.SettingsError : version;
    // A settings error turns the text red even when a diagnostics label is shown in its place.
    const bool low = status == 3 || status == 4 || status == 6 || inputs_.SettingsError;
    // The text box starts at 17, so a width of left − 29 ends 12 DIP before the links. For
    // example, left 200 gives width 171, which ends at 188. The width never drops below 40.
    canvas.Text(text, 17, y0 + 11, std::max(40.0f, left - 29), 20, 12, low ? palette_.Low : palette_.Muted, Normal,
                false, Leading, true);
}

void PopupScene::DrawSettingChoices(ICanvas& canvas, int row) {
    const SettingsPanel& p = *settings_;
    const PanelRect options = p.OptionsRect(row);
    // A collapsed list draws nothing and adds no boxes. The clip keeps a sliding list inside its
    // revealed height.
    if (options.Height <= 0) return;
    ClipScope clip(canvas, options);

    const TraySettings& settings = model_->Settings();
    const auto& choices = p.Choices(row);
    const int count = static_cast<int>(choices.size());
    const int first = p.FirstOption(row), visible = p.VisibleCount(row);
    // The last drawn index. With 10 choices, first 3 and 5 visible, options 3 to 7 are drawn. With
    // only 6 choices, drawing stops at 5.
    const int last = std::min(first + visible, count) - 1;
    for (int i = first; i <= last; ++i) {
        const SettingChoice& choice = choices[static_cast<std::size_t>(i)];
        const PanelRect r = p.OptionRect(row, i);
        const PanelRect hit = p.OptionHitRect(row, i);
        // A partly revealed option may have a zero-height hit rect. It is drawn but not clickable.
        if (hit.Height > 0) AddBox(HitBox{ choice.Target, hit });
        // Only the last visible option of a row that ends its section gets rounded bottom corners.
        DrawSettingBackground(canvas, HitBox{ choice.Target, r }, i == last && p.IsSectionEnd(row) ? 1 : 0);

        const PopupAction action = choice.Target.Action;
        const std::string label =
            row == 0 ? SettingsPanel::DisplayLocationOptionLabel(choice, inputs_.FallbackReason.value_or("")) : choice.Label;
        // Checkbox-style options set ticked: per-device tray toggles, ticked unless the id appears
        // case-insensitively in the excluded list, and the two reminder options. These draw a
        // checkbox instead of a selection tick.
        std::optional<bool> ticked;
        if (action == PopupAction::TrayToggle && choice.Target.DeviceId) {
            const auto& excluded = settings.TrayExcludedDeviceIds;
            ticked = std::none_of(excluded.begin(), excluded.end(), [&](const std::string& id) {
                return Core::EqualsIgnoreCase(id, *choice.Target.DeviceId);
            });
        } else if (action == PopupAction::GameEntryReminder) {
            ticked = settings.GameEntryReminderEnabled();
        } else if (action == PopupAction::FullChargeReminder) {
            ticked = settings.FullChargeReminder;
        }
        if (ticked) {
            const bool device = action == PopupAction::TrayToggle;
            // Device options are indented 8 DIP further (62 vs 54) and narrowed by the same
            // amount.
            canvas.Text(label, device ? 62.0f : 54.0f, r.Y, device ? 238.0f : 246.0f, 34, 13, palette_.Ink, Normal, false,
                        Leading, true);
            PanelControls::DrawCheckbox(canvas, palette_, 306, r.Y + 9, *ticked, true, palette_.Muted);
            continue;
        }
        const bool selected = IsSelected(choice.Target);
        const bool colour = action == PopupAction::TaskbarColor;
        // Taskbar colour options narrow the label to 212 so it clears the swatches drawn from x
        // 276.
        canvas.Text(label, 54, r.Y, colour ? 212.0f : 246.0f, 34, 13, palette_.Ink, selected ? SemiBold : Normal, false,
                    Leading, true);
        if (colour) {
            if (const auto swatches = swatches_->PreviewSwatches(choice.Target.Value, inputs_.TaskbarPrefersDark)) {
                for (std::size_t k = 0; k < swatches->size(); ++k) {
                    // Swatches sit 10 DIP apart. Three swatches are centred at 276, 286 and 296.
                    const float cx = 276 + 10 * static_cast<float>(k);
                    canvas.Dot(cx, r.Y + 17, 3.1f, (*swatches)[k]);
                    canvas.Ring(cx, r.Y + 17, 3.1f, palette_.Border, 0.8f);
                }
            }
        }
        if (selected) {
            canvas.Line(309, r.Y + 17.2f, 311.6f, r.Y + 19.8f, palette_.Accent, 1.6f);
            canvas.Line(311.6f, r.Y + 19.8f, 317, r.Y + 14.4f, palette_.Accent, 1.6f);
        }
    }

    // Only when some options are hidden. This also keeps count − visible, the divisor below, above
    // zero.
    if (count > visible && visible > 0) {
        const float track = static_cast<float>(visible) * SettingsPanel::OptionHeight - 8;
        // The thumb is the visible share of the track, at least 10 DIP. It slides from the track
        // top at first = 0 to the bottom at first = count − visible.
        const float thumb = std::max(10.0f, static_cast<float>(visible) * track / static_cast<float>(count));
        const float y = options.Y + 4 + (track - thumb) * static_cast<float>(first) / static_cast<float>(count - visible);
        canvas.Fill(options.X + options.Width - 4, y, 2, thumb, 1, WithAlpha(palette_.Muted, 150));
    }
}

// For example, a height of 400 puts the band's top at 332 with a footer and 358 without.
int PopupScene::DevicesFooter() const { return size_.Height - (footer_ ? 68 : 42); }

void PopupScene::DrawDevicesPage(ICanvas& canvas) {
    const TraySettings& settings = model_->Settings();
    const std::string hint = std::string("点名称改名 · 勾选：在") +
                             (settings.DisplayLocation == TrayDisplayLocation::TrayIcons ? "托盘" : "任务栏") +
                             "显示 · 眼睛：在面板显示";
    canvas.Text(hint, 17, 55, 310, 18, 12, palette_.Muted, Normal, false, Leading, true);

    const HitBox bluetooth = MakeBox(PopupAction::ShowBluetooth, std::nullopt, 9, 76, 326, 36);
    AddBox(bluetooth);
    ButtonBackground(canvas, bluetooth, 6);
    canvas.Text("显示蓝牙设备", 17, 76, 200, 36, 13, palette_.Ink, Normal, false, Leading, false);
    // This switch has no sliding thumb. A dot is drawn 10 DIP in from either end of the 282–322
    // switch, at 312 when on and 292 when off.
    const bool on = settings.ShowBluetoothDevices;
    PanelControls::DrawSwitch(canvas, palette_, PanelRect{ 282, 84, 40, 20 }, on);
    canvas.Dot(on ? 312.0f : 292.0f, 94, 6, on ? palette_.Solid : palette_.Secondary);
    canvas.Line(17, 113.5f, 327, 113.5f, palette_.Border, 1);

    const int count = static_cast<int>(devices_.size());
    const int visible = size_.VisibleRows;
    // i is the screen row and scroll_ + i the device. With 7 devices, scroll 3 and 5 visible rows,
    // 4 rows are drawn.
    for (int i = 0; i < visible && i < count - scroll_; ++i) {
        DrawDevice(canvas, i, devices_[static_cast<std::size_t>(scroll_ + i)]);
    }
    const int maximum = MaxOffset();
    if (maximum > 0 && visible > 0) {
        // With 5 visible rows the track is 5 × 54.25 − 8 = 263.25. With 8 devices the thumb is 5 ×
        // 263.25 / 8 ≈ 164.5, and it moves down over the remaining ≈ 98.7 DIP as scroll_ goes from
        // 0 to MaxOffset().
        const float track = static_cast<float>(visible) * DeviceHeight - 8;
        const float thumb = std::max(10.0f, static_cast<float>(visible) * track / static_cast<float>(count));
        const float y = 121 + (track - thumb) * static_cast<float>(scroll_) / static_cast<float>(maximum);
        canvas.Fill(339, y, 2, thumb, 1, WithAlpha(palette_.Muted, 150));
    }

    const auto y0 = static_cast<float>(DevicesFooter());
    const int unrecognized = model_->UnknownReceivers();
    const std::string footerHint =
        unrecognized > 0 ? "有 " + std::to_string(unrecognized) + " 个 USB 设备未识别" : std::string("没看到设备？");
    const int status = inputs_.DiagnosticsStatus;
    std::optional<std::string> statusText;
    // A non-empty diagnostics label wins. Otherwise the settings error is shown, and failing both
    // there is no status text.
    if (std::string label = labels_->Label(status); !label.empty()) statusText = std::move(label);
    else statusText = inputs_.SettingsError;
    if (footer_ && IsReportStatus(status)) {
        DrawDiagnosticReportFooter(canvas, y0, statusText ? *statusText : "诊断已导出", footerHint, DevicesLinks);
        return;
    }
    canvas.Line(1, y0 + 0.5f, 343, y0 + 0.5f, palette_.Border, 1);
    const float left = DrawLinksRight(canvas, 327, y0 + 11, 20, 14, DevicesLinks);
    const float w = std::max(40.0f, left - 29);
    const bool failed = status == 3 || status == 4;
    // When both the unknown-device hint and a status need showing, they share the band as two
    // smaller lines at y0 + 3 and y0 + 21.
    if (unrecognized > 0 && statusText) {
        canvas.Text(footerHint, 17, y0 + 3, w, 18, 12, palette_.Muted, Normal, false, Leading, true);
        canvas.Text(*statusText, 17, y0 + 21, w, 17, 11, failed ? palette_.Low : palette_.Muted, Normal, false, Leading,
                    true);
    } else {
        // Here the text turns red for status 3 or 4, or whenever a settings error exists.
        const bool low = failed || inputs_.SettingsError;
        canvas.Text(statusText ? *statusText : footerHint, 17, y0 + 11, w, 20, 12, low ? palette_.Low : palette_.Muted,
                    Normal, false, Leading, true);
    }
}

void PopupScene::DrawDevice(ICanvas& canvas, int index, const DeviceStatus& device) {
    // index is the screen row, which matches hoveredRow_.
    const float top = DeviceTop + static_cast<float>(index) * DeviceHeight;
    const std::string& id = device.Device.Id;
    const std::optional<std::string> targetId = id;
    const TraySettings& settings = model_->Settings();
    if (hoveredRow_ == index) canvas.Fill(5, top, 334, DeviceHeight, 6, palette_.Hover);
    // Hidden devices draw with reduced alpha. Removable devices get a remove button instead of the
    // threshold chip, and a narrower name field (149 instead of 192).
    const bool dim = model_->IsHidden(id);
    const bool removable = model_->CanRemove(id);

    Glyphs::BrandTile(canvas, DeviceBrandResolver::Resolve(device.Device), 17, top + 11.125f, 32,
                      Dimmed(palette_.Chip, dim), Dimmed(palette_.Ink, dim));

    const float nameWidth = removable ? 149.0f : 192.0f;
    const HitBox name = MakeBox(PopupAction::Rename, targetId, 55, top + 7, nameWidth, 22.25f);
    AddBox(name);
    const PanelRect& n = name.Rect;
    // While this device is being renamed, its name text is not drawn.
    if (inputs_.EditingDeviceId && Core::EqualsIgnoreCase(*inputs_.EditingDeviceId, id)) {
        // The edit control sits on this field.
        canvas.Fill(n.X, n.Y, n.Width, n.Height, 4, palette_.Solid);
        canvas.Stroke(n.X, n.Y, n.Width, n.Height, 4, palette_.Accent, 2);
    } else {
        if (hovered_ == name.Target) canvas.Fill(n.X, n.Y, n.Width, n.Height, 4, palette_.Chip);
        ButtonBackground(canvas, name, 4);
        canvas.Text(model_->Name(device.Device), 59, top + 7, nameWidth - 8, 22.25f, 13.5f, Dimmed(palette_.Ink, dim),
                    Normal, false, Leading, true);
    }
    // Text returns the width it used, which places the threshold chip just after the connection
    // label.
    const float cw = canvas.Text(Presentation::Connection(device.Device), 59, top + 29.25f, 50, 18, 12,
                                 Dimmed(palette_.Muted, dim), Normal, false, Leading, false);

    if (removable) {
        const HitBox remove = MakeBox(PopupAction::Remove, targetId, 216, top + 12.125f, 34, 30);
        AddBox(remove);
        ButtonBackground(canvas, remove, 5);
        canvas.Text("移除", remove.Rect.X, remove.Rect.Y, remove.Rect.Width, remove.Rect.Height, 12, palette_.Accent,
                    Normal, false, Centred, false);
    } else {
        // The chip shows this device's own percentage if it has one, otherwise the default label.
        const bool own = settings.DeviceThresholds.Contains(id);
        const std::string chip = own ? "提醒 " + std::to_string(settings.ThresholdFor(id)) + "%" : std::string("提醒 默认");
        const float x = 59 + cw + 6;
        const float width = canvas.Measure(chip, 10.5f, SemiBold, false) + 12;
        // The chip and its box appear only if they end by x 257, before the tray checkbox box at
        // 261. For example, cw 30 and width 50 give x 95, ending at 145.
        if (x + width <= 257) {
            const HitBox box = MakeBox(PopupAction::DeviceThreshold, targetId, x, top + 31, width, 15.5f);
            AddBox(box);
            canvas.Fill(x, top + 31, width, 15.5f, 4, Dimmed(own ? palette_.AccentSoft : palette_.Chip, dim));
            ButtonBackground(canvas, box, 4);
            canvas.Text(chip, x, top + 31, width, 15.5f, 10.5f, Dimmed(own ? palette_.Accent : palette_.Secondary, dim),
                        SemiBold, false, Centred, false);
        }
    }

    // In lowest-battery mode the box shows the choice but cannot change it: no hit box then, so a
    // click on it saves nothing.
    const bool trayEnabled = settings.TrayMode == TrayDisplayMode::Custom;
    const HitBox tray = MakeBox(PopupAction::TrayToggle, targetId, 261, top + 12.125f, 30, 30);
    if (trayEnabled) AddBox(tray);
    ButtonBackground(canvas, tray, 5);
    PanelControls::DrawCheckbox(canvas, palette_, 268, top + 19.125f, settings.IsInTray(id), trayEnabled,
                                hovered_ == tray.Target ? palette_.Ink : palette_.Muted);

    const HitBox eye = MakeBox(PopupAction::Visibility, targetId, 301, top + 12.125f, 30, 30);
    AddBox(eye);
    ButtonBackground(canvas, eye, 5);
    // The eye is centred in its box: 301 + 15 = 316, and top + 12.125 + 15 = top + 27.125.
    DrawEye(canvas, 316, top + 27.125f, dim, hovered_ == eye.Target ? palette_.Ink : palette_.Muted);
}

void PopupScene::DrawEye(ICanvas& canvas, float cx, float cy, bool hidden, Color color) {
    // Two cubics mirrored about cy make a 13 DIP wide almond. A hidden device gets a diagonal
    // slash, a shown one a pupil ring.
    canvas.Cubic(cx - 6.5f, cy, cx - 3, cy - 6, cx + 3, cy - 6, cx + 6.5f, cy, color);
    canvas.Cubic(cx - 6.5f, cy, cx - 3, cy + 6, cx + 3, cy + 6, cx + 6.5f, cy, color);
    if (hidden) canvas.Line(cx - 6, cy - 6, cx + 6, cy + 6, color, 1.3f);
    else canvas.Ring(cx, cy, 2, color, 1.3f);
}

void PopupScene::DrawDiagnosticReportFooter(ICanvas& canvas, float top, std::string_view status, std::string_view second,
                                            std::span<const Link> links) {
    canvas.Line(1, top + 0.5f, 343, top + 0.5f, palette_.Border, 1);
    // The first line holds the report links, with a 12 DIP gap, and the status text, which ends 8
    // DIP short of them (left − 25 from x 17).
    const float left1 = DrawLinksRight(canvas, 327, top + 10, 20, 12, ReportLinks);
    const int code = inputs_.DiagnosticsStatus;
    const bool low = code == 3 || code == 4 || code == 6;
    canvas.Text(status, 17, top + 10, std::max(40.0f, left1 - 25), 20, 11.5f, low ? palette_.Low : palette_.Muted, Normal,
                false, Leading, true);
    // The second line, 28 DIP lower, holds the page's own links and the second text, with the same
    // 12 DIP gap as the plain footer.
    const float left2 = DrawLinksRight(canvas, 327, top + 38, 20, 14, links);
    canvas.Text(second, 17, top + 38, std::max(40.0f, left2 - 29), 20, 12, palette_.Muted, Normal, false, Leading, true);
}

float PopupScene::DrawLinksRight(ICanvas& canvas, float right, float top, float height, float gap,
                                 std::span<const Link> links) {
    std::vector<float> widths;
    float total = 0;
    for (const Link& link : links) {
        // Each width is rounded up and widened by 2 DIP so the hit box fully covers the label.
        widths.push_back(std::ceil(canvas.Measure(link.Label, LinkSize, Normal, false)) + 2);
        total += widths.back();
    }
    if (!links.empty()) total += gap * static_cast<float>(links.size() - 1);
    // Example: widths 50 and 62 with gap 14 total 126, so from right 327 the first link starts at
    // 201 and the second at 265. An empty span draws nothing and returns right.
    const float left = right - total;
    float x = left;
    for (std::size_t i = 0; i < links.size(); ++i) {
        DrawLink(canvas, MakeBox(links[i].Action, std::nullopt, x, top, widths[i], height), links[i].Label);
        x += widths[i] + gap;
    }
    return left;
}

void PopupScene::DrawLink(ICanvas& canvas, const HitBox& box, std::string_view label) {
    // The box is registered while drawing, so it counts for HasBox and focus checks in the same
    // frame.
    AddBox(box);
    // Links get a background only when focused or pressed. Hover shows an underline instead, 2.5
    // DIP above the box bottom.
    if (box.Target == focused_ || box.Target == pressed_) ButtonBackground(canvas, box, 5);
    const PanelRect& r = box.Rect;
    canvas.Text(label, r.X, r.Y, r.Width, r.Height, LinkSize, palette_.Accent, Normal, false, Leading, false);
    if (box.Target == hovered_) canvas.Line(r.X, r.Y + r.Height - 2.5f, r.X + r.Width, r.Y + r.Height - 2.5f, palette_.Accent, 1);
}

}  // namespace Tovra::Tray
