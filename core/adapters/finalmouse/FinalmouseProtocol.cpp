/*
 * Builds the four ULX query frames, checks a reply against the query that was sent, and turns a
 * voltage payload into a percentage. Encode and TryReadPayload both refuse any value outside
 * kQueries, so no other frame is built or parsed. The percentage is a linear interpolation between
 * measured points on the discharge curve.
 */
#include "core/adapters/finalmouse/FinalmouseProtocol.h"

#include <cmath>

#include "core/Errors.h"

namespace Tovra::Core::Adapters::FinalmouseProtocol {

namespace {

bool IsQuery(UlxQuery query) {
    for (auto known : kQueries)
        if (known == query) return true;
    return false;
}

struct CurvePoint {
    double Millivolts;
    double Percent;
};
// The cell's discharge curve, measured on the receiver's own voltage report.
constexpr CurvePoint kCurve[] = {{3000, 0.2}, {3620, 5}, {3660, 10}, {3740, 25}, {3880, 50}, {4170, 75}, {4380, 100}};

}  // namespace

std::array<std::uint8_t, 64> Encode(UlxQuery query) {
    if (!IsQuery(query)) throw ArgumentOutOfRangeError("query", "未知的 ULX 查询");
    std::array<std::uint8_t, 64> frame{};
    frame[0] = 0x04;
    frame[1] = 0x02;
    // The query code goes in with its high bit set, and TryReadPayload masks that bit off, so a
    // reply matches whether or not it carries the bit.
    frame[2] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(query));
    return frame;
}

std::size_t PayloadLength(UlxQuery query) {
    switch (query) {
        case UlxQuery::Voltage: return 2;
        case UlxQuery::Percentage: return 3;
        default: return 1;
    }
}

std::optional<std::span<const std::uint8_t>> TryReadPayload(std::span<const std::uint8_t> reply, UlxQuery query) {
    if (reply.size() < 4 || reply.size() > 64 || reply[0] != 0x05 || !IsQuery(query)) return std::nullopt;
    if ((reply[2] & 0x7F) != static_cast<std::uint8_t>(query)) return std::nullopt;
    const auto length = PayloadLength(query);
    // Byte 3 must hold the payload length and byte 1 that length plus 2. A Voltage reply therefore
    // needs byte 1 = 4, byte 3 = 2 and at least 6 bytes, and its payload is bytes 4..5.
    if (reply[3] != length || reply[1] != length + 2 || reply.size() < 4 + length) return std::nullopt;
    return reply.subspan(4, length);
}

std::optional<int> VoltagePercentage(std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) throw ArgumentOutOfRangeError("payload", "电压至少需要 2 字节");
    const int millivolts = payload[0] | (payload[1] << 8);
    // 0 and 0xFFFF count as no reading, and anything under 3000 mV reads as 0 rather than the
    // curve's 0.2.
    if (millivolts == 0 || millivolts == 0xFFFF) return std::nullopt;
    if (millivolts < 3000) return 0;
    double percent = 100;
    for (std::size_t i = 1; i < std::size(kCurve); ++i) {
        // Stops at the first point at or above the reading. For 3800 mV that is the pair 3740/25
        // and 3880/50, giving 25 + 60/140*25 = 35.7, which rounds to 36. Above 4380 mV no point
        // matches and the 100 stays.
        if (kCurve[i].Millivolts < millivolts) continue;
        const auto& low = kCurve[i - 1];
        const auto& high = kCurve[i];
        percent = low.Percent + (millivolts - low.Millivolts) / (high.Millivolts - low.Millivolts) *
                                    (high.Percent - low.Percent);
        break;
    }
    return static_cast<int>(std::round(percent));  // half away from zero
}

}  // namespace Tovra::Core::Adapters::FinalmouseProtocol
