/*
 * Checks the tray context menu: TrayMenuModel's fixed geometry, hit testing and wrapping
 * selection; TrayMenuState's handling of keys, pointer, presses and capture, with the effects it
 * returns; and TrayMenuScene's drawing and DPI scale. Helpers turn an item index into that item's
 * centre point, and a negative index means the point (1, 1) outside every item, so tests can drive
 * the state by index. Draw records into a fresh RecordingCanvas and also checks that every clip
 * was popped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/tray/TrayPrinters.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/panel/TrayMenu.h"

using namespace Tovra::Tray;

namespace {

// One light palette is shared by the scene and all colour expectations.
const Palette Light = Palette::Create(false);

// The centre of an entry, in DIPs.
PointF Centre(int index) {
    // The centre is taken from ItemRect; item 1 at (5, 39, 166, 32) gives (88, 55).
    const PanelRect r = TrayMenuModel::ItemRect(index);
    return { r.X + r.Width / 2, r.Y + r.Height / 2 };
}

TrayMenuEffect Move(TrayMenuState& state, int index) {
    // (1, 1) lies left of and above item 0's corner at (5, 5), so it hits no item.
    const PointF p = index < 0 ? PointF{ 1, 1 } : Centre(index);
    return state.PointerMove(p.X, p.Y);
}

TrayMenuEffect Button(TrayMenuState& state, int index, bool down) {
    const PointF p = index < 0 ? PointF{ 1, 1 } : Centre(index);
    return state.PointerButton(p.X, p.Y, down);
}

std::vector<CanvasCommand> Draw(const TrayMenuState& state, bool backdrop = false) {
    RecordingCanvas canvas;
    TrayMenuScene::Draw(canvas, state, Light, backdrop);
    EXPECT_EQ(canvas.ClipDepth(), 0);
    return canvas.Commands();
}

}  // namespace

// Items are 32 tall and start every 34 units, but Exit starts 9 below Diagnostics' bottom (107 +
// 32 = 139 to 148). The separator sits midway at 143.5, and the height is 148 + 32 + a 5 margin =
// 185.
TEST(TrayMenuModel, EntriesGeometryAndHeight) {
    const std::vector<std::pair<TrayMenuCommand, std::string>> expected{
        { TrayMenuCommand::Refresh, "立即刷新" },   { TrayMenuCommand::Settings, "设置" },
        { TrayMenuCommand::Updates, "检查更新" },   { TrayMenuCommand::Diagnostics, "诊断信息" },
        { TrayMenuCommand::Exit, "退出" } };
    const float tops[] = { 5, 39, 73, 107, 148 };
    for (int i = 0; i < TrayMenuModel::Count; ++i) {
        SCOPED_TRACE(i);
        const auto& item = TrayMenuModel::Items()[static_cast<std::size_t>(i)];
        EXPECT_EQ(item.Command, expected[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(item.Label, expected[static_cast<std::size_t>(i)].second);
        EXPECT_EQ(item.SeparatorBefore, i == 4);
        EXPECT_EQ(TrayMenuModel::ItemRect(i), (PanelRect{ 5, tops[i], 166, 32 }));
        EXPECT_EQ(TrayMenuModel::CommandAt(i), item.Command);
    }
    EXPECT_EQ(TrayMenuModel::ComputeTotalHeight(), 185);
    EXPECT_EQ(TrayMenuModel::SeparatorY(4), std::optional<float>(143.5f));
    EXPECT_EQ(TrayMenuModel::SeparatorY(3), std::nullopt);
    // One below the first index and one past the last give an empty rect, no command and no
    // separator.
    for (int outside : { -1, 5 }) {
        EXPECT_EQ(TrayMenuModel::ItemRect(outside), PanelRect{});
        EXPECT_EQ(TrayMenuModel::CommandAt(outside), TrayMenuCommand::None);
        EXPECT_EQ(TrayMenuModel::SeparatorY(outside), std::nullopt);
    }
}

// Item rects are half-open: item 0 takes x from 5 up to 171 and y from 5 up to 37. The 2-unit gap
// between items, the wider gap before Exit and the bottom edge at 180 all hit nothing.
TEST(TrayMenuModel, HitTakesLeftAndTopEdgesButNotRightAndBottom) {
    struct Case {
        float X, Y;
        int Index;
    };
    const Case cases[] = { { 5, 5, 0 },       { 170.9f, 36.9f, 0 }, { 171, 20, -1 }, { 20, 37, -1 },
                           { 20, 38.9f, -1 }, { 20, 39, 1 },        { 4.9f, 50, -1 }, { 20, 147, -1 },
                           { 20, 148, 4 },    { 20, 179.9f, 4 },    { 20, 180, -1 } };
    for (const auto& c : cases) EXPECT_EQ(TrayMenuModel::Hit(c.X, c.Y), c.Index) << c.X << "," << c.Y;
}

// Selection wraps modulo the five items, and an index outside 0..4, including -1, starts as if
// nothing were selected. For example, 1 with −7 gives −6, which wraps to 4.
TEST(TrayMenuModel, SelectionWrapsBothWays) {
    struct Case {
        int Current, Delta, Next;
    };
    const Case cases[] = { { -1, 1, 0 }, { -1, -1, 4 }, { 4, 1, 0 }, { 0, -1, 4 }, { 2, 1, 3 }, { 9, 1, 0 }, { 9, -1, 4 },
                           { 1, -7, 4 } };
    for (const auto& c : cases) EXPECT_EQ(TrayMenuModel::MoveSelection(c.Current, c.Delta), c.Next);
}

// Enter with neither a selection nor a hover gives no command. Space activates like Enter, shifted
// Tab moves backward, and Home or End report no redraw when the selection is already there.
TEST(TrayMenuState, KeysMoveTheSelectionAndEnterReturnsItsCommand) {
    TrayMenuState state;
    EXPECT_EQ(state.Key(MenuKeys::Enter, false).Command, TrayMenuCommand::None);  // nothing chosen
    EXPECT_TRUE(state.Key(MenuKeys::Down, false).Redraw);
    EXPECT_EQ(state.Selection(), 0);
    // Assigning a default state clears the selection, hover and press.
    state = {};
    state.Key(MenuKeys::Up, false);
    EXPECT_EQ(state.Selection(), 4);
    EXPECT_EQ(state.Key(MenuKeys::Space, false).Command, TrayMenuCommand::Exit);
    state.Key(MenuKeys::Down, false);
    EXPECT_EQ(state.Selection(), 0);
    state.Key(MenuKeys::Tab, true);
    EXPECT_EQ(state.Selection(), 4);
    state.Key(MenuKeys::Tab, false);
    EXPECT_EQ(state.Selection(), 0);
    EXPECT_FALSE(state.Key(MenuKeys::Home, false).Redraw);  // already there
    state.Key(MenuKeys::End, false);
    EXPECT_EQ(state.Selection(), 4);
    EXPECT_FALSE(state.Key(MenuKeys::End, false).Redraw);
    EXPECT_TRUE(state.Key(MenuKeys::Home, false).Redraw);
    EXPECT_EQ(state.Key(MenuKeys::Enter, false).Command, TrayMenuCommand::Refresh);
    // Escape asks only to close, and an unhandled key returns an effect with no flags set.
    EXPECT_EQ(state.Key(MenuKeys::Escape, false), (TrayMenuEffect{ .Close = true }));
    EXPECT_EQ(state.Key('A', false), TrayMenuEffect{});
}

// A pointer move clears the keyboard selection. Only the first move over the menu asks for leave
// tracking, and tracking is asked for again only after a leave has cleared it.
TEST(TrayMenuState, PointerAndKeyboardHighlightsNeverShowTogether) {
    TrayMenuState state;
    state.Key(MenuKeys::Down, false);
    state.Key(MenuKeys::Down, false);
    ASSERT_EQ(state.Selection(), 1);
    const auto first = Move(state, 3);
    EXPECT_TRUE(first.Redraw);
    EXPECT_TRUE(first.TrackLeave);
    EXPECT_EQ(state.Hovered(), 3);
    EXPECT_EQ(state.Selection(), -1);
    EXPECT_FALSE(Move(state, 2).TrackLeave);  // once per hover
    // A keyboard move starts from the hovered item and clears the hover.
    state.Key(MenuKeys::Down, false);
    EXPECT_EQ(state.Selection(), 3);
    EXPECT_EQ(state.Hovered(), -1);
    // Enter without a selection takes the hovered item.
    state = {};
    Move(state, 1);
    EXPECT_EQ(state.Key(MenuKeys::Enter, false).Command, TrayMenuCommand::Settings);
    // Home from a hover selects the first item and clears the hover.
    EXPECT_TRUE(state.Key(MenuKeys::Home, false).Redraw);
    EXPECT_EQ(state.Selection(), 0);
    EXPECT_EQ(state.Hovered(), -1);
    // Leaving clears the hover and asks to be told again next time.
    Move(state, 2);
    // Passing false means the pointer is not captured, so the hover is dropped and leave tracking
    // is reset.
    EXPECT_TRUE(state.PointerLeave(false).Redraw);
    EXPECT_EQ(state.Hovered(), -1);
    EXPECT_FALSE(state.LeaveTracked());
    EXPECT_TRUE(Move(state, 2).TrackLeave);
}

// A press on an item takes capture, and a release on a different item runs nothing but still
// releases capture.
TEST(TrayMenuState, OnlyAPressAndReleaseOnOneItemRunsIt) {
    TrayMenuState state;
    const auto down = Button(state, 1, true);
    EXPECT_TRUE(down.SetCapture);
    EXPECT_EQ(down.Command, TrayMenuCommand::None);
    EXPECT_EQ(state.Pressed(), 1);
    const auto up = Button(state, 4, false);  // dragged from "设置" to "退出"
    EXPECT_EQ(up.Command, TrayMenuCommand::None);
    EXPECT_TRUE(up.ReleaseCapture);
    EXPECT_EQ(state.Pressed(), -1);

    Button(state, 4, true);
    EXPECT_EQ(Button(state, 4, false).Command, TrayMenuCommand::Exit);

    // A press beside the items captures nothing; its release runs nothing.
    const auto outside = Button(state, -1, true);
    EXPECT_FALSE(outside.SetCapture);
    EXPECT_FALSE(outside.ReleaseCapture);
    EXPECT_EQ(Button(state, -1, false).Command, TrayMenuCommand::None);
    // A release without a press runs nothing.
    EXPECT_EQ(Button(state, 2, false).Command, TrayMenuCommand::None);
}

// Losing capture forgets the press, so the later release runs nothing.
TEST(TrayMenuState, LosingCaptureOrClosingForgetsThePress) {
    TrayMenuState state;
    Button(state, 2, true);
    EXPECT_TRUE(state.CaptureChanged().Redraw);
    EXPECT_EQ(state.Pressed(), -1);
    EXPECT_EQ(Button(state, 2, false).Command, TrayMenuCommand::None);

    Button(state, 2, true);
    // Leaving while captured keeps the press: the release still comes to the menu.
    state.PointerLeave(true);
    EXPECT_TRUE(state.PressActive());
    EXPECT_EQ(Button(state, 2, false).Command, TrayMenuCommand::Updates);

    // Leaving without capture drops the press.
    Button(state, 3, true);
    state.PointerLeave(false);
    EXPECT_FALSE(state.PressActive());

    Button(state, 3, true);
    // Starting to close releases any capture and forgets the press.
    const auto closing = state.BeginClose();
    EXPECT_TRUE(closing.ReleaseCapture);
    EXPECT_EQ(state.Pressed(), -1);
    EXPECT_FALSE(state.PressActive());
}

// The frame fills 176 by 185 with radius 8, then strokes a border inset by half its 1-unit width
// with radius 7.5, so the stroke stays inside the fill; only the fill colour depends on the
// backdrop.
TEST(TrayMenuScene, DrawsFrameSeparatorHighlightsIconsAndLabels) {
    for (bool backdrop : { false, true }) {
        const auto commands = Draw(TrayMenuState{}, backdrop);
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0].Args, (std::vector<float>{ 0, 0, 176, 185, 8 }));
        EXPECT_EQ(commands[0].Ink, backdrop ? Light.Flyout : Light.Solid);
        EXPECT_EQ(commands[1].Op, CanvasOp::Stroke);
        EXPECT_EQ(commands[1].Args, (std::vector<float>{ 0.5f, 0.5f, 175, 184, 7.5f, 1 }));
    }
    TrayMenuState state;
    Move(state, 1);
    Button(state, 1, true);
    auto commands = Draw(state);
    std::vector<std::string> labels;
    int separators = 0;
    for (const auto& c : commands) {
        if (c.Op == CanvasOp::Text) {
            labels.push_back(c.Text);
            // Every label shares x 40, Args[2] 123 and Args[4] 13, and uses Ink even on the
            // highlighted, pressed item.
            EXPECT_EQ(c.Args[0], 40);
            EXPECT_EQ(c.Args[2], 123);
            EXPECT_EQ(c.Args[4], 13);
            EXPECT_EQ(c.Ink, Light.Ink);
        }
        // The separator runs from x 12 to 164 at y 143.5, the midpoint of the gap before Exit, and
        // must be drawn exactly once.
        if (c.Op == CanvasOp::Line && c.Args == std::vector<float>{ 12, 143.5f, 164, 143.5f, 1 }) ++separators;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{ "立即刷新", "设置", "检查更新", "诊断信息", "退出" }));
    EXPECT_EQ(separators, 1);
    // The pressed item fills in Press; no keyboard outline while the pointer highlights.
    int pressFills = 0, accentOutlines = 0;
    for (const auto& c : commands) {
        // Item 1 is both hovered and pressed, so its rect fills in Press with radius 4, and no
        // Accent stroke appears because the highlight came from the pointer.
        if (c.Op == CanvasOp::Fill && c.Args == std::vector<float>{ 5, 39, 166, 32, 4 }) {
            EXPECT_EQ(c.Ink, Light.Press);
            ++pressFills;
        }
        if (c.Op == CanvasOp::Stroke && c.Ink == Light.Accent) ++accentOutlines;
    }
    EXPECT_EQ(pressFills, 1);
    EXPECT_EQ(accentOutlines, 0);

    TrayMenuState keyed;
    keyed.Key(MenuKeys::End, false);
    commands = Draw(keyed);
    bool hover = false, outline = false;
    for (const auto& c : commands) {
        // Item 4, selected by keyboard, fills in Hover and gets an Accent outline inset half a
        // unit with radius 3.5.
        if (c.Op == CanvasOp::Fill && c.Args == std::vector<float>{ 5, 148, 166, 32, 4 }) hover = c.Ink == Light.Hover;
        if (c.Op == CanvasOp::Stroke && c.Args == std::vector<float>{ 5.5f, 148.5f, 165, 31, 3.5f, 1 }) {
            outline = c.Ink == Light.Accent;
        }
    }
    EXPECT_TRUE(hover);
    EXPECT_TRUE(outline);
}

TEST(TrayMenuScene, IconsTakeInkWhenActiveElseSecondary) {
    TrayMenuState state;
    Move(state, 4);
    RecordingCanvas canvas;
    TrayMenuScene::Draw(canvas, state, Light, false);
    // The exit door's top line starts at (cx − 0.6, cy − 5.2) with cx 23, cy 164.
    bool exitInk = false, refreshSecondary = false;
    for (const auto& c : canvas.CommandsOf(CanvasOp::Line)) {
        // Item 4's icon centre is x 23 and y 148 + 16 = 164, so the door line starts at 23 − 0.6 =
        // 22.4 and 164 − 5.2 = 158.8; the hovered item's icon takes Ink.
        if (std::abs(c.Args[0] - 22.4f) < 1e-4f && std::abs(c.Args[1] - 158.8f) < 1e-4f) exitInk = c.Ink == Light.Ink;
        // The refresh arrow's stem (cx + 4.1, cy − 5.9) with cx 23, cy 21.
        if (std::abs(c.Args[0] - 27.1f) < 1e-4f && std::abs(c.Args[1] - 15.1f) < 1e-4f) {
            refreshSecondary = c.Ink == Light.Secondary;
        }
    }
    EXPECT_TRUE(exitInk);
    EXPECT_TRUE(refreshSecondary);

    RecordingCanvas none;
    // None has no icon and records nothing, while the diagnostics icon is one stroke and five
    // lines.
    TrayMenuScene::DrawItemIcon(none, TrayMenuCommand::None, 10, 10, Light.Ink);
    EXPECT_TRUE(none.Commands().empty());
    RecordingCanvas diagnostics;
    TrayMenuScene::DrawItemIcon(diagnostics, TrayMenuCommand::Diagnostics, 0, 0, Light.Ink);
    EXPECT_EQ(diagnostics.CommandsOf(CanvasOp::Stroke).size(), 1u);
    EXPECT_EQ(diagnostics.CommandsOf(CanvasOp::Line).size(), 5u);
}

TEST(TrayMenuScene, ScaleShrinksToTheWorkArea) {
    // 144 DPI gives 144 / 96 = 1.5. At 192 DPI the full scale would be 2, but a work area 201 tall
    // allows only (201 − 16) / 185 = 1.0, and a work area 16 wide gives a scale of zero or below.
    EXPECT_FLOAT_EQ(TrayMenuScene::Scale(144, Bounds{ 0, 0, 1920, 1040 }), 1.5f);
    EXPECT_FLOAT_EQ(TrayMenuScene::Scale(192, Bounds{ 0, 0, 1920, 201 }), 1.0f);  // (201 − 16) / 185
    EXPECT_LE(TrayMenuScene::Scale(96, Bounds{ 0, 0, 16, 400 }), 0.0f);
}
