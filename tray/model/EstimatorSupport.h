#pragma once
#include <cmath>

#include "core/Time.h"

// Small pieces both estimators share.
namespace Tovra::Tray::EstimatorSupport {

// A clock moved back by more than this breaks a segment; less is jitter between time sources.
inline constexpr auto ClockBackTolerance = std::chrono::seconds(5);

inline double HoursOf(Core::Ticks span) { return static_cast<double>(span.count()) / 36'000'000'000.0; }
inline bool FiniteNonNegative(double value) { return std::isfinite(value) && value >= 0; }
inline bool InPercent(int value) { return value >= 0 && value <= 100; }

}  // namespace Tovra::Tray::EstimatorSupport
