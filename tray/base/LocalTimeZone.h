#pragma once
#include <cstdint>

#include "core/Time.h"

namespace Tovra::Tray {

// The user's time zone, for the few places that show or count local time (the log's time stamps,
// day boundaries, timestamps saved without an offset). Tests pass a fixed zone.
class ILocalTimeZone {
public:
    virtual ~ILocalTimeZone() = default;
    // Minutes to add to UTC to get local time at that instant (daylight saving included).
    virtual std::int32_t OffsetMinutesAt(Core::UtcTime utc) const = 0;
};

// The zone Windows (or the C library) is set to, read at every call so a change applies at once.
const ILocalTimeZone& SystemTimeZone();

class FixedTimeZone final : public ILocalTimeZone {
public:
    explicit FixedTimeZone(std::int32_t offsetMinutes) : offsetMinutes_(offsetMinutes) {}
    std::int32_t OffsetMinutesAt(Core::UtcTime) const override { return offsetMinutes_; }

private:
    std::int32_t offsetMinutes_;
};

// The local time at an instant as a DateTimeOffset carrying the zone's offset then.
Core::DateTimeOffset ToLocal(const ILocalTimeZone& zone, Core::UtcTime utc);
// The instant of a local wall-clock time (ticks since 0001-01-01 as if it were UTC). In a gap or
// overlap of daylight saving the offset in force just before the change is used.
Core::DateTimeOffset FromLocalWallClock(const ILocalTimeZone& zone, Core::UtcTime wallClock);

}  // namespace Tovra::Tray
