/*
 * Builds PopupScene instances over a ModelHarness model and a recording composition. It checks
 * what each page draws, where its buttons hit, how hover, press, Tab focus and scrolling redraw
 * layers, and which visuals are made, animated and released. The fixture records the first
 * visual's index before each scene is built, so Visual(i) addresses that scene's own layers: page,
 * refresh button, rows, then pulses. Rendering is driven by Inputs, which tests change between
 * Render calls. The file ends with PopupTarget comparison and the PointerButtonState press and
 * release rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/PopupScene.h"
#include "tray/text/Presentation.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Collects every text string in draw order, for exact list comparisons.
std::vector<std::string> Texts(const RecordingCanvas& canvas) {
    std::vector<std::string> texts;
    for (const auto& c : canvas.CommandsOf(CanvasOp::Text)) texts.push_back(c.Text);
    return texts;
}

// Returns the first Text command with exactly this string, or null.
const CanvasCommand* FindText(const RecordingCanvas& canvas, const std::string& text) {
    for (const auto& c : canvas.Commands()) {
        if (c.Op == CanvasOp::Text && c.Text == text) return &c;
    }
    return nullptr;
}

// True when any fill has exactly these arguments and this ink; floats are compared exactly, so the
// expected values must come out exact.
bool HasFill(const RecordingCanvas& canvas, std::vector<float> args, Color ink) {
    const auto fills = canvas.CommandsOf(CanvasOp::Fill);
    return std::any_of(fills.begin(), fills.end(), [&](const CanvasCommand& c) { return c.Args == args && c.Ink == ink; });
}

class PanelScene : public testing::Test {
protected:
    PanelScene() : composition(std::make_unique<RecordingCompositionDevice>(record), 1.0f, nullptr) {}

    // The scene as the panel builds it: main page size from the model's count.
    std::unique_ptr<PopupScene> Make(int page = 0, std::optional<std::string> key = std::nullopt, int available = 555,
                                     bool animations = false) {
        // The count is the hero plus its rows, or 0 with no hero, matching how the panel sizes the
        // main page; other pages pass 0.
        const MainPanelPlan plan = h->model.BuildMainPanel();
        const int count = plan.Hero ? plan.RowCount(offlineExpanded) + 1 : 0;
        PopupScene::Options options{ .Composition = &composition,
                                     .Palette = palette,
                                     .Animations = animations,
                                     .Model = &h->model,
                                     .Page = page,
                                     .ReminderKey = std::move(key),
                                     .Size = PanelLayout::Size(page, page == 0 ? count : 0, available, false),
                                     .Scroll = 0,
                                     .Available = available,
                                     .Footer = false,
                                     .Logo = logo };
        // Taken before the scene is constructed, so that Visual(0) is the scene's first layer.
        firstVisual = record->Visuals.size();
        auto scene = std::make_unique<PopupScene>(options);
        // Renders once, so the page and rows are drawn before the test looks at them.
        scene->Render(Inputs());
        return scene;
    }
    PopupScene::Inputs Inputs() const {
        PopupScene::Inputs inputs{};
        // One minute after the harness's start time.
        inputs.Now = At(1min);
        inputs.OfflineExpanded = offlineExpanded;
        inputs.PreviewPending = previewPending;
        inputs.Update = update;
        return inputs;
    }
    // The scene's own layers in the order it made them: page, refresh button, rows, pulses.
    const RecordedVisual& Visual(std::size_t index) const { return *record->Visuals.at(firstVisual + index); }
    const RecordingCanvas& Page() const { return Visual(0).Canvas; }
    // Row layers follow the page and the refresh button, hence the offset of 2.
    const RecordingCanvas& Row(std::size_t i) const { return Visual(2 + i).Canvas; }

    // Online mice get levels 20, 22, 24 and so on, so Mouse 0 is the lowest. Offline ones read 70
    // an hour before start and then report an offline link at start.
    void Devices(int online, int offline = 0) {
        std::vector<BatteryReading> readings;
        for (int i = 0; i < online; ++i) {
            readings.push_back(Level(Device("mouse:" + std::to_string(i), "Mouse " + std::to_string(i)), 20 + i * 2, Start()));
        }
        std::vector<BatteryReading> gone;
        for (int i = 0; i < offline; ++i) {
            const auto device = Device("gone:" + std::to_string(i), "Gone " + std::to_string(i));
            readings.push_back(Level(device, 70, At(-1h)));
            gone.push_back(Link(device, LinkState::Offline, Start()));
        }
        h->Targeted(readings, Start());
        if (!gone.empty()) h->Targeted(gone, Start());
    }

    // Optional so that each table case can emplace a fresh model.
    std::optional<ModelHarness> h{ std::in_place };
    std::shared_ptr<CompositionRecord> record = std::make_shared<CompositionRecord>();
    Composition composition;
    Palette palette = Palette::Create(false);
    // A zero-filled logo of the expected length.
    std::vector<std::uint8_t> logo = std::vector<std::uint8_t>(Glyphs::LogoBytes, 0);
    std::size_t firstVisual = 0;
    bool offlineExpanded = false;
    bool previewPending = false;
    PanelUpdateView update{};
};

TEST_F(PanelScene, NoDeviceShowsTheHintAndTheFooter) {
    auto scene = Make();
    // With no device, the main page is the bare 157-DIP panel with no rows.
    EXPECT_EQ(scene->Size().Height, 157);
    EXPECT_EQ(scene->Size().VisibleRows, 0);
    EXPECT_TRUE(FindText(Page(), "未找到支持的设备"));
    EXPECT_TRUE(FindText(Page(), "管理设备"));
    EXPECT_TRUE(FindText(Page(), "等待更新"));  // no update yet
    // Manage's box covers 268..332 by 120..157, so (270, 125) hits it while (270, 10) in the
    // header hits nothing.
    EXPECT_EQ(scene->Hit(270, 125), (PopupTarget{ PopupAction::Manage, 0, std::nullopt }));
    EXPECT_EQ(scene->TargetRect({ PopupAction::Manage }), (PanelRect{ 268, 120, 64, 37 }));
    EXPECT_EQ(scene->Hit(270, 10), PopupTarget{});
    EXPECT_EQ(scene->Hit(261, 13).Action, PopupAction::Refresh);
    EXPECT_EQ(scene->Hit(331.9f, 43.9f).Action, PopupAction::Settings);
    EXPECT_EQ(scene->Hit(332, 20).Action, PopupAction::None);  // right edges are outside
    EXPECT_EQ(Page().ClipDepth(), 0);
}

struct ListCase {
    const char* Name;
    int Online, Offline;
    bool Expanded;
    // Rows counts the entries under the hero. Visible is how many 48-DIP rows fit in 555 DIP after
    // the 247 base, at most 6. MaxOffset is Rows − Visible.
    int Rows;        // below the hero
    int Visible;     // with 555 DIP available
    int MaxOffset;
};

TEST_F(PanelScene, DeviceListsFillTheRowsUnderTheHero) {
    // Eight devices give the hero plus 7 rows, 6 shown, and 1 scroll step. Two offline devices
    // fold into one toggle row unless expanded, which lists both after it. With only offline
    // devices, one becomes the hero and the rest form one group row.
    const ListCase cases[] = {
        { "one", 1, 0, false, 0, 0, 0 },
        { "eight", 8, 0, false, 7, 6, 1 },
        { "thirty-two", 32, 0, false, 31, 6, 25 },
        { "three and two offline", 3, 2, false, 3, 3, 0 },
        { "three and two offline, open", 3, 2, true, 5, 5, 0 },
        { "only offline", 0, 3, false, 1, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        h.emplace();
        offlineExpanded = c.Expanded;
        Devices(c.Online, c.Offline);
        auto scene = Make();
        ASSERT_EQ(static_cast<int>(scene->Rows().size()), c.Rows);
        EXPECT_EQ(scene->Size().VisibleRows, c.Visible);
        EXPECT_EQ(scene->Size().Height, 247 + 48 * c.Visible);
        EXPECT_EQ(scene->MaxOffset(), c.MaxOffset);
        // The hero is the lowest online device (or the newest offline one, disconnected).
        EXPECT_TRUE(FindText(Page(), c.Online > 0 ? "Mouse 0" : "Gone 0"));
        EXPECT_EQ(FindText(Page(), "已断开") != nullptr, c.Online == 0);
        // Each visible row layer shows its entry; the scroll bar only when rows are hidden.
        for (int i = 0; i < c.Visible; ++i) {
            const auto& entry = scene->Rows()[static_cast<std::size_t>(i)];
            // Device rows show the model's name; the group row shows its count in parentheses.
            const std::string name = entry.Device ? h->model.Name(entry.Device->Device)
                                                  : "离线设备（" + std::to_string(entry.OfflineCount) + "）";
            EXPECT_TRUE(FindText(Row(static_cast<std::size_t>(i)), name)) << name;
        }
        const auto fills = Page().CommandsOf(CanvasOp::Fill);
        // The scroll bar is the only page fill at x 339.
        const bool scrollBar = std::any_of(fills.begin(), fills.end(), [](const CanvasCommand& f) { return f.Args[0] == 339; });
        EXPECT_EQ(scrollBar, c.MaxOffset > 0);
    }
}

TEST_F(PanelScene, OfflineGroupReadsItsCountAndUnfolds) {
    Devices(3, 2);
    auto collapsed = Make();
    ASSERT_EQ(collapsed->Rows().size(), 3u);
    // Collapsed, the third row is the offline toggle and carries the count 2.
    EXPECT_TRUE(collapsed->Rows()[2].IsOfflineToggle());
    EXPECT_EQ(collapsed->Rows()[2].OfflineCount, 2);
    EXPECT_TRUE(FindText(Row(2), "离线设备（2）"));
    // Rows start at y 202 and are 48 apart, so y 308 is inside row 2.
    EXPECT_EQ(collapsed->Hit(100, 202 + 2 * 48 + 10).Action, PopupAction::ToggleOffline);
    EXPECT_EQ(collapsed->Hit(100, 202 + 10), PopupTarget{});  // device rows have no box on this page
    // The chevron points right while folded.
    const auto lines = Row(2).CommandsOf(CanvasOp::Line);
    ASSERT_EQ(lines.size(), 3u);  // the divider and the chevron's two strokes
    // In row coordinates the chevron's first stroke ends at (318, 24), 2 DIPs right of its centre
    // (316, 24).
    EXPECT_NEAR(lines[1].Args[2], 318, 1e-4);
    EXPECT_NEAR(lines[1].Args[3], 24, 1e-4);
    collapsed.reset();

    offlineExpanded = true;
    auto open = Make();
    ASSERT_EQ(open->Rows().size(), 5u);
    EXPECT_TRUE(open->Rows()[2].OfflineExpanded);
    EXPECT_EQ(open->Rows()[3].Device->Device.Id, "gone:0");
    EXPECT_EQ(open->Rows()[4].Device->Device.Id, "gone:1");
    const auto turned = Row(2).CommandsOf(CanvasOp::Line);
    // Expanded, the tip moves to 2 DIPs below the centre.
    EXPECT_NEAR(turned[1].Args[2], 316, 1e-4);  // pointing down
    EXPECT_NEAR(turned[1].Args[3], 26, 1e-4);
}

TEST_F(PanelScene, LongNamesAreTrimmedInTheirBoxes) {
    // A 300-character run of wide glyphs overflows any box and forces trimming.
    const std::string name(300, 'W');
    h->Targeted({ Level(Device("mouse:long", name), 50, Start()), Level(Device("mouse:row", name + "x"), 60, Start()) },
               Start());
    auto scene = Make();
    const auto* hero = FindText(Page(), name);
    ASSERT_TRUE(hero);
    EXPECT_TRUE(hero->Trim);
    // The hero name box is 210 wide, and a row's name box is 153.
    EXPECT_EQ(hero->Args[2], 210);
    // The chip stops at the name box's end.
    EXPECT_TRUE(HasFill(Page(), { 285, 77, 34, 16, 4 }, palette.Chip));
    const auto* row = FindText(Row(0), name + "x");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->Trim);
    EXPECT_EQ(row->Args[2], 153);
}

struct StatusCase {
    const char* Name;
    BatteryReading Reading;
    std::string Number;  // the big number's text
    bool Percent, Approx;
    BatteryTone Tone;
};

TEST_F(PanelScene, EveryStatusDrawsItsNumberCellsAndColours) {
    auto passive = Device("passive:1", "Passive");
    passive.UsesPassiveBatteryReports = true;
    // Each case gives the big number's text, whether % and ≈ appear, and the tone that colours it.
    // A passive device with no level shows two dashes in the idle tone.
    const StatusCase cases[] = {
        { "normal", Level(Device("m:1"), 80, Start()), "80", true, false, BatteryTone::Normal },
        { "warning", Level(Device("m:1"), 25, Start()), "25", true, false, BatteryTone::Warning },
        { "low", Level(Device("m:1"), 10, Start()), "10", true, false, BatteryTone::Low },
        { "charging", Level(Device("m:1"), 45, Start(), ChargingState::Charging), "45", true, false, BatteryTone::Charging },
        { "full", Level(Device("m:1"), 100, Start(), ChargingState::Full), "100", true, false, BatteryTone::Charging },
        { "estimated", Level(Device("m:1"), 60, Start(), ChargingState::NotCharging, true), "60", true, true,
          BatteryTone::Normal },
        { "asleep", Link(Device("m:1"), LinkState::Asleep, Start()), "70", true, false, BatteryTone::Normal },
        { "passive without level", Link(passive, LinkState::Online, Start()), "--", false, false, BatteryTone::Idle },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        h.emplace();
        // An asleep link shows the last level, so an earlier reading of 70 is fed first.
        if (c.Reading.Link == LinkState::Asleep) h->Targeted({ Level(Device("m:1"), 70, At(-1min)) }, At(-1min));
        h->Targeted({ c.Reading }, Start());
        auto scene = Make();
        const auto* number = FindText(Page(), c.Number);
        ASSERT_TRUE(number);
        // The big number is 44 DIPs tall and uses the display face.
        EXPECT_EQ(number->Args[4], 44);
        EXPECT_TRUE(number->Display);
        const Color expected = c.Tone == BatteryTone::Normal ? palette.Ink
                               : c.Tone == BatteryTone::Idle ? palette.Muted
                                                             : palette.Status(c.Tone);
        EXPECT_EQ(number->Ink, expected);
        EXPECT_EQ(FindText(Page(), "%") != nullptr, c.Percent);
        EXPECT_EQ(FindText(Page(), "≈") != nullptr, c.Approx);
        // Ten cells: the filled ones in the tone's colour.
        const auto* device = h->model.Find(c.Reading.Device.Id);
        const int filled = Presentation::FilledCells(*device, 10);
        int toneCells = 0, emptyCells = 0;
        for (const auto& f : Page().CommandsOf(CanvasOp::Fill)) {
            // Hero cells are the fills at y 120 that are 22 tall.
            if (f.Args[1] != 120 || f.Args[3] != 22) continue;
            toneCells += f.Ink == palette.Status(c.Tone);
            emptyCells += f.Ink == palette.Empty;
        }
        EXPECT_EQ(toneCells, filled);
        // A charging device below full has one cell in neither ink: the half-ink charging cell.
        EXPECT_EQ(emptyCells, 10 - filled - (device->IsCharging() && filled < 10 ? 1 : 0));
    }
}

TEST_F(PanelScene, ChargingCellBreathesWithAnimationsOrShowsHalfInk) {
    h->Targeted({ Level(Device("m:1"), 45, Start(), ChargingState::Charging) }, Start());
    auto still = Make(0, std::nullopt, 555, false);
    // Without animations, the cell after the filled ones is a page fill at x 172 + 5 × 15 in the
    // charging ink at alpha 0x8C; cells are 12 wide and 15 apart.
    EXPECT_TRUE(HasFill(Page(), { 172 + 5 * 15, 120, 12, 22, 3 }, Color{ palette.Charging.Rgb, 0x8C }));
    still.reset();

    auto animated = Make(0, std::nullopt, 555, true);
    const auto fills = Page().CommandsOf(CanvasOp::Fill);
    // With animations that cell is left off the page. A separate pulse layer, 13 wide, sits at the
    // same spot and carries an opacity curve.
    EXPECT_FALSE(std::any_of(fills.begin(), fills.end(), [](const CanvasCommand& f) { return f.Args[0] == 172 + 5 * 15 && f.Args[1] == 120; }));
    const RecordedVisual& pulse = *record->Visuals.back();
    EXPECT_EQ(pulse.OffsetX, 172 + 15 * 5);
    EXPECT_EQ(pulse.OffsetY, 120);
    EXPECT_EQ(pulse.Width, 13);
    EXPECT_TRUE(pulse.OpacityCurve.has_value());
    // A render replaces the pulses rather than piling them up.
    const std::size_t visuals = record->Visuals.size();
    animated->Render(Inputs());
    // The old pulse, the last visual before the re-render, is released.
    EXPECT_TRUE(record->Visuals[visuals - 1]->Released);
    animated.reset();

    // Full: every cell lit, nothing to breathe.
    h.emplace();
    h->Targeted({ Level(Device("m:1"), 100, Start(), ChargingState::Charging) }, Start());
    const std::size_t before = record->Visuals.size();
    auto full = Make(0, std::nullopt, 555, true);
    // At 100 % there is no next cell, so no pulse layer is made.
    EXPECT_EQ(record->Visuals.size(), before + 2);  // the page and the refresh button only
}

TEST_F(PanelScene, HoverAndPressRedrawOnlyWhatChanged) {
    Devices(3, 2);
    auto scene = Make();
    // Draw counts per layer let the test check which layers were redrawn.
    const int pageDraws = Visual(0).Draws, refreshDraws = Visual(1).Draws;
    const int row0 = Visual(2).Draws, row2 = Visual(4).Draws;

    scene->Pointer(270, 20, false, false);  // over Refresh
    EXPECT_EQ(scene->Hovered().Action, PopupAction::Refresh);
    // Hovering Refresh redraws the page, which gains the 32-DIP hover square at (260, 12), and the
    // button, whose icon turns to the ink colour.
    EXPECT_EQ(Visual(0).Draws, pageDraws + 1);
    EXPECT_EQ(Visual(1).Draws, refreshDraws + 1);
    EXPECT_EQ(Visual(1).Canvas.CommandsOf(CanvasOp::Line)[0].Ink, palette.Ink);
    EXPECT_TRUE(HasFill(Page(), { 260, 12, 32, 32, 5 }, palette.Hover));
    scene->Pointer(271, 21, false, false);  // same button: nothing redrawn
    EXPECT_EQ(Visual(0).Draws, pageDraws + 1);

    scene->Pointer(100, 210, false, false);  // the first device row
    EXPECT_EQ(scene->HoveredRow(), 0);
    // Row hover redraws only row 0's layer, and the refresh icon goes back to Secondary.
    EXPECT_EQ(Visual(2).Draws, row0 + 1);
    EXPECT_TRUE(HasFill(Row(0), { 0, 0, 336, 48, 6 }, palette.Hover));
    EXPECT_EQ(Visual(1).Canvas.CommandsOf(CanvasOp::Line)[0].Ink, palette.Secondary);

    scene->Pointer(100, 300, true, true);  // press on the offline heading
    EXPECT_EQ(scene->Pressed().Action, PopupAction::ToggleOffline);
    EXPECT_TRUE(HasFill(Row(2), { 0, 0, 336, 48, 6 }, palette.Press));
    // The press moves the highlight: row 2 shows the press fill and row 0 loses its hover.
    EXPECT_FALSE(HasFill(Row(0), { 0, 0, 336, 48, 6 }, palette.Hover));
    EXPECT_GT(Visual(4).Draws, row2);

    scene->Pointer(-1, -1, false, false);  // left the panel
    // Leaving clears both press and hover, and row 2 is redrawn without the press fill.
    EXPECT_EQ(scene->Pressed(), PopupTarget{});
    EXPECT_EQ(scene->HoveredRow(), -1);
    EXPECT_FALSE(HasFill(Row(2), { 0, 0, 336, 48, 6 }, palette.Press));
}

TEST_F(PanelScene, TabWalksTheButtonsAndFocusSurvivesOnlyWithItsButton) {
    Devices(3, 2);
    auto scene = Make();
    std::vector<PopupAction> order;
    // Tab walks Refresh, Settings, the offline toggle and Manage, then wraps around; Tab(true)
    // steps backwards.
    for (int i = 0; i < 5; ++i) {
        scene->Tab(false);
        order.push_back(scene->Focused().Action);
    }
    EXPECT_EQ(order, (std::vector<PopupAction>{ PopupAction::Refresh, PopupAction::Settings, PopupAction::ToggleOffline,
                                                PopupAction::Manage, PopupAction::Refresh }));
    scene->Tab(true);
    EXPECT_EQ(scene->Focused().Action, PopupAction::Manage);

    // Focus on the offline heading with the pointer over it: hover fill and accent outline.
    scene->Tab(true);
    ASSERT_EQ(scene->Focused().Action, PopupAction::ToggleOffline);
    // With the pointer over the focused row, the row draws the hover fill plus a single accent
    // outline stroke.
    scene->Pointer(100, 300, false, false);
    EXPECT_TRUE(HasFill(Row(2), { 0, 0, 336, 48, 6 }, palette.Hover));
    const auto strokes = Row(2).CommandsOf(CanvasOp::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].Ink, palette.Accent);

    // The group goes away: so does the focus.
    h->Targeted({ Level(Device("gone:0", "Gone 0"), 50, At(1min)), Level(Device("gone:1", "Gone 1"), 50, At(1min)) },
               At(1min));
    // New levels bring both gone devices back online, so this render has no offline group and
    // drops the focus that pointed at it.
    scene->Render(Inputs());
    EXPECT_EQ(scene->Focused(), PopupTarget{});

    // A fresh scene: the first Shift+Tab lands on the last button.
    auto other = Make();
    // A fresh scene has no focus, so Shift+Tab goes to the last button.
    other->Tab(true);
    EXPECT_EQ(other->Focused().Action, PopupAction::Manage);
}

TEST_F(PanelScene, PendingPreviewAndReadyUpdateAddTheirButtons) {
    Devices(1);
    previewPending = true;
    // A pending preview adds a diagnostics button to the header, and a ready update adds an
    // install button at the foot.
    update = PanelUpdateView{ .Phase = PanelUpdateView::PhaseKind::Available, .AvailableVersion = "1.4.0", .IsReady = true };
    auto scene = Make();
    const int height = scene->Size().Height;
    const auto* status = FindText(Page(), "查看诊断报告");
    ASSERT_TRUE(status);
    // The diagnostics text is drawn in the accent ink at the header's left, where (100, 20) hits
    // it.
    EXPECT_EQ(status->Ink, palette.Accent);
    EXPECT_EQ(status->Alignment, 1);
    EXPECT_EQ(scene->Hit(100, 20).Action, PopupAction::OpenDiagnostics);
    scene->Tab(false);
    EXPECT_EQ(scene->Focused().Action, PopupAction::OpenDiagnostics);

    EXPECT_TRUE(FindText(Page(), "新版 v1.4.0 已就绪 · 点此重启升级"));
    // The install button starts at x 6, is 254 wide, and takes the bottom 37 DIPs of the panel.
    EXPECT_EQ(scene->TargetRect({ PopupAction::InstallUpdate }),
              (PanelRect{ 6, static_cast<float>(height) - 37, 254, 37 }));
    EXPECT_EQ(scene->Hit(10, static_cast<float>(height) - 5).Action, PopupAction::InstallUpdate);
    std::vector<PopupAction> order;
    // Buttons() lists boxes in tab order: diagnostics first, and install before Manage.
    for (const auto& box : scene->Buttons()) order.push_back(box.Action());
    EXPECT_EQ(order, (std::vector<PopupAction>{ PopupAction::OpenDiagnostics, PopupAction::Refresh, PopupAction::Settings,
                                                PopupAction::InstallUpdate, PopupAction::Manage }));
}

// Builds a label from the status number, so the test can tell which status was rendered.
class Labels final : public IDiagnosticLabels {
public:
    std::string Label(int status) const override { return "导出状态 " + std::to_string(status); }
};

TEST_F(PanelScene, StatusLinePrefersTheExportLabelThenTheErrorThenTheUpdateAge) {
    Devices(1);
    Labels labels;
    const MainPanelPlan plan = h->model.BuildMainPanel();
    PopupScene scene({ .Composition = &composition, .Palette = palette, .Model = &h->model,
                       .Size = PanelLayout::Size(0, plan.RowCount(false) + 1, 555, false), .Available = 555,
                       .Labels = &labels });
    // Built directly rather than through Make; here the scene's page is recorded at index 1.
    firstVisual = 1;
    auto inputs = Inputs();
    inputs.SettingsError = "设置保存失败";
    // Status 3 shows the export label over the settings error, while status 2 shows the error.
    const std::pair<int, std::string> cases[] = { { 3, "导出状态 3" }, { 2, "设置保存失败" } };
    for (const auto& [status, text] : cases) {
        inputs.DiagnosticsStatus = status;
        scene.Render(inputs);
        EXPECT_TRUE(FindText(Page(), text)) << status;
    }
    inputs.SettingsError.reset();
    // Without an error, refreshing shows the querying text; once it is done, a time 30 s after
    // start shows the just-updated text.
    inputs.Refreshing = true;
    scene.Render(inputs);
    EXPECT_TRUE(FindText(Page(), "查询中…"));
    inputs.Refreshing = false;
    inputs.Now = At(30s);
    scene.Render(inputs);
    EXPECT_TRUE(FindText(Page(), "刚刚更新"));
}

TEST_F(PanelScene, ScrollingMovesTheRowsAndTheThumb) {
    Devices(6);  // five rows under the hero
    // 247 + 96 DIP leaves room for 2 rows, so 5 rows give a maximum offset of 3.
    auto scene = Make(0, std::nullopt, 247 + 2 * 48);
    ASSERT_EQ(scene->Size().VisibleRows, 2);
    ASSERT_EQ(scene->MaxOffset(), 3);
    auto thumbY = [&] {
        for (const auto& f : Page().CommandsOf(CanvasOp::Fill)) {
            if (f.Args[0] == 339) return f.Args[1];
        }
        return -1.0f;
    };
    // The track is the visible rows' height less 8, and the thumb takes visible / total of it: 2 ×
    // 88 / 5 = 35.2. The thumb starts at y 206 and each step moves it (88 − 35.2) / 3 = 17.6.
    const float track = 2 * 48 - 8, thumb = 2 * track / 5;
    EXPECT_FLOAT_EQ(thumbY(), 206);
    // Scroll reports whether the offset changed, so scrolling up at the top returns false.
    EXPECT_FALSE(scene->Scroll(-1));
    EXPECT_TRUE(scene->Scroll(1));
    EXPECT_EQ(scene->ScrollOffset(), 1);
    scene->Render(Inputs());
    EXPECT_FLOAT_EQ(thumbY(), 206 + (track - thumb) / 3);
    // After one step, the first row layer shows the second device under the hero.
    EXPECT_TRUE(FindText(Row(0), "Mouse 2"));
    // Large steps clamp to MaxOffset.
    EXPECT_TRUE(scene->Scroll(100));
    EXPECT_EQ(scene->ScrollOffset(), 3);
    EXPECT_FALSE(scene->Scroll(1));
}

TEST_F(PanelScene, RefreshSpinsOneTurnAndOpeningStaggersTheRows) {
    Devices(3);
    auto scene = Make(0, std::nullopt, 555, true);
    // Spin turns the refresh icon once around its centre at 16, half of its 32-DIP box.
    scene->Spin();
    EXPECT_EQ(Visual(1).Rotations, 1);
    EXPECT_EQ(Visual(1).RotationCenter, 16.0f);
    // Open animates the root's vertical offset and fades the rows in, a lower row ending later.
    scene->Open();
    ASSERT_TRUE(record->Root->OffsetYCurve.has_value());
    ASSERT_TRUE(Visual(3).OpacityCurve.has_value());
    EXPECT_GT(*Visual(3).OpacityCurve->EndTime, *Visual(2).OpacityCurve->EndTime);
    const int commits = record->Commits;
    // Close commits the composition exactly once.
    scene->Close();
    EXPECT_EQ(record->Commits, commits + 1);
}

struct NoticeCase {
    const char* Name;
    std::string Key;
    BatteryReading Reading;
    // Picks the palette colour that tints the notice's tile.
    Color (*Kind)(const Palette&);
};

TEST_F(PanelScene, ReminderNoticesShowTheDeviceInTheirKindsColour) {
    // Full-charge reminders are switched on so that the full case has a notice to show.
    TraySettings settings{};
    settings.FullChargeReminder = true;
    // The key's prefix picks the reminder kind: none for low battery, and full| or predict| for
    // the others.
    const NoticeCase cases[] = {
        { "low battery", "mouse:A", Level(Device("mouse:A", "Viper"), 8, Start()), [](const Palette& p) { return p.Low; } },
        { "full charge", "full|mouse:A", Level(Device("mouse:A", "Viper"), 100, Start(), ChargingState::Full),
          [](const Palette& p) { return p.Charging; } },
        { "predicted", "predict|mouse:A", Level(Device("mouse:A", "Viper"), 70, Start()),
          [](const Palette& p) { return p.Warning; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        h.emplace(settings);
        h->Targeted({ c.Reading }, Start());
        auto scene = Make(3, c.Key);
        EXPECT_TRUE(scene->IsNotice());
        // Notices are 144 tall whatever the device.
        EXPECT_EQ(scene->Size().Height, 144);
        const auto texts = Texts(Page());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "1 小时后提醒"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "知道了"), texts.end());
        // The headline comes from Presentation, using the kind parsed from the key.
        const auto* title = FindText(Page(), Presentation::ReminderParts(ReminderKeys::Parse(c.Key).second,
                                                                         *h->model.Find("mouse:A"), {}).Headline);
        ASSERT_TRUE(title);
        // The title starts at x 62, right of the 36-DIP tile at 14 plus a 12 gap.
        EXPECT_EQ(title->Args[0], 62);
        // The tile is filled with the kind's colour at alpha 0x24.
        EXPECT_TRUE(HasFill(Page(), { 14, 46, 36, 36, Glyphs::TileRadius(36) },
                            Color{ c.Kind(palette).Rgb, 0x24 }));
        // In the bottom row Later is on the left and Dismiss on the right; the body at y 50 is not
        // a button.
        EXPECT_EQ(scene->Hit(20, 100).Action, PopupAction::Later);
        EXPECT_EQ(scene->Hit(200, 100).Action, PopupAction::Dismiss);
        EXPECT_EQ(scene->Hit(200, 50), PopupTarget{});
    }
}

TEST_F(PanelScene, NoticeOfAGoneDeviceDrawsOnlyTheTitleAndStillAnswers) {
    auto scene = Make(3, "mouse:gone");
    // A key for a device the model lacks draws only the title and the logo, yet Dismiss still
    // hit-tests.
    EXPECT_EQ(Texts(Page()), std::vector<std::string>{ "Tovra" });
    EXPECT_EQ(Page().CommandsOf(CanvasOp::Bitmap).size(), 1u);
    EXPECT_EQ(scene->Hit(200, 100).Action, PopupAction::Dismiss);
}

TEST_F(PanelScene, WelcomeGuideOffersTheTaskbarSettings) {
    auto scene = Make(4);
    EXPECT_EQ(Texts(Page()), (std::vector<std::string>{ "Tovra", "Tovra在这里。", "把图标拖到时钟旁，就能一直看到电量",
                                                         "打开任务栏设置", "知道了" }));
    EXPECT_EQ(scene->Hit(20, 100).Action, PopupAction::TaskbarSettings);
    scene->Pointer(200, 100, true, true);
    // Pressing Dismiss leaves both a press fill and an accent fill at (176, 97), 154 × 32, with
    // the label in ButtonText.
    EXPECT_TRUE(HasFill(Page(), { 176, 97, 154, 32, 5 }, palette.Press));
    EXPECT_TRUE(HasFill(Page(), { 176, 97, 154, 32, 5 }, palette.Accent));
    EXPECT_EQ(FindText(Page(), "知道了")->Ink, palette.ButtonText);
    // From no focus, two Tabs pass the taskbar-settings button and land on Dismiss.
    scene->Tab(false);
    scene->Tab(false);
    EXPECT_EQ(scene->Focused().Action, PopupAction::Dismiss);
}

TEST_F(PanelScene, DisposeReleasesEveryLayer) {
    Devices(4);
    auto scene = Make(0, std::nullopt, 555, true);
    const std::size_t made = record->Visuals.size() - firstVisual;
    // Four devices without charging give no pulses, so the layers are the page, the refresh button
    // and one per visible row.
    EXPECT_EQ(made, 2u + static_cast<std::size_t>(scene->Size().VisibleRows));
    scene.reset();
    // Destroying the scene releases each of its layers and detaches them from the root.
    for (std::size_t i = 0; i < made; ++i) EXPECT_TRUE(Visual(i).Released) << i;
    EXPECT_TRUE(record->Root->Children.empty());
}

TEST_F(PanelScene, UpdatesPageBreathesItsCheckingBarWhileItChecks) {
    auto scene = Make(5, std::nullopt, 555, true);
    ASSERT_EQ(record->Visuals.size(), firstVisual + 3);  // the page, its bar and the switch thumb
    const RecordedVisual& bar = Visual(1);
    // The bar is a 120 × 4 accent pill at (112, 174) that breathes through an opacity curve.
    EXPECT_EQ(bar.OffsetX, 112);
    EXPECT_EQ(bar.OffsetY, 174);
    EXPECT_TRUE(HasFill(bar.Canvas, { 0, 0, 120, 4, 2 }, palette.Accent));
    ASSERT_TRUE(bar.OpacityCurve.has_value());
    auto inputs = Inputs();
    inputs.Update.Phase = PanelUpdateView::PhaseKind::Checking;
    scene->Render(inputs);
    EXPECT_EQ(record->Visuals.size(), firstVisual + 3);  // kept, still breathing
    EXPECT_FALSE(bar.Released);
    inputs.Update.Phase = PanelUpdateView::PhaseKind::UpToDate;
    scene->Render(inputs);
    // Once the phase is up to date, the bar is released.
    EXPECT_TRUE(bar.Released);
}

TEST_F(PanelScene, ReleaseNotesScrollByLinesAndStartOverForAnotherRelease) {
    // Ten one-line paragraphs of 18 + 5 DIP under a 28-DIP viewport (a 310-DIP page, not installed).
    auto notes = std::make_shared<std::vector<UpdateNoteBlock>>();
    // Each paragraph is 23 DIP, so ten make 230 and the maximum offset is 230 − 28 = 202.
    for (int i = 0; i < 10; ++i) notes->push_back({ UpdateNoteKind::Paragraph, "修复 " + std::to_string(i) });
    update = PanelUpdateView{ .Phase = PanelUpdateView::PhaseKind::Available, .AvailableVersion = "1.4.0",
                              .Notes = notes };
    auto scene = Make(5);
    EXPECT_EQ(scene->NotesMaximum(), 230 - 28);
    EXPECT_FALSE(scene->Scroll(-1));  // already at the top
    // Each scroll step moves the notes by 28 DIP: two give 56, and ten clamp to 202.
    EXPECT_TRUE(scene->Scroll(2));
    EXPECT_EQ(scene->NotesOffset(), 56);
    EXPECT_TRUE(scene->Scroll(10));
    EXPECT_EQ(scene->NotesOffset(), 202);
    EXPECT_FALSE(scene->Scroll(1));
    scene->Render(Inputs());  // the same release keeps its place
    EXPECT_EQ(scene->NotesOffset(), 202);
    update.AvailableVersion = "1.5.0";
    // A different version resets the notes offset to 0.
    scene->Render(Inputs());
    EXPECT_EQ(scene->NotesOffset(), 0);
}

TEST(PopupTargets, CompareOrdinallyAndPrintTheirFields) {
    // Ids compare by exact characters, so case matters. An empty id differs from no id, and Value
    // is compared too.
    EXPECT_EQ((PopupTarget{ PopupAction::Rename, 0, "mouse:A" }), (PopupTarget{ PopupAction::Rename, 0, "mouse:A" }));
    EXPECT_NE((PopupTarget{ PopupAction::Rename, 0, "mouse:A" }), (PopupTarget{ PopupAction::Rename, 0, "MOUSE:A" }));
    EXPECT_NE((PopupTarget{ PopupAction::Rename, 0, "" }), (PopupTarget{ PopupAction::Rename, 0, std::nullopt }));
    EXPECT_NE((PopupTarget{ PopupAction::ExpandSetting, 1 }), (PopupTarget{ PopupAction::ExpandSetting, 2 }));
    // ToString prints each field by name in declaration order.
    EXPECT_EQ(ToString(PopupTarget{ PopupAction::DeviceThreshold, 15, "m:1" }),
              "PopupTarget { Action = DeviceThreshold, Value = 15, DeviceId = m:1 }");
    EXPECT_TRUE(PopupTarget{}.IsEmpty());
}

TEST(PointerButtons, OnlyAPressAndReleaseOnTheSameTargetCount) {
    int released = 0;
    const auto release = [&] { ++released; };
    PointerButtonState<PopupTarget> state;
    PopupTarget result{ PopupAction::Close };
    // Release with nothing pressed still resets result to empty and calls nothing.
    EXPECT_FALSE(state.Release({ PopupAction::Refresh }, release, result));  // nothing was pressed
    EXPECT_EQ(result, PopupTarget{});
    EXPECT_EQ(released, 0);

    // A press on an empty target never turns into a click.
    state.Press({}, false);  // empty space
    EXPECT_FALSE(state.Release({ PopupAction::Refresh }, release, result));

    state.Press({ PopupAction::Refresh }, true);
    // A release on the pressed target returns true, copies the target into result, calls release
    // once and clears the press.
    EXPECT_TRUE(state.Release({ PopupAction::Refresh }, release, result));
    EXPECT_EQ(result.Action, PopupAction::Refresh);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(state.IsPressed());

    state.Press({ PopupAction::Settings }, true);
    // Cancel returns true when a press was held but calls nothing without a callback; a second
    // Cancel then finds nothing to cancel.
    EXPECT_TRUE(state.Cancel());  // without an action the capture is only forgotten
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(state.Cancel(release));
    state.Press({ PopupAction::Settings }, true);
    // Given a callback, Cancel calls it once.
    EXPECT_TRUE(state.Cancel(release));
    EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace Tovra::Tray
