/*
 * Encodes the fixed read-only requests of several non-Corsair peripherals and decodes their
 * battery replies. EncodeRequest builds a request of a given length. AllowsRequest and
 * AllowsScyrox2E accept a request only if it equals what the matching encoder would build at that
 * length. Each TryDecode function checks a reply's markers, length and any check byte before it
 * reports a level, a charging state or sleep, and TryDecode picks one by protocol kind. The Scyrox
 * request depends on a report id, which TryResolveScyroxReportIds reads from the collection's
 * report-id text.
 */
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "core/Errors.h"
#include "core/Text.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"

namespace Tovra::Core::Adapters::ExtendedPeripheralProtocol {

namespace {

using Reply = std::span<const std::uint8_t>;
using K = ExtendedProtocolKind;

constexpr std::array<std::uint8_t, 9> kAudezeRequest{0x06, 0x07, 0x80, 0x05, 0x5A, 0x03, 0x00, 0xD6, 0x0C};
constexpr std::array<std::uint8_t, 4> kAudezeMarker{0xD6, 0x0C, 0x00, 0x00};
constexpr std::array<std::uint8_t, 9> kMchoseV3Request{0x4D, 0x01, 0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x08};

// Only kinds numbered 0 through AudezeMaxwell count as having a fixed request; the Scyrox request
// is built by EncodeScyrox2E instead.
bool IsRequestKind(K kind) {
    const auto value = static_cast<std::int32_t>(kind);
    return value >= 0 && value <= static_cast<std::int32_t>(K::AudezeMaxwell);
}

bool AnyNonZero(Reply bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
}

bool AllEqual(Reply bytes, std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

// Some receivers prepend report id 0 to their 32-byte answer.
Reply Unwrap33(Reply reply) { return reply.size() == 33 && reply[0] == 0 ? reply.subspan(1) : reply; }

ExtendedStatus Asleep() { return ExtendedStatus{.Asleep = true}; }

// Asleep reports no percentage; Level leaves charging Unknown unless a state is passed.
ExtendedStatus Level(int percentage, ChargingState charging = ChargingState::Unknown) {
    return ExtendedStatus{.Percentage = percentage, .Charging = charging};
}

// Zero is refused as well as anything above 100.
bool InRange1To100(std::uint8_t value) { return value >= 1 && value <= 100; }

}  // namespace

// The shortest length EncodeRequest accepts, covering the fixed bytes each request writes: the
// nine-byte Mchose and Audeze arrays, index 2 for Aula, and index 1 for the others.
int MinRequestLength(ExtendedProtocolKind kind) {
    switch (kind) {
        case K::PulsarSonix: return 65;
        case K::MchoseV3_4D:
        case K::AudezeMaxwell: return 9;
        case K::AulaF87Kb: return 3;
        default: return 2;
    }
}

std::vector<std::uint8_t> EncodeRequest(ExtendedProtocolKind kind, int length) {
    if (!IsRequestKind(kind)) throw ArgumentOutOfRangeError("protocol", "该协议没有固定请求");
    if (length < MinRequestLength(kind)) throw ArgumentOutOfRangeError("length", "请求长度不足");
    // Zero-filled, so every byte not set below stays 0 at any length.
    std::vector<std::uint8_t> request(static_cast<std::size_t>(length), 0);
    switch (kind) {
        case K::PulsarSonix:
            request[2] = 0x08;
            request[3] = 0x81;
            request[4] = 0x01;
            // The Pulsar request also ends with 0x8A at index 63.
            request[63] = 0x8A;
            break;
        case K::Eweadn30: request[1] = 0x30; break;
        case K::AjazzV2Max: request[1] = 0x10; break;
        case K::AjazzGearHubV5: request[1] = 0xF7; break;
        case K::MchoseV3_4D: std::copy(kMchoseV3Request.begin(), kMchoseV3Request.end(), request.begin()); break;
        case K::AulaF87Kb:
            request[1] = 0xAA;
            request[2] = 0x10;
            break;
        case K::KeychronB3:
            request[0] = 0xB3;
            request[1] = 0x06;
            break;
        case K::AudezeMaxwell: std::copy(kAudezeRequest.begin(), kAudezeRequest.end(), request.begin()); break;
        case K::Scyrox2E: break;  // refused above
    }
    return request;
}

bool AllowsRequest(ExtendedProtocolKind kind, std::span<const std::uint8_t> request) {
    // The length test comes first so EncodeRequest cannot throw. The request must then match the
    // encoding at its own length byte for byte, so any nonzero padding is refused.
    if (!IsRequestKind(kind) || request.size() < static_cast<std::size_t>(MinRequestLength(kind))) return false;
    const auto expected = EncodeRequest(kind, static_cast<int>(request.size()));
    return std::equal(request.begin(), request.end(), expected.begin(), expected.end());
}

std::vector<std::uint8_t> EncodeScyrox2E(std::uint8_t reportId) {
    std::vector<std::uint8_t> request(64, 0);
    request[0] = reportId;
    request[1] = 0x2E;
    request[3] = 0x03;
    // Wraps modulo 256: report id 0x08 gives 0x39, and 0xD0 gives 0x01.
    request[63] = static_cast<std::uint8_t>(reportId + 0x31);
    return request;
}

bool AllowsScyrox2E(std::span<const std::uint8_t> request) {
    if (request.size() != 64) return false;
    // The request's first byte is taken as its report id, so any id passes if the rest matches.
    const auto expected = EncodeScyrox2E(request[0]);
    return std::equal(request.begin(), request.end(), expected.begin(), expected.end());
}

std::optional<std::string> LookupScyroxModel(std::uint16_t productId) {
    // Unlisted product ids give no name.
    switch (productId) {
        case 3: return "Scyrox V12L";
        case 5: return "Scyrox V12M";
        case 7: return "Scyrox V12L-U";
        case 9: return "Scyrox V12M-U";
        case 11: return "Scyrox V6S";
        case 13: return "Scyrox V8S";
        default: return std::nullopt;
    }
}

std::optional<std::uint8_t> TryResolveSingleReportId(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view view = *text;
    // Leading and trailing spaces, tabs and line breaks are trimmed; blank text gives nothing.
    const auto first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    view = view.substr(first, view.find_last_not_of(" \t\r\n") - first + 1);
    // The text 00(raw), in any letter case, resolves to report id 0.
    if (EqualsIgnoreCase(view, "00(raw)")) return std::uint8_t{0};
    // A comma means several ids, so no single id is returned.
    if (view.find(',') != std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    // The rest is read as bare hexadecimal with no prefix: 1A gives 26, while 0x1A fails on the x.
    for (char c : view) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        // Stops as soon as the value passes 0xFF, so a long digit string cannot overflow.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<ScyroxReportIds> TryResolveScyroxReportIds(const HidInterface& collection) {
    const auto input = TryResolveSingleReportId(collection.InputReportIds);
    const auto output = TryResolveSingleReportId(collection.OutputReportIds);
    // Both the input and the output direction must name exactly one id.
    if (!input || !output) return std::nullopt;
    return ScyroxReportIds{.Input = *input, .Output = *output};
}

std::optional<ExtendedStatus> TryDecodePulsarSonix(std::span<const std::uint8_t> reply) {
    // Bytes 2..4 echo the request's 08 81 01, and byte 7 is the level.
    if (reply.size() < 8 || reply[2] != 0x08 || reply[3] != 0x81 || reply[4] != 0x01 || reply[7] > 100)
        return std::nullopt;
    if (reply.size() >= 65) {
        // A full-length reply equal to the request is the request read back.
        if (AllowsRequest(K::PulsarSonix, reply)) return std::nullopt;  // the request echoed
        // A full-length frame with no level, the trailing 8A and a zero after it is treated as
        // idle.
        const bool idle = reply[5] == 0 && reply[6] == 0 && reply[7] == 0 && reply[63] == 0x8A && reply[64] == 0;
        if (idle) return std::nullopt;
    }
    // A zero level counts only if some byte from 5 on is nonzero.
    if (reply[7] == 0 && !AnyNonZero(reply.subspan(5))) return std::nullopt;
    return Level(reply[7]);
}

std::optional<ExtendedStatus> TryDecodeEweadn(std::span<const std::uint8_t> reply) {
    if (reply.size() < 15) return std::nullopt;
    // The size is tested before unwrapping: a 33-byte reply leaves 32 bytes and any other stays at
    // least 15, so r[13] is in range.
    const auto r = Unwrap33(reply);
    // A first byte of 0x02 reports sleep before any other check.
    if (r[0] == 0x02) return Asleep();
    if (r[0] != 0x30 || r[1] != 0 || r[13] > 100 || !AnyNonZero(r.subspan(1))) return std::nullopt;
    // Example: r[12] = 1 and r[13] = 80 give 80 percent, charging.
    auto status = Level(r[13], r[12] != 0 ? ChargingState::Charging : ChargingState::NotCharging);
    // Bytes 4..7 are compared as four characters against two known codes; any other code leaves
    // Model unset.
    const std::string_view code(reinterpret_cast<const char*>(r.data() + 4), 4);
    if (code == "M156") status.Model = "EWEADN S9";
    else if (code == "M302") status.Model = "EWEADN H2";
    return status;
}

std::optional<ExtendedStatus> TryDecodeAjazzV2Max(std::span<const std::uint8_t> reply, bool wired) {
    if (reply.size() < 32) return std::nullopt;
    const auto r = Unwrap33(reply);
    // Short form: C0 01 then the level, with no checksum.
    if (r[0] == 0xC0 && r[1] == 0x01 && InRange1To100(r[2])) return Level(r[2]);
    if (r[0] != 0x10 || r[1] != 0x00 || r[2] != 0x01 || r[3] != 0x0B) return std::nullopt;
    // The low byte of the sum of r[4]..r[30] must equal r[31].
    const auto sum = std::accumulate(r.begin() + 4, r.begin() + 31, 0u);
    if (static_cast<std::uint8_t>(sum) != r[31] || !InRange1To100(r[13])) return std::nullopt;
    // Charging is reported only on the cable and only when r[14] is 0; on the receiver a valid
    // reply always reads as not charging.
    return Level(r[13], wired && r[14] == 0 ? ChargingState::Charging : ChargingState::NotCharging);
}

std::optional<ExtendedStatus> TryDecodeAjazzGearHubV5(std::span<const std::uint8_t> reply) {
    if (reply.size() < 6 || reply[0] != 0) return std::nullopt;
    const auto rest = reply.subspan(1);
    // All-zero or all-0xFF bytes after the report id, the request's 0xF7 echoed in byte 1, or a
    // nonzero byte 5 all count as sleep, before the level is checked.
    if (AllEqual(rest, 0x00) || AllEqual(rest, 0xFF) || reply[1] == 0xF7 || reply[5] != 0) return Asleep();
    if (!InRange1To100(reply[3])) return std::nullopt;
    return Level(reply[3]);
}

std::optional<ExtendedStatus> TryDecodeMchoseV3(std::span<const std::uint8_t> reply) {
    if (reply.size() < 22 || reply[0] != 0x4D || reply[5] != 0x09 || reply[6] != 0x00) return std::nullopt;
    const std::size_t n = reply[7];
    // Example: n = 13 puts the check byte at 21, which the 22-byte minimum covers; a larger n must
    // also fit inside the reply.
    if (n < 13 || n + 8 >= reply.size()) return std::nullopt;
    std::uint8_t check = 0;
    for (std::size_t i = 2; i <= n + 7; ++i) check ^= reply[i];
    if (check != reply[n + 8]) return std::nullopt;
    // Byte 18 is the awake flag; byte 19 goes through MouseBatteryProtocol::Charge, and byte 20 is
    // the level.
    if (reply[18] == 0) return Asleep();
    if (reply[20] > 100) return std::nullopt;
    return Level(reply[20], MouseBatteryProtocol::Charge(reply[19]));
}

std::optional<ExtendedStatus> TryDecodeAulaF87(std::span<const std::uint8_t> reply) {
    // With a leading report id 0 the frame shifts by one: 00 55 10 puts the level at 26, and 55 10
    // puts it at 25.
    if (reply.size() >= 27 && reply[0] == 0x00 && reply[1] == 0x55 && reply[2] == 0x10 && InRange1To100(reply[26]))
        return Level(reply[26]);
    if (reply.size() >= 26 && reply[0] == 0x55 && reply[1] == 0x10 && InRange1To100(reply[25]))
        return Level(reply[25]);
    return std::nullopt;
}

std::optional<ExtendedStatus> TryDecodeKeychron(std::span<const std::uint8_t> reply) {
    // B4 06 answers the B3 06 request; the level is byte 20.
    if (reply.size() < 21 || reply[0] != 0xB4 || reply[1] != 0x06 || reply[20] > 100) return std::nullopt;
    return Level(reply[20]);
}

std::optional<ExtendedStatus> TryDecodeAudeze(std::span<const std::uint8_t> reply) {
    if (reply.size() < 6 || reply[0] != 0x07) return std::nullopt;
    // A value above 100 after a marker is some other field: look for the next marker.
    for (std::size_t s = 0; s + 5 <= reply.size();) {
        const auto found = std::search(reply.begin() + static_cast<std::ptrdiff_t>(s), reply.end(),
                                       kAudezeMarker.begin(), kAudezeMarker.end());
        if (found == reply.end()) return std::nullopt;
        const auto p = static_cast<std::size_t>(found - reply.begin());
        // The value is the byte right after the four marker bytes, so a marker that ends at the
        // last byte gives nothing.
        if (p + 4 >= reply.size()) return std::nullopt;
        if (reply[p + 4] <= 100) return Level(reply[p + 4]);
        // The search resumes one byte past this marker.
        s = p + 1;
    }
    return std::nullopt;
}

std::optional<ExtendedStatus> TryDecodeScyrox2E(std::span<const std::uint8_t> reply, std::uint8_t reportId) {
    if (reply.size() != 64 || reply[0] != reportId || reply[1] != 0x2E) return std::nullopt;
    // An exact copy of the request, check byte included, is the request read back.
    if (AllowsScyrox2E(reply)) return std::nullopt;  // the request echoed
    if (reply[62] == 1) return Asleep();
    // Byte 62 above 1, or flag bytes 5 and 6 above 1, mean the frame is not a status.
    if (reply[62] != 0 || reply[5] > 1 || reply[6] > 1) return std::nullopt;
    // Byte 6 is 0 when the device sleeps.
    if (reply[6] == 0) return Asleep();
    if (reply[4] > 100) return std::nullopt;
    auto status = Level(reply[4], MouseBatteryProtocol::Charge(reply[5]));
    // The vendor and product ids are little-endian at 12..13 and 14..15. The model is looked up
    // only for vendor 0 or 0x395A, and it stays unset when the product id is unlisted.
    const auto vendor = static_cast<std::uint16_t>(reply[12] | (reply[13] << 8));
    const auto product = static_cast<std::uint16_t>(reply[14] | (reply[15] << 8));
    if (vendor == 0 || vendor == 0x395A) status.Model = LookupScyroxModel(product);
    return status;
}

std::optional<ExtendedStatus> TryDecode(ExtendedProtocolKind kind, std::span<const std::uint8_t> reply, bool wired,
                                        std::uint8_t reportId) {
    // wired matters only to AjazzV2Max and reportId only to Scyrox2E; a kind outside the
    // enumerators gives nothing.
    switch (kind) {
        case K::PulsarSonix: return TryDecodePulsarSonix(reply);
        case K::Eweadn30: return TryDecodeEweadn(reply);
        case K::AjazzV2Max: return TryDecodeAjazzV2Max(reply, wired);
        case K::AjazzGearHubV5: return TryDecodeAjazzGearHubV5(reply);
        case K::MchoseV3_4D: return TryDecodeMchoseV3(reply);
        case K::AulaF87Kb: return TryDecodeAulaF87(reply);
        case K::KeychronB3: return TryDecodeKeychron(reply);
        case K::AudezeMaxwell: return TryDecodeAudeze(reply);
        case K::Scyrox2E: return TryDecodeScyrox2E(reply, reportId);
    }
    return std::nullopt;
}

}  // namespace Tovra::Core::Adapters::ExtendedPeripheralProtocol
