/*
 * Holds each device kind's outline as polygons on its own grid, and the map that scales that grid
 * onto an icon rectangle. Row gives one index that both Dimensions and Contours use, so the Grids
 * sizes and the Tables polygon lists must keep the same order: mouse, headset, keyboard, other.
 * Contours builds all four lists on its first call into a function-local static, so the spans it
 * returns stay valid for the rest of the program. Transform is meant for the points that Contours
 * returns.
 */
#include "tray/icons/TrayDeviceShape.h"

#include <vector>

namespace Tovra::Tray::TrayDeviceShape {

using Core::DeviceKind;

namespace {

// This is the index into both Grids and Tables; any kind not listed here lands on 3, the Other
// entry.
int Row(DeviceKind kind) noexcept {
    switch (kind) {
        case DeviceKind::Mouse: return 0;
        case DeviceKind::Headset: return 1;
        case DeviceKind::Keyboard: return 2;
        default: return 3;
    }
}

// The two body pieces, rows 0..6 and 8..16, leave a gap across the 10 × 16 grid; the wheel cutout
// lies inside the top piece, so even-odd filling punches it out.
std::vector<Contour> MouseContours() {
    return {
        { { 2, 0 }, { 8, 0 }, { 9.5f, 1.5f }, { 10, 3 }, { 10, 6 }, { 0, 6 }, { 0, 3 }, { 0.5f, 1.5f } },
        Cutout(4, 2, 2, 3),  // wheel
        { { 0, 8 }, { 10, 8 }, { 10, 13 }, { 9.25f, 14.75f }, { 7.75f, 16 }, { 2.25f, 16 }, { 0.75f, 14.75f },
          { 0, 13 } },
    };
}

// One closed polygon traces the band and both ear cups; the inner arch points run back the other
// way, so no separate hole contour is needed.
std::vector<Contour> HeadsetContours() {
    return { {
        { 0, 7 },      { 1, 6 },        { 1, 4 },          { 2, 2 },        { 4, 0.5f },     { 5.5f, 0 },
        { 10.5f, 0 },  { 12, 0.5f },    { 14, 2 },         { 15, 4 },       { 15, 6 },       { 16, 7 },
        { 16, 11.5f }, { 14.75f, 13 },  { 12, 13 },        { 11, 11.5f },   { 11, 7 },       { 12.75f, 6 },
        { 12.75f, 4.5f }, { 11.5f, 3 }, { 9.75f, 2 },      { 6.25f, 2 },    { 4.5f, 3 },     { 3.25f, 4.5f },
        { 3.25f, 6 },  { 5, 7 },        { 5, 11.5f },      { 4, 13 },       { 1.25f, 13 },   { 0, 11.5f },
    } };
}

std::vector<Contour> KeyboardContours() {
    std::vector<Contour> contours{
        { { 1, 0 }, { 14, 0 }, { 15, 1 }, { 15, 8 }, { 14, 9 }, { 1, 9 }, { 0, 8 }, { 0, 1 } },
    };
    // The top row has five keys spaced 2.625 apart (2 wide plus a 0.625 gap); the second row of
    // four is shifted by half that step, 1.3125, so 1.25 becomes 2.5625.
    for (float x : { 1.25f, 3.875f, 6.5f, 9.125f, 11.75f }) contours.push_back(Cutout(x, 1, 2, 2));
    for (float x : { 2.5625f, 5.1875f, 7.8125f, 10.4375f }) contours.push_back(Cutout(x, 3.5f, 2, 2));
    contours.push_back(Cutout(4, 6.25f, 7, 2));  // space bar
    return contours;
}

std::vector<Contour> OtherContours() {
    return {
        { { 2, 0 }, { 12, 0 }, { 14, 2 }, { 14, 10 }, { 12, 12 }, { 2, 12 }, { 0, 10 }, { 0, 2 } },
        Cutout(3, 3, 2, 2),
        Cutout(5, 7, 6, 2),
    };
}

}  // namespace

std::pair<int, int> Dimensions(DeviceKind kind) noexcept {
    // These must follow Row's order; each size is also the coordinate bound of that kind's
    // contours, e.g. the mouse outline reaches x 10 and y 16.
    static constexpr std::pair<int, int> Grids[] = { { 10, 16 }, { 16, 13 }, { 15, 9 }, { 14, 12 } };
    return Grids[Row(kind)];
}

std::span<const Contour> Contours(DeviceKind kind) noexcept {
    // Built once on first use; each returned span points into this array's vectors, which are
    // never changed afterwards.
    static const std::vector<Contour> Tables[] = { MouseContours(), HeadsetContours(), KeyboardContours(),
                                                   OtherContours() };
    return Tables[Row(kind)];
}

Matrix3x2 Transform(DeviceKind kind, const IconRect& rect) noexcept {
    const auto [gw, gh] = Dimensions(kind);
    // Each axis is scaled on its own, so a non-square rect stretches the shape; e.g. the 10 × 16
    // mouse grid onto a 10 × 16 rect at (3, 0) gives scale 1 and shift (3, 0).
    return Matrix3x2{ .M11 = static_cast<float>(rect.Width) / static_cast<float>(gw),
                      .M12 = 0,
                      .M21 = 0,
                      .M22 = static_cast<float>(rect.Height) / static_cast<float>(gh),
                      .Dx = static_cast<float>(rect.X),
                      .Dy = static_cast<float>(rect.Y) };
}

Contour Cutout(float x, float y, float w, float h) { return { { x, y }, { x + w, y }, { x + w, y + h }, { x, y + h } }; }

}  // namespace Tovra::Tray::TrayDeviceShape
