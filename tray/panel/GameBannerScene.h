#pragma once
#include <string>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/ICanvas.h"
#include "tray/records/BatteryTone.h"
#include "tray/records/DeviceBrand.h"

// The game-entry banner: a 320 × 68 DIP card in the bottom-right corner of the game's work area
// with the device's tile, its name and remaining charge, and one line of advice.
namespace Tovra::Tray::GameBannerScene {

inline constexpr float Width = 320, Height = 68;

struct Content {
    DeviceBrand Brand = DeviceBrand::Unknown;
    BatteryTone Tone = BatteryTone::Normal;
    std::string Name{};    // the device's display name
    std::string Title{};   // " 只剩 " and the value, right after the name
    std::string Detail{};  // the advice line
    bool operator==(const Content&) const = default;
};

// The tile colour: the tone's status colour, a Normal tone counting as Warning (the banner only
// ever warns).
Color Accent(const Palette& palette, BatteryTone tone);
void Draw(ICanvas& canvas, const Content& content, const Palette& palette, bool backdrop);

// The work area, or the monitor when the reported work area is empty.
Bounds Area(const Bounds& monitor, const Bounds& work);
// The monitor's DPI scale, shrunk so that the card fits the area with 8 DIP to spare each side.
float Scale(unsigned dpi, const Bounds& area);
// 24 DIP from the area's right and bottom edges, kept inside the area.
Bounds Place(const Bounds& area, float scale);

}  // namespace Tovra::Tray::GameBannerScene
