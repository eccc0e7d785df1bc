/*
 * Builds, checks and decodes the frames of the two MCHOSE protocols. The keyboard side compares a
 * request with the fixed kRequest and validates a 20-byte reply by its header, a range check and
 * an optional checksum. The mouse side derives its only two allowed requests from EncodeStatus and
 * caches them. It decodes replies whose vendor id and battery bytes are bit-inverted, and
 * IsIdleReply lets the adapter tell an empty answer from a malformed one.
 */
#include "core/adapters/mchose/MchoseProtocols.h"

#include <algorithm>
#include <numeric>

#include "core/Errors.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"

namespace Tovra::Core::Adapters {

namespace {

bool AllEqual(std::span<const std::uint8_t> bytes, std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // The four-iterator std::equal returns false when the sizes differ, so length is part of
    // equality.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::uint8_t Inverted(std::uint8_t value) { return static_cast<std::uint8_t>(~value); }

}  // namespace

namespace MchoseKbProtocol {

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
    // The bytes are summed as unsigned and truncated to 8 bits. For example, kRequest sums to
    // 0x13+0x4A+0x01+0x02 = 0x60.
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

bool AllowsRequest(std::span<const std::uint8_t> request) { return SameBytes(request, kRequest); }

std::optional<int> TryDecodeBattery(std::span<const std::uint8_t> reply) {
    if (reply.size() != 20 || reply[0] != 0x13 || reply[1] != 0x4A || reply[5] > 100) return std::nullopt;
    // An echo of the request, or a reply that is all zeros after the header, carries no reading.
    if (SameBytes(reply, kRequest) || AllEqual(reply.subspan(2), 0)) return std::nullopt;
    // A checksum byte of 0 is accepted unchecked; any other value must equal the sum of bytes 0 to
    // 18.
    if (reply[19] != 0 && reply[19] != Checksum(reply.first(19))) return std::nullopt;
    // A 0 % reply must prove itself with a checksum or byte 6.
    if (reply[19] == 0 && reply[5] == 0 && reply[6] == 0) return std::nullopt;
    return reply[5];
}

}  // namespace MchoseKbProtocol

namespace MchoseMouseProtocol {

namespace {
constexpr std::uint16_t kVendorA = 0x3837;
constexpr std::uint16_t kVendorB = 0x5253;

const std::vector<std::uint8_t>& Fixed(std::uint16_t length) {
    // Function-local statics are built once, so Fixed always returns references to the same two
    // frames.
    static const auto shortRequest = EncodeStatus(0x11, 21);
    static const auto longRequest = EncodeStatus(0x12, 65);
    if (length == 21) return shortRequest;
    if (length == 65) return longRequest;
    throw ArgumentOutOfRangeError("length", "迈从鼠标特征报告只有 21 或 65 字节");
}
}  // namespace

std::uint8_t ReportId(std::optional<std::uint16_t> featureLength) {
    if (featureLength == 21) return 0x11;
    if (featureLength == 65) return 0x12;
    // 0 matches neither mouse header, so TryDecode rejects any reply when this function returns 0.
    return 0;
}

std::vector<std::uint8_t> EncodeStatus(std::uint8_t reportId, int length) {
    // A negative length is clamped and yields an empty frame.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(std::max(length, 0)), 0xFF);
    if (!frame.empty()) frame[0] = reportId;
    if (frame.size() > 1) frame[1] = 0xF9;
    return frame;
}

std::vector<std::uint8_t> Request(std::uint16_t length) { return Fixed(length); }

bool Allows(std::span<const std::uint8_t> request) {
    return (request.size() == 21 && SameBytes(request, Fixed(21))) ||
           (request.size() == 65 && SameBytes(request, Fixed(65)));
}

std::optional<MouseStatus> TryDecode(std::span<const std::uint8_t> reply, std::uint8_t reportId) {
    // The size must agree with the report id: a 21-byte reply decodes only with 0x11, and a
    // 65-byte reply only with 0x12.
    if ((reply.size() != 21 && reply.size() != 65) ||
        ReportId(static_cast<std::uint16_t>(reply.size())) != reportId)
        return std::nullopt;
    if (reply[0] != reportId || reply[1] != 0xF9) return std::nullopt;
    // Bytes 2 and 3 form a little-endian value that is then inverted. For example, 0xC8 0xC7 gives
    // 0xC7C8, and ~0xC7C8 is 0x3837.
    const auto vendor = static_cast<std::uint16_t>(~(reply[2] | (reply[3] << 8)));
    if (vendor != kVendorA && vendor != kVendorB) return std::nullopt;
    // For example, a byte of 0x9B inverts to 0x64, which is 100 %.
    const int percentage = Inverted(reply[11]);
    if (percentage > 100) return std::nullopt;
    return MouseStatus{.Percentage = percentage, .Charging = MouseBatteryProtocol::Charge(Inverted(reply[12]))};
}

bool IsIdleReply(std::span<const std::uint8_t> reply) {
    // An echo of either request, or an all-zero frame of any length, counts as idle.
    if (Allows(reply) || AllEqual(reply, 0)) return true;
    if (reply.size() < 2) return false;
    const auto rest = reply.subspan(2);
    // After the first two bytes, zeros behind 0x00, 0x06 or 0xF9 are idle, and so are 0xFF bytes
    // behind 0xF9.
    if ((reply[1] == 0x00 || reply[1] == 0x06 || reply[1] == 0xF9) && AllEqual(rest, 0x00)) return true;
    return reply[1] == 0xF9 && AllEqual(rest, 0xFF);
}

}  // namespace MchoseMouseProtocol
}  // namespace Tovra::Core::Adapters
