/*
 * Gives the local offset from UTC at an instant through the C library's localtime_r.
 */
#include "tray/base/LocalTimeZone.h"

#include <chrono>
#include <ctime>

namespace Tovra::Tray {
namespace {

class CLibraryTimeZone final : public ILocalTimeZone {
public:
    std::int32_t OffsetMinutesAt(Core::UtcTime utc) const override {
        // Flooring keeps an instant before the epoch on the earlier second.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(utc).time_since_epoch().count();
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local{};
        // A failed conversion answers 0; otherwise the offset in seconds is truncated to whole
        // minutes.
        if (localtime_r(&t, &local) == nullptr) return 0;
        return static_cast<std::int32_t>(local.tm_gmtoff / 60);
    }
};

}  // namespace

const ILocalTimeZone& SystemTimeZone() {
    static const auto* zone = new CLibraryTimeZone();  // never destroyed, like the clock
    return *zone;
}

}  // namespace Tovra::Tray
