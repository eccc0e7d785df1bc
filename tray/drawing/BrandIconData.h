#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "tray/records/DeviceBrand.h"

namespace Tovra::Tray {

// The maker marks drawn on brand tiles, in design units of a 3200 × 3200 square (y down, marks
// kept inside about 325 to 2875). Each polygon is a flat x0, y0, x1, y1, … list closed back to its
// first point.
struct BrandIcon {
    std::vector<std::vector<std::int16_t>> Polygons{};
    bool Alternate = false;  // even-odd fill: polygons inside others cut holes
};

namespace BrandIconData {
inline constexpr int DesignSize = 3200;
// The mark of the brand; Unknown and values outside the enumeration get the default wireless
// symbol. Built once, shared and never changed; any thread may read it.
const BrandIcon& Get(DeviceBrand brand);
}  // namespace BrandIconData

}  // namespace Tovra::Tray
