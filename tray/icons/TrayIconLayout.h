#pragma once
#include <optional>

#include "core/Enums.h"
#include "tray/drawing/Geometry.h"

namespace Tovra::Tray {

// Where a device glyph sits in a square icon and where its fill starts.
struct TrayIconGlyphLayout {
    IconRect Glyph{};
    // Rows at or below this line are the filled part; above it the glyph is dim.
    int FillLine = 0;
    bool operator==(const TrayIconGlyphLayout&) const = default;
};

namespace TrayIconLayout {
// The kind's grid scaled by size / 16 (rounded half up) and centred; fill clamped to 0..100, with
// at least one filled row for any level above 0. ArgumentOutOfRangeError "size" below 8.
TrayIconGlyphLayout Compute(int size, Core::DeviceKind kind, std::optional<int> fillPercentage);
}  // namespace TrayIconLayout

}  // namespace Tovra::Tray
