/*
 * Renders the popup's settings page (page 1) and device page (page 2) into a recording
 * composition, then checks the recorded canvas commands and hit boxes. The SubPageScene fixture
 * builds a PopupScene from the harness model, a light palette and fixed inputs, renders it, and
 * notes which recorded visual is the new page so that Page() reads only that render's canvas. Make
 * reads `h` and `inputs` when it builds the scene, so tests change them before calling it. List
 * tests toggle a row and call Redraw before they inspect the page. DevicePage adds a desk with two
 * live devices and one offline device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/PopupPanelRules.h"
#include "tray/panel/PopupScene.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/text/Presentation.h"
#include "tray/update/ReleaseVersion.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Returns the first recorded text command whose string matches exactly, whatever its position or
// style, or nullptr if there is none; callers use the result as a boolean or assert on it before
// dereferencing.
const CanvasCommand* FindSubPageText(const RecordingCanvas& canvas, const std::string& text) {
    for (const auto& c : canvas.Commands()) {
        if (c.Op == CanvasOp::Text && c.Text == text) return &c;
    }
    return nullptr;
}

// An option's label: drawn at the list's left edge, not as a row's value.
const CanvasCommand* FindOption(const RecordingCanvas& canvas, const std::string& text) {
    for (const auto& c : canvas.Commands()) {
        // Args[0] is the text's x position, and only texts starting at 54 or 62 count, so a row
        // value drawn elsewhere with the same string is not mistaken for an option.
        if (c.Op == CanvasOp::Text && c.Text == text && (c.Args[0] == 54 || c.Args[0] == 62)) return &c;
    }
    return nullptr;
}

// True when any of the scene's hit boxes carries exactly this target, compared as a whole,
// including its index and id.
bool HasBox(const PopupScene& scene, const PopupTarget& target) {
    const auto& boxes = scene.Buttons();
    return std::any_of(boxes.begin(), boxes.end(), [&](const PopupScene::HitBox& b) { return b.Target == target; });
}

// Builds a target for one device id with index 0, the form the device page's boxes are compared
// against.
PopupTarget For(PopupAction action, const std::string& id) { return PopupTarget{ action, 0, id }; }

// Label source for the footer: only statuses 3 and 5 produce text, and every other status gives an
// empty string, so the footer tests can tell the failure state from the report state.
class SubPageLabels final : public IDiagnosticLabels {
public:
    std::string Label(int status) const override {
        switch (status) {
        case 3:
            return "诊断导出失败";
        case 5:
            return "已复制报告";
        default:
            return "";
        }
    }
};

class SubPageScene : public testing::Test {
protected:
    // The composition writes into the shared record, so visuals made by earlier scenes can still
    // be read after `scene` is replaced; scale 1.0 keeps recorded coordinates equal to DIPs.
    SubPageScene() : composition(std::make_unique<RecordingCompositionDevice>(record), 1.0f, nullptr) {}

    std::unique_ptr<PopupScene> Make(int page, bool footer = false) {
        // Size comes from PopupPanelRules with the same 555 of available height the scene is
        // given, and `footer` switches on both the footer and the sizing status 5, so the page is
        // measured as if the report line is shown.
        PopupScene::Options options{ .Composition = &composition,
                                     .Palette = palette,
                                     .Model = &h->model,
                                     .Page = page,
                                     .Size = PopupPanelRules::SizeOf(page, h->model, 555, { .DiagnosticsStatus = footer ? 5 : 0 }),
                                     .Available = 555,
                                     .Footer = footer,
                                     .Labels = &labels };
        // Taken before construction so that Page() skips visuals left by earlier scenes in the
        // same test; the page canvas is taken to be the first visual this scene creates.
        firstVisual = record->Visuals.size();
        auto scene = std::make_unique<PopupScene>(options);
        scene->Render(inputs);
        return scene;
    }
    // at() throws if the scene created no visual, which fails the test instead of reading past the
    // end.
    const RecordingCanvas& Page() const { return record->Visuals.at(firstVisual)->Canvas; }

    // Held in an optional so tests can rebuild the harness with emplace(settings) before Make; it
    // starts out default-constructed.
    std::optional<ModelHarness> h{ std::in_place };
    std::shared_ptr<CompositionRecord> record = std::make_shared<CompositionRecord>();
    Composition composition;
    Palette palette = Palette::Create(false);
    SubPageLabels labels;
    // A fixed Now keeps time-dependent drawing the same on every run.
    PopupScene::Inputs inputs{ .Now = At(1min) };
    std::size_t firstVisual = 0;
};

TEST_F(SubPageScene, SettingsPageDrawsEveryRowWithItsValueAndTarget) {
    auto scene = Make(1);
    // Default-constructed settings give the values each row should show under the fixture's
    // default harness.
    const TraySettings defaults{};
    EXPECT_TRUE(FindSubPageText(Page(), "设置"));
    for (int row = 0; row < SettingsPanel::RowCount; ++row) {
        SCOPED_TRACE(row);
        // Row 5's label is not searched for as text; only its target box is required.
        if (row != 5) {
            EXPECT_TRUE(FindSubPageText(Page(), std::string(SettingsPanel::RowLabel(row))));
        }
        EXPECT_TRUE(HasBox(*scene, SettingsPanel::RowTarget(row)));
    }
    EXPECT_TRUE(FindSubPageText(Page(), "预计可用时间"));
    EXPECT_TRUE(FindSubPageText(Page(), "仅为估算"));
    // Each expected value must be drawn, and drawn with Alignment 1, so a matching string placed
    // as a label does not pass.
    for (const std::string& value : { SettingsPanel::DisplayLocationLabel(defaults.DisplayLocation, ""),
                                     std::string("自定义"), Presentation::TaskbarStyleLabel(defaults.TaskbarStyle),
                                     Presentation::TaskbarColorLabel(defaults.TaskbarColor), std::string("15%"),
                                     Presentation::Interval(defaults.PollSeconds),
                                     Presentation::ThemeModeLabel(defaults.Theme) }) {
        const auto* text = FindSubPageText(Page(), value);
        ASSERT_TRUE(text) << value;
        EXPECT_EQ(text->Alignment, 1) << value;
    }
    // Back first, then the rows in order, then the footer links.
    const auto& boxes = scene->Buttons();
    // A lower bound rather than an exact count: the back button, the rows and two footer links.
    ASSERT_GE(boxes.size(), 13u);
    // The back button is both the first box and exactly the 32 by 32 box at (9, 11).
    EXPECT_EQ(boxes.front(), (PopupScene::HitBox{ PopupTarget{ PopupAction::Back }, PanelRect{ 9, 11, 32, 32 } }));
    EXPECT_EQ(boxes[1].Target, SettingsPanel::RowTarget(0));
    EXPECT_EQ(boxes[boxes.size() - 2].Action(), PopupAction::Diagnostics);
    EXPECT_EQ(boxes.back().Action(), PopupAction::Updates);
    const auto* version = FindSubPageText(Page(), "Tovra " + ReleaseVersion::DisplayLabel());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Ink, palette.Muted);
    // Zero means every clip pushed while drawing the page was popped again.
    EXPECT_EQ(Page().ClipDepth(), 0);
}

// In tray-icon mode rows 2 and 3 lose both their box and their label, while row 4 stays clickable.
TEST_F(SubPageScene, TrayIconsHideTheTaskbarRows) {
    TraySettings settings{};
    settings.DisplayLocation = TrayDisplayLocation::TrayIcons;
    h.emplace(settings);
    auto scene = Make(1);
    EXPECT_FALSE(HasBox(*scene, SettingsPanel::RowTarget(2)));
    EXPECT_FALSE(HasBox(*scene, SettingsPanel::RowTarget(3)));
    EXPECT_FALSE(FindSubPageText(Page(), std::string(SettingsPanel::RowLabel(2))));
    EXPECT_TRUE(HasBox(*scene, SettingsPanel::RowTarget(4)));
}

TEST_F(SubPageScene, EveryListShowsItsChoicesWithTheSelectedOneMarked) {
    TraySettings settings{};
    settings.FullChargeReminder = true;
    h.emplace(settings);
    // Row 5 is left out of this loop; every other row opens a list here.
    for (const int row : { 0, 1, 2, 3, 4, 6, 7 }) {
        SCOPED_TRACE(row);
        auto scene = Make(1);
        // Opening the list goes through ToggleSetting, which must accept it; Redraw then repaints
        // so the open list appears in the recorded page.
        ASSERT_TRUE(scene->ToggleSetting(row, 0));
        scene->Redraw();
        const SettingsPanel& p = scene->SettingsGeometry();
        const auto& choices = p.Choices(row);
        const int first = p.FirstOption(row);
        // Only the visible window of choices is drawn: from FirstOption for VisibleCount entries,
        // cut at the end of the list. For example, first 2 with VisibleCount 3 and 4 choices gives
        // last 4.
        const int last = std::min<int>(first + p.VisibleCount(row), static_cast<int>(choices.size()));
        ASSERT_LT(first, last);
        int selected = 0;
        for (int i = first; i < last; ++i) {
            const SettingChoice& choice = choices[static_cast<std::size_t>(i)];
            // Row 0's options get their text from DisplayLocationOptionLabel, while the other rows
            // use the stored label.
            const std::string label =
                row == 0 ? SettingsPanel::DisplayLocationOptionLabel(choice, "") : choice.Label;
            const auto* text = FindOption(Page(), label);
            ASSERT_TRUE(text) << label;
            EXPECT_TRUE(HasBox(*scene, choice.Target)) << label;
            // The selected option is drawn at weight 600, and exactly one option in the visible
            // window may count as selected.
            if (scene->IsSelected(choice.Target)) {
                ++selected;
                EXPECT_EQ(text->Weight, 600) << label;
            }
        }
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(Page().ClipDepth(), 0);
    }
}

// The panel window sizes itself by the page's height: an open list makes the page taller, the
// wheel scrolls the list, and the drawing surface is ready for the tallest list from the start.
TEST_F(SubPageScene, AnOpenListGrowsThePageAndTakesTheWheel) {
    // Two managed devices make the custom tray list four long: the two modes followed by one entry
    // per device.
    h->Targeted({ Level(Device("mouse:1", "Viper"), 60, Start()), Level(Device("kb:2", "Keyboard"), 40, Start()) },
                Start());
    auto scene = Make(1);
    const SettingsPanel& p = scene->SettingsGeometry();
    // The closed page is 479 tall, but the surface is 204 taller from the start, so opening a list
    // never has to grow the drawing surface.
    EXPECT_EQ(scene->DisplayHeight(), 479.0f);
    EXPECT_EQ(scene->SurfaceHeight(), 479 + 204);
    EXPECT_FALSE(scene->Scroll(1));  // nothing open: the page has nothing to scroll

    // Custom tray mode lists the two modes and then every managed device.
    ASSERT_EQ(p.Choices(1).size(), 4u);
    for (const char* id : { "mouse:1", "kb:2" }) {
        EXPECT_TRUE(std::any_of(p.Choices(1).begin(), p.Choices(1).end(), [&](const SettingChoice& c) {
            return c.Target == PopupTarget{ PopupAction::TrayToggle, 0, id };
        })) << id;
    }

    ASSERT_TRUE(scene->ToggleSetting(6, 0));
    scene->Redraw();
    // With the list open, Capacity is the spare height in whole 34-unit rows: (555 − 479) / 34 =
    // 76 / 34, truncated to 2, so the page grows by 68 to 547.
    EXPECT_EQ(p.Capacity(), 2);  // (555 − 479) / 34
    EXPECT_EQ(scene->DisplayHeight(), 479.0f + 2 * 34);
    const int first = p.FirstOption(6);
    // Scrolls in whichever direction can move from the current start, and the window's first
    // option must then change.
    EXPECT_TRUE(scene->Scroll(first == 0 ? 1 : -1));
    EXPECT_NE(p.FirstOption(6), first);

    // A second toggle on the same row closes the list, and the page returns to its closed height.
    ASSERT_TRUE(scene->ToggleSetting(6, 0));
    EXPECT_EQ(scene->DisplayHeight(), 479.0f);
}

// Opens the theme list on row 7 and tabs forward until its first choice has focus; closing the
// list must then hand focus to row 7 instead of leaving it on an option that is no longer drawn.
TEST_F(SubPageScene, AFocusedOptionFallsBackToItsRowWhenTheListCloses) {
    auto scene = Make(1);
    scene->ToggleSetting(7, 0);
    scene->Redraw();
    const PopupTarget option = SettingsPanel::ThemeChoices().front().Target;
    while (scene->Focused() != option) scene->Tab(false);
    scene->ToggleSetting(7, 0);
    scene->Redraw();
    EXPECT_EQ(scene->Focused(), SettingsPanel::RowTarget(7));
}

// A settings error is drawn in Low ink. Status 3 draws the failure text in Low with no
// OpenDiagnostics box, and status 5 draws the report text together with three diagnostics boxes.
TEST_F(SubPageScene, SettingsFooterShowsErrorsAndTheReport) {
    inputs.SettingsError = "设置保存失败";
    auto scene = Make(1);
    const auto* error = FindSubPageText(Page(), "设置保存失败");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Ink, palette.Low);

    // Cleared so the error line does not take the footer in the scenes that follow.
    inputs.SettingsError.reset();
    inputs.DiagnosticsStatus = 3;
    // Make replaces the scene and moves firstVisual on, so Page() reads the new render.
    scene = Make(1, true);
    const auto* failed = FindSubPageText(Page(), "诊断导出失败");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Ink, palette.Low);
    EXPECT_FALSE(HasBox(*scene, PopupTarget{ PopupAction::OpenDiagnostics }));

    inputs.DiagnosticsStatus = 5;
    scene = Make(1, true);
    EXPECT_TRUE(FindSubPageText(Page(), "已复制报告"));
    EXPECT_TRUE(HasBox(*scene, PopupTarget{ PopupAction::OpenDiagnostics }));
    EXPECT_TRUE(HasBox(*scene, PopupTarget{ PopupAction::CopyAndFeedback }));
    EXPECT_TRUE(HasBox(*scene, PopupTarget{ PopupAction::Diagnostics }));
}

class DevicePage : public SubPageScene {
protected:
    // Rebuilds the harness from the given settings and reads three devices, the old one an hour
    // before Start. It then marks that old device offline; it is read first so the model already
    // knows it when the link state arrives.
    void Desk(TraySettings settings) {
        h.emplace(std::move(settings));
        const auto gone = Device("gone:1", "Old Mouse");
        h->Targeted({ Level(Device("mouse:1", "Viper"), 60, Start()), Level(Device("kb:2", "Keyboard"), 40, Start()),
                      Level(gone, 70, At(-1h)) },
                    Start());
        h->Targeted({ Link(gone, LinkState::Offline, Start()) }, Start());
    }
};

// An alias replaces the device name, and a device's own threshold appears in Accent. The hidden
// keyboard's default threshold is dimmed, and the offline device gets a Remove box but no
// threshold box.
TEST_F(DevicePage, RenamedHiddenAndExcludedDevices) {
    TraySettings settings{};
    settings.DeviceAliases.Set("mouse:1", "我的鼠标");
    settings.HiddenDeviceIds = { "kb:2" };
    settings.TrayExcludedDeviceIds = { "kb:2" };
    settings.DeviceThresholds.Set("mouse:1", 5);
    Desk(settings);
    auto scene = Make(2);
    EXPECT_TRUE(FindSubPageText(Page(), "管理设备"));
    EXPECT_TRUE(FindSubPageText(Page(), "显示蓝牙设备"));
    EXPECT_TRUE(FindSubPageText(Page(), "我的鼠标"));
    const auto* own = FindSubPageText(Page(), "提醒 5%");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Ink, palette.Accent);
    const auto* fallback = FindSubPageText(Page(), "提醒 默认");
    ASSERT_TRUE(fallback);  // the hidden keyboard, dimmed
    // Dimming scales Secondary's alpha by 0.45 and rounds to the nearest integer.
    EXPECT_EQ(fallback->Ink.Alpha, static_cast<int>(std::nearbyint(palette.Secondary.Alpha * 0.45f)));
    EXPECT_TRUE(FindSubPageText(Page(), "移除"));
    // Every device, offline or hidden, keeps its rename, tray and visibility boxes.
    for (const char* id : { "mouse:1", "kb:2", "gone:1" }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(HasBox(*scene, For(PopupAction::Rename, id)));
        EXPECT_TRUE(HasBox(*scene, For(PopupAction::TrayToggle, id)));
        EXPECT_TRUE(HasBox(*scene, For(PopupAction::Visibility, id)));
    }
    EXPECT_TRUE(HasBox(*scene, For(PopupAction::Remove, "gone:1")));
    EXPECT_FALSE(HasBox(*scene, For(PopupAction::DeviceThreshold, "gone:1")));
    EXPECT_TRUE(HasBox(*scene, For(PopupAction::DeviceThreshold, "mouse:1")));
    const auto* name = FindSubPageText(Page(), "Old Mouse");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Args[2], 141);  // the narrow field of a removable device, less its padding
    EXPECT_TRUE(FindSubPageText(Page(), "没看到设备？"));
    EXPECT_EQ(Page().ClipDepth(), 0);
}

// In lowest-battery mode no box toggles tray membership, and the point tested below finds no
// target at all, while visibility stays clickable.
TEST_F(DevicePage, LowestBatteryModeOffersNoTrayBoxToClick) {
    TraySettings settings{};
    settings.TrayMode = TrayDisplayMode::LowestBattery;
    Desk(settings);
    auto scene = Make(2);
    for (const auto& box : scene->Buttons()) EXPECT_NE(box.Action(), PopupAction::TrayToggle);
    EXPECT_EQ(scene->Hit(275, 117 + 25).Action, PopupAction::None);
    EXPECT_TRUE(HasBox(*scene, For(PopupAction::Visibility, "mouse:1")));
}

TEST_F(DevicePage, RenameBoxAndFooterHints) {
    Desk({});
    // The editing id differs from the device id only in letter case, yet Viper's name must
    // disappear, so the match has to ignore case.
    inputs.EditingDeviceId = "MOUSE:1";
    h->model.ApplyReadings({}, Start(), { .UnknownReceivers = 2 });  // what the last full poll counted
    inputs.DiagnosticsStatus = 3;
    auto scene = Make(2);
    EXPECT_FALSE(FindSubPageText(Page(), "Viper"));
    EXPECT_TRUE(FindSubPageText(Page(), "Keyboard"));
    const auto* hint = FindSubPageText(Page(), "有 2 个 USB 设备未识别");
    const auto* failed = FindSubPageText(Page(), "诊断导出失败");
    ASSERT_TRUE(hint && failed);
    // Args[1] is the y position: the unrecognised-device hint must sit above the failure line.
    EXPECT_LT(hint->Args[1], failed->Args[1]);
    EXPECT_EQ(failed->Ink, palette.Low);
}

}  // namespace
}  // namespace Tovra::Tray
