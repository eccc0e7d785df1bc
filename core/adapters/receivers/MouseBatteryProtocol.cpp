/*
 * Builds the fixed query frames of the Compx, BitMouse and Xvi receiver families and decodes their
 * replies. Every frame is built once into a process-wide Frames object on first use. RequestSpan
 * and CompxRequestSpan hand out views into that object, and Allows compares an outgoing request
 * byte for byte with the same frames. The decoders return nullopt unless length, head, check byte
 * and value range all match. IsFeatureIdle and IsXviAsleep recognise replies that carry no
 * reading. Both check bytes are additive and wrap mod 256: CompxCheck is 0x55 minus the sum of
 * bytes 0..15, and BitMouseCheck is the sum from byte 2 onward.
 */
#include "core/adapters/receivers/MouseBatteryProtocol.h"

#include <algorithm>
#include <initializer_list>

#include "core/Errors.h"

namespace Tovra::Core::Adapters::MouseBatteryProtocol {

namespace {

using Span = std::span<const std::uint8_t>;

// Writes the prefix from byte 0; every byte after it, up to `length`, is zero.
Frame Build(std::initializer_list<std::uint8_t> prefix, std::size_t length) {
    Frame frame(length, 0);
    std::copy(prefix.begin(), prefix.end(), frame.begin());
    return frame;
}

Frame BuildCompx(std::uint8_t query) {
    auto frame = Build({0x08, query}, CompxLength);
    // The check covers bytes 0..15, where only bytes 0 and 1 are non-zero. For query byte q it is
    // 0x55 − 8 − q; for example, q = 0x10 gives 0x3D.
    frame[16] = CompxCheck(frame);
    return frame;
}

struct Frames {
    Frame Online = BuildCompx(CompxOnline);
    Frame Battery = BuildCompx(CompxBattery);
    Frame Model = BuildCompx(CompxModel);
    // Byte 1 is the BitMouse checksum of the bytes after it.
    Frame BitLevel = Build({0x08, 0x7D, 0x72, 0x02, 0x00, 0x01, 0x07, 0x01}, BitMouseLength);
    // Byte 1 is the sum of the later bytes: 0x72+0x02+0x01+0x0F+0x01 = 0x85 here, and with 0x07 in
    // place of 0x0F it is 0x7D for BitLevel. Byte 6 is the field TryBitMouseStrict expects the
    // reply to repeat.
    Frame BitCharge = Build({0x08, 0x85, 0x72, 0x02, 0x00, 0x01, 0x0F, 0x01}, BitMouseLength);
    Frame XviOld = Build({0x00, 0x00, 0x02, 0x8F, 0x01}, XviLength);
    Frame XviNew = Build({0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x83}, XviLength);
};

const Frames& All() {
    // The object is allocated once and never freed, so every span handed out stays valid for the
    // life of the process.
    static const auto* frames = new Frames();
    return *frames;
}

bool Equal(Span a, Span b) noexcept { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// Compares `head` against the bytes starting at `from`. A span too short to hold the whole head is
// a mismatch, not an out-of-range read.
bool HeadIs(Span bytes, std::initializer_list<std::uint8_t> head, std::size_t from = 0) noexcept {
    if (bytes.size() < from + head.size()) return false;
    return std::equal(head.begin(), head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
}

// The part of a Compx reply every query shares: its head, a data length in range and the check byte.
bool IsCompxReply(Span reply, std::uint8_t query, int minLength) noexcept {
    // Byte 5 is the reply's data length and must lie between minLength and 10. The size test comes
    // first, so byte 16 is readable before the check byte is compared.
    return reply.size() >= CompxLength && HeadIs(reply, {0x08, query, 0x00, 0x00, 0x00}) && reply[5] >= minLength &&
           reply[5] <= 10 && reply[16] == CompxCheck(reply);
}

}  // namespace

std::span<const std::uint8_t> RequestSpan(MouseFamily family, bool chargeFrame) {
    const auto& f = All();
    // The check comes before the switch, so asking the Compx or Xvi families for a charge frame
    // throws rather than returning their normal frame.
    if (chargeFrame && family != MouseFamily::BitMouse) throw ArgumentOutOfRangeError("family", "充电查询仅适用于 BitMouse");
    switch (family) {
        case MouseFamily::CompxOut:
        // Both Compx families send the battery frame here; the online and model frames come only
        // through CompxRequestSpan.
        case MouseFamily::CompxFeature: return f.Battery;
        case MouseFamily::BitMouse: return chargeFrame ? f.BitCharge : f.BitLevel;
        case MouseFamily::XviOld: return f.XviOld;
        case MouseFamily::XviNew: return f.XviNew;
        default: throw ArgumentOutOfRangeError("family", "没有该协议家族的查询报文");
    }
}

std::span<const std::uint8_t> CompxRequestSpan(std::uint8_t query) {
    const auto& f = All();
    switch (query) {
        case CompxOnline: return f.Online;
        case CompxBattery: return f.Battery;
        case CompxModel: return f.Model;
        default: throw ArgumentOutOfRangeError("query", "Compx 查询只有 0x03、0x04、0x10");
    }
}

// A request passes only when its length and every byte equal one of the family's built frames.
bool Allows(MouseFamily family, std::span<const std::uint8_t> request) noexcept {
    const auto& f = All();
    switch (family) {
        case MouseFamily::CompxOut:
        case MouseFamily::CompxFeature:
            return Equal(request, f.Online) || Equal(request, f.Battery) || Equal(request, f.Model);
        case MouseFamily::BitMouse: return Equal(request, f.BitLevel) || Equal(request, f.BitCharge);
        case MouseFamily::XviOld: return Equal(request, f.XviOld);
        case MouseFamily::XviNew: return Equal(request, f.XviNew);
        default: return false;
    }
}

// Sums into an int, so nothing wraps here; wrapping happens only where the callers narrow the
// result to a byte.
int Sum(std::span<const std::uint8_t> bytes) noexcept {
    int sum = 0;
    for (auto b : bytes) sum += b;
    return sum;
}

std::uint8_t CompxCheck(std::span<const std::uint8_t> frame) noexcept {
    // Only the first 16 bytes count, or fewer when the frame is shorter, and the cast wraps the
    // result mod 256.
    return static_cast<std::uint8_t>(0x55 - Sum(frame.first(std::min<std::size_t>(16, frame.size()))));
}

std::uint8_t BitMouseCheck(std::span<const std::uint8_t> frame) noexcept {
    // A frame of two bytes or fewer yields 0.
    return static_cast<std::uint8_t>(frame.size() > 2 ? Sum(frame.subspan(2)) : 0);
}

ChargingState Charge(std::uint8_t value) noexcept {
    switch (value) {
        case 0: return ChargingState::NotCharging;
        case 1: return ChargingState::Charging;
        default: return ChargingState::Unknown;
    }
}

std::optional<Battery> TryCompx(std::span<const std::uint8_t> reply) noexcept {
    // Requires exactly CompxLength bytes and a data length of at least 2, because level (byte 6)
    // and state (byte 7) are both read.
    if (reply.size() != CompxLength || !IsCompxReply(reply, CompxBattery, 2) || reply[6] > 100) return std::nullopt;
    return Battery{reply[6], Charge(reply[7])};
}

std::optional<Battery> TryCompxFromCollection(std::span<const std::uint8_t> report) noexcept {
    if (report.size() < CompxLength) return std::nullopt;
    // A collection's report may be longer than a Compx frame; only its first CompxLength bytes are
    // decoded.
    return TryCompx(report.first(CompxLength));
}

std::optional<bool> TryCompxOnline(std::span<const std::uint8_t> reply) noexcept {
    if (!IsCompxReply(reply, CompxOnline, 1)) return std::nullopt;
    // Any byte-6 value other than 1 reads as offline, not as undecodable.
    return reply[6] == 1;
}

std::optional<CidMid> TryCompxCidMid(std::span<const std::uint8_t> reply) noexcept {
    if (!IsCompxReply(reply, CompxModel, 2)) return std::nullopt;
    return CidMid{reply[6], reply[7]};
}

std::optional<std::uint8_t> TryBitMouseStrict(std::span<const std::uint8_t> reply, bool withChecksum,
                                              bool chargeFrame) noexcept {
    if (reply.size() != BitMouseLength || reply[0] != 0x08) return std::nullopt;
    // Some receivers echo the request back before (or instead of) answering it.
    if (Equal(reply, chargeFrame ? All().BitCharge : All().BitLevel)) return std::nullopt;
    if (withChecksum && reply[1] != BitMouseCheck(reply)) return std::nullopt;
    // With a checksum, byte 1 is the check and the fields start at byte 2; without one, they start
    // at byte 1.
    const std::size_t s = withChecksum ? 2 : 1;
    // A 0x72 followed by 0x73 is the push shape that IsBitMousePush accepts, so it is not taken as
    // an answer.
    if (reply[s] != 0x72 || reply[s + 1] == 0x73 || reply[s + 1] == 0xFF) return std::nullopt;
    // The reply must repeat the query's own field: 0x07 for level, 0x0F for charge.
    if (reply[s + 4] != (chargeFrame ? 0x0F : 0x07)) return std::nullopt;
    const int n = reply[s + 5];
    // n must be at least 1 and is capped at 56 with a checksum or 57 without one.
    if (n < 1 || n > 58 - static_cast<int>(s)) return std::nullopt;
    const std::uint8_t value = reply[s + 6];
    // A charge value is returned raw, without a range check.
    if (!chargeFrame && value > 100) return std::nullopt;
    return value;
}

std::optional<BitMouseValue> TryBitMouseLayout(std::span<const std::uint8_t> reply, BitMouseReply mode,
                                               bool chargeFrame) noexcept {
    switch (mode) {
        case BitMouseReply::WithoutChecksum:
        case BitMouseReply::WithChecksum: {
            const bool checksum = mode == BitMouseReply::WithChecksum;
            const auto value = TryBitMouseStrict(reply, checksum, chargeFrame);
            if (!value) return std::nullopt;
            return BitMouseValue{*value, checksum};
        }
        case BitMouseReply::Auto:
            // Auto tries the checksum layout first, so a reply that fits both layouts is reported
            // as checksummed.
            if (const auto value = TryBitMouseStrict(reply, true, chargeFrame)) return BitMouseValue{*value, true};
            if (const auto value = TryBitMouseStrict(reply, false, chargeFrame)) return BitMouseValue{*value, false};
            return std::nullopt;
    }
    return std::nullopt;
}

bool IsBitMousePush(std::span<const std::uint8_t> report) noexcept {
    if (report.size() != BitMouseLength || report[0] != 0x08) return false;
    if (report[1] == 0x72 && report[2] == 0x73) return true;
    // There are two push shapes. 0x72 0x73 at bytes 1–2 needs no check, while 0x72 0x73 at bytes
    // 2–3 needs byte 1 to equal the sum from byte 2.
    return report[2] == 0x72 && report[3] == 0x73 && report[1] == BitMouseCheck(report);
}

std::optional<Battery> TryXvi(std::span<const std::uint8_t> reply, MouseFamily family) noexcept {
    if (reply.size() != XviLength) return std::nullopt;
    std::size_t charge = 0;
    if (family == MouseFamily::XviOld) {
        if (!HeadIs(reply, {0x00, 0xA1, 0x02, 0x8F})) return std::nullopt;
        // XviOld keeps the charge state in byte 5 and the level in byte 6.
        charge = 5;
    } else if (family == MouseFamily::XviNew) {
        // XviNew accepts 0xA1 or 0xA2 in byte 1, then a fixed run in bytes 2 to 6. Its charge
        // state is in byte 7 and its level in byte 8.
        if (reply[0] != 0x00 || (reply[1] != 0xA1 && reply[1] != 0xA2) ||
            !HeadIs(reply, {0x00, 0x02, 0x02, 0x00, 0x83}, 2))
            return std::nullopt;
        charge = 7;
    } else {
        return std::nullopt;
    }
    const std::uint8_t percentage = reply[charge + 1];
    if (percentage > 100) return std::nullopt;
    return Battery{percentage, Charge(reply[charge])};
}

bool IsXviAsleep(std::span<const std::uint8_t> reply, MouseFamily family) noexcept {
    if (reply.size() != XviLength) return false;
    // The sleeping heads differ from the answer heads in byte 1, so a reply is never both asleep
    // and a reading.
    if (family == MouseFamily::XviOld) return HeadIs(reply, {0x00, 0x02, 0x02, 0x8F});
    if (family == MouseFamily::XviNew) return HeadIs(reply, {0x00, 0xA4, 0x00, 0x02, 0x02, 0x00, 0x83});
    return false;
}

bool IsFeatureIdle(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                   MouseFamily family) noexcept {
    if (reply.size() != request.size()) return false;
    // An empty reply against an empty request counts as idle, since all_of over no bytes is true.
    const auto body = reply.empty() ? reply : reply.subspan(1);
    if (std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0x00; })) return true;
    if (std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0xFF; })) return true;
    if (Equal(reply, request)) return true;
    // The XviNew head tested here is the first seven bytes of its request. An echo counts as idle
    // even when its later bytes differ from the request.
    return family == MouseFamily::XviNew && reply.size() == XviLength &&
           HeadIs(reply, {0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x83});
}

}  // namespace Tovra::Core::Adapters::MouseBatteryProtocol
