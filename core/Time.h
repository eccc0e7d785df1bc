#pragma once
#include <chrono>
#include <compare>
#include <cstdint>

namespace Tovra::Core {

// 100-nanosecond ticks: the resolution of the timestamps kept in records and saved files.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using UtcTime = std::chrono::sys_time<Ticks>;

// An instant plus the UTC offset it was stamped with. Two values are the same instant, and so
// equal, whatever their offsets; the offset only matters for showing or writing local time.
struct DateTimeOffset {
    UtcTime Utc{};
    std::int32_t OffsetMinutes = 0;

    static DateTimeOffset FromUtc(UtcTime utc) { return DateTimeOffset{utc, 0}; }
    bool operator==(const DateTimeOffset& other) const noexcept { return Utc == other.Utc; }
    std::strong_ordering operator<=>(const DateTimeOffset& other) const noexcept { return Utc <=> other.Utc; }
};

// The time source logic reads instead of the clock, so tests can move time.
class IClock {
public:
    virtual ~IClock() = default;
    virtual UtcTime UtcNow() const = 0;
    // Monotonic milliseconds; only differences mean anything.
    virtual std::int64_t TickMs() const = 0;
};

class SystemClock final : public IClock {
public:
    UtcTime UtcNow() const override {
        return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
    }
    std::int64_t TickMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static const SystemClock& Instance() {
        // Never destroyed: abandoned background work may still read the clock while the process exits.
        static const auto* clock = new SystemClock();
        return *clock;
    }
};

}  // namespace Tovra::Core
