/*
 * Builds and checks the BlackShark receivers' frames without touching a device. EncodeMediaTek and
 * EncodeBlackShark2020 produce the requests. TryMediaTek accepts a MediaTek reply only when it
 * echoes the request it answers, and TryDecodeBlackShark2020 turns a 2020 get-feature reply into
 * an off flag, a level and a charging state. Checksum serves both the encoder and the reply check,
 * so both sides use the same XOR ending at byte 61. Nothing here keeps state between calls.
 */
#include "core/adapters/razer/RazerHeadsetProtocol.h"

#include <algorithm>

#include "core/Errors.h"

namespace Tovra::Core::Adapters::RazerHeadsetProtocol {

namespace {

constexpr std::array<std::uint8_t, 9> kRequest2020{0xFF, 0x0A, 0x00, 0xFD, 0x04, 0x12, 0xF1, 0x02, 0x05};
constexpr std::array<std::uint8_t, 9> kNoNewReply{0xFF, 0x01, 0x00, 0xFE, 0x12, 0x04, 0x1F, 0x08, 0x05};
constexpr std::array<std::uint8_t, 9> kStatusReply{0xFF, 0x0F, 0x05, 0xFE, 0x12, 0x04, 0x1F, 0x08, 0x05};

// The length test comes first, so std::equal never reads past the end of a frame shorter than the
// prefix.
bool StartsWith(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> prefix) {
    return frame.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), frame.begin());
}

// Maps the 2020 reply's state byte (byte 11). States 1 to 3 all count as not charging, and any
// value not listed becomes Unknown.
ChargingState StateOf2020(std::uint8_t state) noexcept {
    switch (state) {
        case 1:
        case 2:
        case 3: return ChargingState::NotCharging;
        case 6: return ChargingState::Full;
        case 9: return ChargingState::Charging;
        default: return ChargingState::Unknown;
    }
}

}  // namespace

bool IsMediaTekProduct(std::uint16_t productId) noexcept {
    return productId == PID_V2HyperSpeed || productId == PID_V3Pro || productId == PID_V3;
}

// Worked example: a V2 HyperSpeed query with sequence 5 gets byte 2 = 0x60|5 = 0x65, byte 10 = the
// command, and byte 62 = the XOR of bytes 0..61 counted from byte 0.
Frame EncodeMediaTek(std::uint16_t productId, std::uint8_t query, std::uint8_t sequence) {
    const bool v2 = productId == PID_V2HyperSpeed;
    const bool commandListed = query == CMD_Battery || query == CMD_Charging || (query == CMD_Link && v2);
    // Capping the sequence at 0x1F keeps it in the low five bits, so the OR never disturbs the
    // 0x60. The V3s always send byte 2 = 0x60.
    if (!IsMediaTekProduct(productId) || !commandListed || sequence > 0x1F || (!v2 && sequence != 0))
        throw ArgumentOutOfRangeError("query", "不是 BlackShark 的只读查询");
    Frame request{};
    request[0] = MediaTekReportId;
    request[2] = static_cast<std::uint8_t>(0x60 | sequence);
    request[6] = 0x04;
    // Only the link query leaves byte 9 zero. TryMediaTek later requires the reply to echo this
    // byte.
    request[9] = query == CMD_Link ? 0x00 : 0x80;
    request[10] = query;
    request[62] = Checksum(request, 0);
    return request;
}

std::optional<MediaTekReply> TryMediaTek(std::span<const std::uint8_t> r, std::span<const std::uint8_t> q,
                                         std::uint16_t productId) noexcept {
    // The request is needed because a valid reply must repeat its bytes 2, 9 and 10.
    if (!IsMediaTekProduct(productId) || r.size() != FrameLength || q.size() != FrameLength) return std::nullopt;
    // n is the reply's data count, and byte 6 must be n+4. For example, n = 1 needs byte 6 = 5.
    const std::uint8_t n = r[12];
    if (r[0] != 0x02 || r[1] != 0x02 || r[2] != q[2] || n < 1 || n > 49 || r[6] != n + 4 || r[9] != q[9] ||
        r[10] != q[10] || r[11] != 0x01 || r[63] != 0x00)
        return std::nullopt;
    if (productId == PID_V2HyperSpeed && r[8] != 0x80) return std::nullopt;
    // The V2 HyperSpeed firmware leaves the report id out of its checksum, the V3 includes it,
    // and V3 Pro firmwares have been seen doing either.
    for (int start : {0, 1}) {
        // The V2 HyperSpeed tries only start 1 and the V3 only start 0, while the V3 Pro tries 0
        // and then 1. The start that matched is returned with the value from byte 13.
        if (start == 0 && productId == PID_V2HyperSpeed) continue;
        if (start == 1 && productId == PID_V3) continue;
        if (r[62] == Checksum(r, start)) return MediaTekReply{.Value = r[13], .ChecksumStart = start};
    }
    return std::nullopt;
}

std::uint8_t Checksum(std::span<const std::uint8_t> frame, int start) {
    // The loop reads up to index 61, so 62 bytes are the least it can work on.
    if (frame.size() < 62) throw ArgumentOutOfRangeError("frame", "至少需要 62 字节");
    std::uint8_t sum = 0;
    // A negative start is clamped to 0. A start above 61 returns 0, because the loop body never
    // runs.
    for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i <= 61; ++i) sum ^= frame[i];
    return sum;
}

ChargingState MediaTekCharging(std::uint8_t value) noexcept {
    switch (value) {
        case 0x00: return ChargingState::NotCharging;
        case 0x01:
        case 0x02: return ChargingState::Charging;
        default: return ChargingState::Unknown;
    }
}

Frame EncodeBlackShark2020() {
    Frame request{};
    // Only the first nine bytes are set; the rest of the 64-byte frame stays zero.
    std::copy(kRequest2020.begin(), kRequest2020.end(), request.begin());
    return request;
}

std::optional<BlackShark2020Reply> TryDecodeBlackShark2020(std::span<const std::uint8_t> r) noexcept {
    if (r.size() != FrameLength) return std::nullopt;
    // The no-new-reply prefix is tested before the status prefix and yields Off with no level.
    if (StartsWith(r, kNoNewReply)) return BlackShark2020Reply{.Off = true};
    if (!StartsWith(r, kStatusReply) || r[14] > 100) return std::nullopt;
    // Bytes 12 and 13 form a big-endian value. For example, 0x0F and 0xA0 give 0x0FA0 = 4000.
    const auto raw = static_cast<std::uint16_t>((r[12] << 8) | r[13]);
    // A status reply with zero voltage is reported as Off, the same way as a no-new-reply frame.
    if (raw == 0) return BlackShark2020Reply{.Off = true};
    const auto charging = StateOf2020(r[11]);
    // Only state 9 hides the level. Full (state 6) and the not-charging states still report byte
    // 14.
    return BlackShark2020Reply{
        .Off = false,
        .Percentage = charging == ChargingState::Charging ? std::nullopt : std::optional<int>(r[14]),
        .Charging = charging,
        .Raw = raw};
}

}  // namespace Tovra::Core::Adapters::RazerHeadsetProtocol
