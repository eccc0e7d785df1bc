/*
 * Lays out, drives and paints the tray's right-click menu: a fixed list of commands stacked
 * vertically, with an optional separator line before an item. TrayMenuModel derives all geometry
 * from ItemTop: rectangles, hit tests, separator positions and the total height. TrayMenuState
 * tracks the hovered, pressed and keyboard-selected indices plus one pending press. Each pointer
 * or key event returns a TrayMenuEffect telling the caller to redraw, capture or release the
 * pointer, track leave, close, or run a command. TrayMenuScene paints that state and sizes and
 * places the window from the monitor DPI and work area.
 */
#include "tray/panel/TrayMenu.h"

#include <algorithm>
#include <cmath>

#include "tray/drawing/Glyphs.h"
#include "tray/drawing/MotionCurve.h"
#include "tray/panel/PanelGeometry.h"

namespace Tovra::Tray {

namespace TrayMenuModel {
namespace {
// Item box and spacing in DIPs: items are 32 tall and 2 apart, or 9 apart when a separator line
// sits between them; Margin pads above the first item and below the last.
constexpr float ItemX = 5, ItemWidth = 166, ItemHeight = 32, Margin = 5;
constexpr float Gap = 2, SeparatorGap = 9;
bool InRange(int index) { return index >= 0 && index < Count; }
}  // namespace

const std::array<TrayMenuItem, Count>& Items() {
    static const std::array<TrayMenuItem, Count> items{ {
        { TrayMenuCommand::Refresh, "立即刷新", false },
        { TrayMenuCommand::Settings, "设置", false },
        { TrayMenuCommand::Updates, "检查更新", false },
        { TrayMenuCommand::Diagnostics, "诊断信息", false },
        { TrayMenuCommand::Exit, "退出", true },
    } };
    return items;
}

// Adds one item height plus the following gap for each earlier item; the loop stops at Count - 1,
// so larger indices clamp. For Exit (index 4, separator before): 5 + 34 * 3 + 41 = 148.
float ItemTop(int index) {
    float top = Margin;
    for (int k = 1; k <= index && k < Count; ++k) {
        top += ItemHeight + (Items()[static_cast<std::size_t>(k)].SeparatorBefore ? SeparatorGap : Gap);
    }
    return top;
}

PanelRect ItemRect(int index) {
    if (!InRange(index)) return {};
    return PanelRect{ ItemX, ItemTop(index), ItemWidth, ItemHeight };
}

std::optional<float> SeparatorY(int index) {
    if (!InRange(index) || !Items()[static_cast<std::size_t>(index)].SeparatorBefore) return std::nullopt;
    // Centres the line in the 9 DIP separator gap: item 3 ends at 139, Exit starts at 148, so the
    // line is at 143.5.
    return ItemTop(index) - 4.5f;
}

// Half-open test, so points in gaps and margins, or on an item's bottom or right edge, return -1.
int Hit(float x, float y) {
    for (int i = 0; i < Count; ++i) {
        const PanelRect r = ItemRect(i);
        if (x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height) return i;
    }
    return -1;
}

TrayMenuCommand CommandAt(int index) {
    return InRange(index) ? Items()[static_cast<std::size_t>(index)].Command : TrayMenuCommand::None;
}

int MoveSelection(int current, int delta) {
    constexpr int n = Count;
    if (n == 0) return -1;
    // The double modulo wraps negative sums: current 0, delta -1, n 5 gives (-1 % 5 + 5) % 5 = 4.
    // With nothing current, moving up starts at the last item and moving down at the first.
    if (InRange(current)) return ((current + delta) % n + n) % n;
    return delta < 0 ? n - 1 : 0;
}

int ComputeTotalHeight() {
    // With the items listed above: ceil(148 + 32 + 5) = 185.
    return static_cast<int>(std::ceil(ItemTop(Count - 1) + ItemHeight + Margin));
}
}  // namespace TrayMenuModel

bool TrayMenuState::CancelPress() {
    // Reports whether pointer capture must now be released, which is only the case for an active,
    // captured press.
    const bool captured = press_.IsPressed && press_.Captured;
    press_ = {};
    return captured;
}

TrayMenuEffect TrayMenuState::PointerMove(float x, float y) {
    TrayMenuEffect effect;
    const int i = TrayMenuModel::Hit(x, y);
    // Only a change of hovered item clears the keyboard selection, so moving into a gap leaves the
    // selection in place.
    if (i != hovered_) {
        hovered_ = i;
        if (i >= 0) selection_ = -1;
        effect.Redraw = true;
    }
    // Leave tracking is requested once and not again until PointerLeave resets the flag.
    if (!leaveTracking_) {
        leaveTracking_ = true;
        effect.TrackLeave = true;
    }
    return effect;
}

TrayMenuEffect TrayMenuState::PointerLeave(bool captured) {
    TrayMenuEffect effect;
    leaveTracking_ = false;
    // While captured the press still waits for its release over the menu.
    if (!captured) press_ = {};
    if (hovered_ >= 0 || pressed_ >= 0) {
        hovered_ = pressed_ = -1;
        effect.Redraw = true;
    }
    return effect;
}

TrayMenuEffect TrayMenuState::CaptureChanged() {
    TrayMenuEffect effect;
    // Losing capture drops the pending press, so a later release over the menu runs nothing.
    const bool wasActive = press_.IsPressed;
    press_ = {};
    if (wasActive || pressed_ >= 0) {
        pressed_ = -1;
        effect.Redraw = true;
    }
    return effect;
}

TrayMenuEffect TrayMenuState::PointerButton(float x, float y, bool down) {
    // Every button event redraws, because hovered_ and pressed_ always change here.
    TrayMenuEffect effect{ .Redraw = true };
    const int i = TrayMenuModel::Hit(x, y);
    hovered_ = i;
    if (down) {
        pressed_ = i;
        selection_ = -1;
        if (i < 0) {
            // A press outside any item still releases capture left from an earlier press.
            effect.ReleaseCapture = CancelPress();
        } else {
            press_ = Press{ i, true, true };
            effect.SetCapture = true;
        }
        return effect;
    }
    pressed_ = -1;
    // Only a release over the item that was pressed counts.
    const bool matched = press_.IsPressed && press_.Item == i;
    // The press is cleared before the command is returned, so each press yields at most one
    // command.
    effect.ReleaseCapture = CancelPress();
    if (matched && i >= 0) effect.Command = TrayMenuModel::CommandAt(i);
    return effect;
}

TrayMenuEffect TrayMenuState::SelectIndex(int index) {
    // Returns no effect when nothing would change: the same selection and no hover highlight to
    // clear.
    if (index == selection_ && hovered_ < 0) return {};
    selection_ = index;
    hovered_ = pressed_ = -1;
    return TrayMenuEffect{ .Redraw = true };
}

TrayMenuEffect TrayMenuState::MoveSelection(int delta) {
    // Starting from the hovered item lets the arrow keys continue from where the pointer is.
    const int start = selection_ >= 0 ? selection_ : hovered_;
    return SelectIndex(TrayMenuModel::MoveSelection(start, delta));
}

TrayMenuEffect TrayMenuState::Key(int virtualKey, bool shift) {
    switch (virtualKey) {
    case MenuKeys::Escape:
        return TrayMenuEffect{ .Close = true };
    case MenuKeys::Tab:
        return MoveSelection(shift ? -1 : 1);
    case MenuKeys::Down:
        return MoveSelection(1);
    case MenuKeys::Up:
        return MoveSelection(-1);
    case MenuKeys::Home:
        // Behaves like SelectIndex(0).
        if (selection_ == 0 && hovered_ < 0) return {};
        selection_ = 0;
        hovered_ = pressed_ = -1;
        return TrayMenuEffect{ .Redraw = true };
    case MenuKeys::End:
        return SelectIndex(TrayMenuModel::Count - 1);
    case MenuKeys::Enter:
    case MenuKeys::Space:
        // With neither a selection nor a hover, CommandAt(-1) yields None.
        return TrayMenuEffect{ .Command = TrayMenuModel::CommandAt(selection_ >= 0 ? selection_ : hovered_) };
    default:
        return {};
    }
}

TrayMenuEffect TrayMenuState::BeginClose() {
    // Drops any pending press so that a release during closing cannot fire a command.
    pressed_ = -1;
    return TrayMenuEffect{ .ReleaseCapture = CancelPress() };
}

namespace TrayMenuScene {

void DrawItemIcon(ICanvas& canvas, TrayMenuCommand command, float cx, float cy, Color color) {
    // Icon strokes are given as DIP offsets from the centre point (cx, cy), all within about 6 DIP
    // of it.
    auto line = [&](float x0, float y0, float x1, float y1, float width) {
        canvas.Line(cx + x0, cy + y0, cx + x1, cy + y1, color, width);
    };
    switch (command) {
    case TrayMenuCommand::Refresh:
        canvas.Arc(cx, cy, 5.2f, 0, 5.40354f, color, 1.35f);
        line(4.1f, -5.9f, 4.1f, -3.3f, 1.35f);
        line(4.1f, -3.3f, 1.5f, -3.3f, 1.35f);
        return;
    case TrayMenuCommand::Settings:
        Glyphs::SettingsGear(canvas, cx, cy, color, 0.92f, 1.25f);
        return;
    case TrayMenuCommand::Updates:
        line(0, -5.4f, 0, 2.6f, 1.35f);
        line(-3.4f, -2, 0, -5.4f, 1.35f);
        line(3.4f, -2, 0, -5.4f, 1.35f);
        line(-5.2f, 3.2f, -5.2f, 5.2f, 1.3f);
        line(-5.2f, 5.2f, 5.2f, 5.2f, 1.3f);
        line(5.2f, 5.2f, 5.2f, 3.2f, 1.3f);
        return;
    case TrayMenuCommand::Diagnostics: {
        canvas.Stroke(cx - 6, cy - 5.2f, 12, 10.4f, 2, color, 1.25f);
        constexpr PointF pulse[] = { { -3.8f, 0.4f }, { -1.8f, 0.4f }, { -0.5f, -2.4f },
                                     { 0.9f, 2.5f },  { 2.2f, 0.4f },  { 3.8f, 0.4f } };
        for (std::size_t k = 1; k < std::size(pulse); ++k) {
            line(pulse[k - 1].X, pulse[k - 1].Y, pulse[k].X, pulse[k].Y, 1.2f);
        }
        return;
    }
    case TrayMenuCommand::Exit:
        line(-0.6f, -5.2f, -5.2f, -5.2f, 1.3f);
        line(-5.2f, -5.2f, -5.2f, 5.2f, 1.3f);
        line(-5.2f, 5.2f, -0.6f, 5.2f, 1.3f);
        line(-1.4f, 0, 5.4f, 0, 1.35f);
        line(2.4f, -3, 5.4f, 0, 1.35f);
        line(2.4f, 3, 5.4f, 0, 1.35f);
        return;
    default:
        return;
    }
}

void Draw(ICanvas& canvas, const TrayMenuState& state, const Palette& palette, bool backdrop) {
    constexpr float W = TrayMenuModel::Width;
    const auto h = static_cast<float>(TrayMenuModel::ComputeTotalHeight());
    // backdrop chooses the flyout colour over the solid one; the border is inset half a DIP so its
    // 1 DIP stroke sits fully inside.
    canvas.Fill(0, 0, W, h, 8, backdrop ? palette.Flyout : palette.Solid);
    canvas.Stroke(0.5f, 0.5f, W - 1, h - 1, 7.5f, palette.Border, 1);
    for (int i = 0; i < TrayMenuModel::Count; ++i) {
        const TrayMenuItem& item = TrayMenuModel::Items()[static_cast<std::size_t>(i)];
        if (const auto y = TrayMenuModel::SeparatorY(i)) canvas.Line(12, *y, 164, *y, palette.Border, 1);
        const PanelRect r = TrayMenuModel::ItemRect(i);
        const bool active = i == state.Hovered() || i == state.Selection();
        // The hover or keyboard highlight uses the Press colour only while that same item is held
        // down.
        if (active) canvas.Fill(r.X, r.Y, r.Width, r.Height, 4, i == state.Pressed() ? palette.Press : palette.Hover);
        if (i == state.Selection()) {
            canvas.Stroke(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1, 3.5f, palette.Accent, 1);
        }
        // Icons and labels of highlighted items use Ink, the others Secondary; the icon is centred
        // 18 DIP in, the label starts at 35.
        DrawItemIcon(canvas, item.Command, r.X + 18, r.Y + r.Height / 2, active ? palette.Ink : palette.Secondary);
        canvas.Text(item.Label, r.X + 35, r.Y, r.Width - 43, r.Height, 13, palette.Ink, 400, false, 0, false);
    }
}

float Scale(unsigned dpi, const Bounds& work) {
    // Takes the smallest of the DPI ratio and the scales at which the menu fits the work area less
    // 16 px; at 144 DPI with a 1000 px-tall work area, min(1.5, 984 / 185 ≈ 5.3) = 1.5, provided
    // the width also fits.
    const float monitor = static_cast<float>(dpi) / 96.0f;
    const float across = static_cast<float>(work.Width() - 16) / TrayMenuModel::Width;
    const float down = static_cast<float>(work.Height() - 16) / static_cast<float>(TrayMenuModel::ComputeTotalHeight());
    return std::min({ monitor, across, down });
}

Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, float scale, std::optional<int> edgeHint) {
    using Motion::Pixels;
    // Converts the menu size and the two spacings, 10 and 8, to physical pixels at the given
    // scale, then lets HoverCardPlacement choose the position, passing edgeHint through.
    return HoverCardPlacement::Place(anchor, monitor, work, Pixels(TrayMenuModel::Width, scale),
                                     Pixels(static_cast<float>(TrayMenuModel::ComputeTotalHeight()), scale),
                                     Pixels(10, scale), Pixels(8, scale), edgeHint);
}
}  // namespace TrayMenuScene

std::string_view ToString(TrayMenuCommand command) {
    switch (command) {
    case TrayMenuCommand::None: return "None";
    case TrayMenuCommand::Refresh: return "Refresh";
    case TrayMenuCommand::Settings: return "Settings";
    case TrayMenuCommand::Updates: return "Updates";
    case TrayMenuCommand::Diagnostics: return "Diagnostics";
    case TrayMenuCommand::Exit: return "Exit";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

}  // namespace Tovra::Tray
