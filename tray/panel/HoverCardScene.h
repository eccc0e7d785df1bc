#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/ICanvas.h"
#include "tray/text/HoverCardContent.h"

// What the hover card draws and where it goes: one device in detail, a list, or the empty hint,
// on a 248 DIP wide card as tall as its content.
namespace Tovra::Tray::HoverCardScene {

inline constexpr float Width = 248;

// Equal in everything the card shows; rows are compared element by element.
bool ContentEquals(const std::optional<HoverCardContent>& last, const HoverCardContent& content);
// The colour of a level: the status colour when low, warning or charging, Muted when idle, else Ink.
Color NumberColor(const Palette& palette, BatteryTone tone);

// The card in Width × content.Height() DIPs; backdrop: the system's acrylic shows through (Flyout
// fill, else Solid). logo: the panel logo's pixels (Glyphs::LogoBytes), drawn by the empty card.
void Draw(ICanvas& canvas, const HoverCardContent& content, const Palette& palette, bool backdrop,
          std::span<const std::uint8_t> logo);

// Pixels per DIP on a monitor: its DPI scale, shrunk so that the card fits the work area with 8 DIP
// to spare on each side. Not positive when the work area is too small.
float Scale(unsigned dpi, const Bounds& work, int height);
// The card's window rectangle beside the anchor (gap 12, inset 8 DIP).
Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int height, float scale,
             std::optional<int> edgeHint);

}  // namespace Tovra::Tray::HoverCardScene
