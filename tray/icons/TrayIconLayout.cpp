/*
 * Works out the glyph box and fill line for a square icon from the kind's grid, for TrayGlyph to
 * draw.
 */
#include "tray/icons/TrayIconLayout.h"

#include <algorithm>

#include "core/Errors.h"
#include "tray/icons/TrayDeviceShape.h"

namespace Tovra::Tray::TrayIconLayout {

TrayIconGlyphLayout Compute(int size, Core::DeviceKind kind, std::optional<int> fillPercentage) {
    if (size < 8) throw Core::ArgumentOutOfRangeError("size", "icon size below 8 pixels");
    const auto [gw, gh] = TrayDeviceShape::Dimensions(kind);
    // 64-bit so that no size a caller can pass overflows; every result fits back into int.
    const int w = static_cast<int>((static_cast<long long>(size) * gw + 8) / 16);
    const int h = static_cast<int>((static_cast<long long>(size) * gh + 8) / 16);
    const int x = (size - w) / 2;
    const int y = (size - h) / 2;
    const int p = std::clamp(fillPercentage.value_or(0), 0, 100);
    // Rounds half up with a floor of one row: 1% of h 20 gives (20 + 50) / 100 = 0, raised to 1;
    // 50% gives 10, so FillLine = 0 + 20 − 10 = 10.
    const int filledRows = p == 0 ? 0 : std::max(1, static_cast<int>((static_cast<long long>(p) * h + 50) / 100));
    return TrayIconGlyphLayout{ .Glyph = IconRect{ x, y, w, h }, .FillLine = y + h - filledRows };
}

}  // namespace Tovra::Tray::TrayIconLayout
