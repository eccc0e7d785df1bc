#include "tray/base/LocalTimeZone.h"

#include <windows.h>

#include <chrono>

namespace Tovra::Tray {
namespace {

// FILETIME counts 100 ns from 1601-01-01; our ticks are the same unit from 1970-01-01.
constexpr std::int64_t kFileTimeToUnixTicks = 116444736000000000LL;

std::int64_t ToFileTimeTicks(const SYSTEMTIME& st) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

class WindowsTimeZone final : public ILocalTimeZone {
public:
    std::int32_t OffsetMinutesAt(Core::UtcTime utc) const override {
        const std::int64_t ticks = utc.time_since_epoch().count() + kFileTimeToUnixTicks;
        if (ticks < 0) return 0;
        FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
        SYSTEMTIME utcTime{}, localTime{};
        if (!FileTimeToSystemTime(&ft, &utcTime)) return 0;
        // The zone's rules for the year of the instant, not only this year's. (This is what
        // SystemTimeToTzSpecificLocalTimeEx does; Wine 8 only has a stub of that call.)
        DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
        TIME_ZONE_INFORMATION yearRules{};
        const bool haveRules = GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
                               GetTimeZoneInformationForYear(utcTime.wYear, &dynamic, &yearRules);
        if (!SystemTimeToTzSpecificLocalTime(haveRules ? &yearRules : nullptr, &utcTime, &localTime)) return 0;
        const std::int64_t diff = ToFileTimeTicks(localTime) - ToFileTimeTicks(utcTime);
        return static_cast<std::int32_t>(diff / 600000000LL);
    }
};

}  // namespace

const ILocalTimeZone& SystemTimeZone() {
    static const auto* zone = new WindowsTimeZone();  // never destroyed, like the clock
    return *zone;
}

}  // namespace Tovra::Tray
