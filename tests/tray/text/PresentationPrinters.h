#pragma once
#include <ostream>

#include "tray/records/BatteryTone.h"
#include "tray/records/DeviceBrand.h"
#include "tray/text/HoverCardContent.h"
#include "tray/text/Presentation.h"

// Lets a failed EXPECT_EQ on a tone, a brand, a text pair or a hover card say what it holds.
namespace Tovra::Tray {
inline void PrintTo(BatteryTone value, std::ostream* os) {
    static constexpr const char* names[] = {"Normal", "Warning", "Low", "Charging", "Idle"};
    const auto index = static_cast<int>(value);
    *os << (index >= 0 && index < 5 ? names[index] : "BatteryTone?") << " (" << index << ")";
}
inline void PrintTo(DeviceBrand value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const TextParts& value, std::ostream* os) {
    *os << "{ \"" << value.Headline << "\", \"" << value.Detail << "\" }";
}
inline void PrintTo(const HoverCardRow& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const HoverCardContent& value, std::ostream* os) { *os << ToString(value); }
}  // namespace Tovra::Tray
