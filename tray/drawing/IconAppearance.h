#pragma once
#include <optional>

#include "core/Enums.h"
#include "tray/drawing/Color.h"
#include "tray/records/BatteryTone.h"

namespace Tovra::Tray {

// What one tray icon shows: a device glyph filled from the bottom, or a dash without a kind.
struct IconAppearance {
    std::optional<int> Percentage{};
    BatteryTone Tone = BatteryTone::Normal;
    Color FillInk{};
    std::optional<Core::DeviceKind> Kind{};
    Color DimInk{};
    // The fill shown when the level is unknown (a charging device without a reading).
    std::optional<int> FillPercentage{};

    std::optional<int> EffectiveFillPercentage() const { return Percentage ? Percentage : FillPercentage; }
    bool operator==(const IconAppearance&) const = default;
};

std::string ToString(const IconAppearance& value);

}  // namespace Tovra::Tray
