#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Tray {

// A rectangle in physical screen pixels (monitors, work areas, anchors, windows).
struct Bounds {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    constexpr std::int32_t Width() const noexcept { return Right - Left; }
    constexpr std::int32_t Height() const noexcept { return Bottom - Top; }
    constexpr std::int32_t CenterX() const noexcept { return Left + (Right - Left) / 2; }
    constexpr std::int32_t CenterY() const noexcept { return Top + (Bottom - Top) / 2; }
    bool operator==(const Bounds&) const = default;
};

// A rectangle in device-independent units inside a panel (hit boxes, clips). NaN equals NaN, so a
// rectangle built from a failed layout still finds itself in a map.
struct PanelRect {
    float X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const PanelRect& other) const noexcept;
};

struct PanelRectHash {
    std::size_t operator()(const PanelRect& value) const noexcept;
};

// A pixel rectangle: tray-icon glyph boxes and taskbar-strip segments.
struct IconRect {
    int X = 0, Y = 0, Width = 0, Height = 0;

    constexpr int Right() const noexcept { return X + Width; }
    constexpr int Bottom() const noexcept { return Y + Height; }
    bool operator==(const IconRect&) const = default;
};

// The edges of a rectangle, as drawing back ends take them.
struct RectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const RectF&) const = default;
};

struct PointF {
    float X = 0, Y = 0;
    bool operator==(const PointF&) const = default;
};

std::string ToString(const Bounds& value);
std::string ToString(const PanelRect& value);
std::string ToString(const IconRect& value);

namespace PanelLayout {
// One coordinate of the cubic Bézier through 0, p1, p2, 1 at t: the shared curve of every eased motion.
constexpr double Bezier(double t, double p1, double p2) noexcept {
    const double u = 1.0 - t;
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}
}  // namespace PanelLayout

}  // namespace Tovra::Tray
