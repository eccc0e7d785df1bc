/*
 * Gives PanelRect an equality that treats two NaNs as the same value, and a hash that agrees with
 * it, so a rectangle holding NaN can still key an unordered map; also writes Bounds, PanelRect and
 * IconRect as log text with their derived edges and centres.
 */
#include "tray/drawing/Geometry.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace Tovra::Tray {

namespace {
// Built-in == already makes +0 equal to -0, so only the NaN case is added.
bool SameFloat(float a, float b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

std::size_t FloatHash(float value) noexcept {
    if (std::isnan(value)) return 0x7FC00000u;  // every NaN hashes alike, as they compare equal
    if (value == 0.0f) return 0;                // +0 and -0 compare equal
    std::uint32_t bits = 0;
    // Copying the bytes reads the float's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
}  // namespace

bool PanelRect::operator==(const PanelRect& o) const noexcept {
    return SameFloat(X, o.X) && SameFloat(Y, o.Y) && SameFloat(Width, o.Width) && SameFloat(Height, o.Height);
}

std::size_t PanelRectHash::operator()(const PanelRect& r) const noexcept {
    std::size_t h = FloatHash(r.X);
    // Each field after X multiplies the running hash before mixing in its own, so the same values
    // in another order usually hash apart.
    for (float f : { r.Y, r.Width, r.Height }) h = h * 1000003u ^ FloatHash(f);
    return h;
}

std::string ToString(const Bounds& b) {
    std::ostringstream out;
    out << "Bounds { Left = " << b.Left << ", Top = " << b.Top << ", Right = " << b.Right << ", Bottom = " << b.Bottom
        << ", Width = " << b.Width() << ", Height = " << b.Height() << ", CenterX = " << b.CenterX()
        << ", CenterY = " << b.CenterY() << " }";
    return out.str();
}

std::string ToString(const PanelRect& r) {
    std::ostringstream out;
    out << "PanelRect { X = " << r.X << ", Y = " << r.Y << ", Width = " << r.Width << ", Height = " << r.Height << " }";
    return out.str();
}

std::string ToString(const IconRect& r) {
    std::ostringstream out;
    out << "IconRect { X = " << r.X << ", Y = " << r.Y << ", Width = " << r.Width << ", Height = " << r.Height
        << ", Right = " << r.Right() << ", Bottom = " << r.Bottom() << " }";
    return out.str();
}

}  // namespace Tovra::Tray
