#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/ICanvas.h"

// The tray icons' and the strip's context menu apart from its window: the fixed entries, their
// geometry, the hover, press and keyboard-selection rules, and the drawing (176 DIP wide).
namespace Tovra::Tray {

enum class TrayMenuCommand : std::int32_t { None = 0, Refresh = 1, Settings = 2, Updates = 3, Diagnostics = 4, Exit = 5 };

struct TrayMenuItem {
    TrayMenuCommand Command = TrayMenuCommand::None;
    std::string Label{};
    bool SeparatorBefore = false;
    bool operator==(const TrayMenuItem&) const = default;
};

namespace TrayMenuModel {
inline constexpr float Width = 176;
inline constexpr int Count = 5;
const std::array<TrayMenuItem, Count>& Items();

// (5, top, 166, 32); empty out of range.
PanelRect ItemRect(int index);
// The line above an entry that has a separator, 4.5 DIP above its top.
std::optional<float> SeparatorY(int index);
// The first entry holding the point (left and top inclusive, right and bottom exclusive); −1 when none.
int Hit(float x, float y);
TrayMenuCommand CommandAt(int index);
// Wraps both ways; from no valid index a step back gives the last entry, any other the first.
int MoveSelection(int current, int delta);
float ItemTop(int index);
// ceiling(last top + 32 + 5): 185.
int ComputeTotalHeight();
}  // namespace TrayMenuModel

// Virtual-key codes the menu answers.
namespace MenuKeys {
inline constexpr int Tab = 0x09, Enter = 0x0D, Escape = 0x1B, Space = 0x20, End = 0x23, Home = 0x24, Up = 0x26,
                     Down = 0x28;
}

// What the window must do after the pointer or a key changed the menu's state.
struct TrayMenuEffect {
    TrayMenuCommand Command = TrayMenuCommand::None;
    bool Close = false;           // Esc: the application closes the menu
    bool Redraw = false;          // RedrawAndCommit
    bool SetCapture = false;      // the pointer is captured by the menu window
    bool ReleaseCapture = false;  // the capture taken on the press is given back
    bool TrackLeave = false;      // ask once per hover to be told when the pointer leaves
    bool operator==(const TrayMenuEffect&) const = default;
};

// Hovered item, pressed item, keyboard selection and the press pairing; keyboard and pointer
// highlights never show on two items at once. Points are in DIPs ((−1, −1) for none).
class TrayMenuState {
public:
    int Hovered() const noexcept { return hovered_; }
    int Pressed() const noexcept { return pressed_; }
    int Selection() const noexcept { return selection_; }
    bool PressActive() const noexcept { return press_.IsPressed; }
    bool LeaveTracked() const noexcept { return leaveTracking_; }

    TrayMenuEffect PointerMove(float x, float y);
    // captured: the window holds the pointer capture.
    TrayMenuEffect PointerLeave(bool captured);
    TrayMenuEffect CaptureChanged();
    TrayMenuEffect PointerButton(float x, float y, bool down);
    TrayMenuEffect Key(int virtualKey, bool shift);
    // The menu starts closing: nothing stays pressed.
    TrayMenuEffect BeginClose();

private:
    struct Press {
        int Item = -1;
        bool IsPressed = false;
        bool Captured = false;
    };
    TrayMenuEffect MoveSelection(int delta);
    TrayMenuEffect SelectIndex(int index);
    // Resets the press; true when the capture taken for it must be given back.
    bool CancelPress();

    int hovered_ = -1, pressed_ = -1, selection_ = -1;
    bool leaveTracking_ = false;
    Press press_{};
};

namespace TrayMenuScene {
// The whole menu in Width × ComputeTotalHeight() DIPs; backdrop: the system's acrylic shows through.
void Draw(ICanvas& canvas, const TrayMenuState& state, const Palette& palette, bool backdrop);
// The line icon of a command, about 12 × 12 DIP centred on (cx, cy); nothing for None.
void DrawItemIcon(ICanvas& canvas, TrayMenuCommand command, float cx, float cy, Color color);
// Pixels per DIP: the monitor's DPI scale, shrunk so that the menu fits the work area with 8 DIP
// to spare on each side. Not positive when the work area is too small.
float Scale(unsigned dpi, const Bounds& work);
// The window rectangle beside the anchor (gap 10, inset 8 DIP).
Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, float scale, std::optional<int> edgeHint);
}  // namespace TrayMenuScene

std::string_view ToString(TrayMenuCommand command);

}  // namespace Tovra::Tray
