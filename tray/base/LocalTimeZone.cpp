#include "tray/base/LocalTimeZone.h"

#include <chrono>

namespace Tovra::Tray {

Core::DateTimeOffset ToLocal(const ILocalTimeZone& zone, Core::UtcTime utc) {
    return Core::DateTimeOffset{utc, zone.OffsetMinutesAt(utc)};
}

Core::DateTimeOffset FromLocalWallClock(const ILocalTimeZone& zone, Core::UtcTime wallClock) {
    // Two rounds settle on an offset that maps the wall clock back to itself, except in a gap,
    // where the first guess (the offset before the change) is kept.
    const auto minutes = [](std::int32_t m) { return std::chrono::duration_cast<Core::Ticks>(std::chrono::minutes(m)); };
    std::int32_t offset = zone.OffsetMinutesAt(wallClock);
    std::int32_t second = zone.OffsetMinutesAt(wallClock - minutes(offset));
    if (second != offset && zone.OffsetMinutesAt(wallClock - minutes(second)) == second) offset = second;
    return Core::DateTimeOffset{wallClock - minutes(offset), offset};
}

}  // namespace Tovra::Tray
