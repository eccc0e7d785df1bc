#pragma once
#include <span>
#include <utility>

#include "core/Enums.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/ICanvas.h"

namespace Tovra::Tray {

// An affine map: x' = M11 x + M21 y + Dx, y' = M12 x + M22 y + Dy.
struct Matrix3x2 {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    constexpr PointF Apply(PointF p) const noexcept {
        return PointF{ p.X * M11 + p.Y * M21 + Dx, p.X * M12 + p.Y * M22 + Dy };
    }
    bool operator==(const Matrix3x2&) const = default;
};

// The device outlines of tray icons on a grid per kind (y down). Kinds beyond the first three use
// the Other outline.
namespace TrayDeviceShape {
// (width, height) of the kind's grid.
std::pair<int, int> Dimensions(Core::DeviceKind kind) noexcept;
// Closed polygons filled together with the even-odd rule: the holes cut through the outline.
std::span<const Contour> Contours(Core::DeviceKind kind) noexcept;
// Scales the kind's grid onto rect and moves it to rect's corner.
Matrix3x2 Transform(Core::DeviceKind kind, const IconRect& rect) noexcept;
// The rectangle (x, y, w, h) as a 4-point polygon, clockwise from the top left.
Contour Cutout(float x, float y, float w, float h);
}  // namespace TrayDeviceShape

}  // namespace Tovra::Tray
