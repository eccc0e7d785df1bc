/*
 * gtest finds these PrintTo overloads by argument-dependent lookup because they sit in the types'
 * own namespace. Most delegate to the type's ToString.
 */
#pragma once
#include <ostream>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/IconAppearance.h"

// Lets a failed EXPECT_EQ on a drawing value show every member.
namespace Tovra::Tray {
inline void PrintTo(const Color& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const Palette& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const Bounds& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const PanelRect& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const IconRect& value, std::ostream* os) { *os << ToString(value); }
inline void PrintTo(const IconAppearance& value, std::ostream* os) { *os << ToString(value); }
// PointF is printed by hand from its X and Y members.
inline void PrintTo(const PointF& value, std::ostream* os) { *os << "(" << value.X << ", " << value.Y << ")"; }
}  // namespace Tovra::Tray
