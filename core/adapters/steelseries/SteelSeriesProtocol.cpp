/*
 * Holds the SteelSeries model table and the request and reply codecs for each protocol kind.
 * Models builds the table once, and Find returns the first row with a product id. Encode zero-pads
 * a request template and sends it through AllowsRequest's whitelist. Each decoder returns an empty
 * SteelSeriesDecoded for a reply it does not know, Off for a reply it knows that reports the
 * device absent, and Online with a percentage and charging state otherwise. The two-step kinds
 * instead use bool-returning TryDecode functions with out parameters.
 */
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

#include <algorithm>
#include <initializer_list>

#include "core/adapters/AdapterPattern.h"

namespace Tovra::Core::Adapters::SteelSeriesProtocol {

namespace {

using Kind = SteelSeriesProtocolKind;
using Bytes = std::span<const std::uint8_t>;

// Recognised but not connected; every other field except the estimate flag keeps its default.
SteelSeriesDecoded Off(bool estimated) {
    return SteelSeriesDecoded{.Recognised = true, .IsEstimated = estimated};
}

SteelSeriesDecoded Online(int percentage, bool estimated, ChargingState charging) {
    return SteelSeriesDecoded{.Recognised = true,
                              .Connected = true,
                              .Percentage = percentage,
                              .IsEstimated = estimated,
                              .Charging = charging};
}

// Caps a raw byte. For example, 0xFF with limit 100 gives 100, and with limit 4 gives 4.
int AtMost(std::uint8_t value, int limit) {
    return std::min<int>(value, limit);
}

// An index at or past the end counts as all zeros, so ZerosFrom(r, 2) holds for a two-byte
// request.
bool ZerosFrom(Bytes bytes, std::size_t from) {
    return from >= bytes.size() || std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                               [](std::uint8_t b) { return b == 0; });
}

bool OneOf(std::uint8_t value, std::initializer_list<std::uint8_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The five kinds DecodeB0 handles; for any other kind it rejects even a frame that starts with B0.
bool IsB0Kind(Kind kind) {
    return kind == Kind::Nova7 || kind == Kind::Nova7Discrete || kind == Kind::Nova5 || kind == Kind::Arctis7Plus ||
           kind == Kind::GameBuds;
}

ChargingState ChargingIf(bool charging) {
    return charging ? ChargingState::Charging : ChargingState::NotCharging;
}

// The older base stations (Arctis 9, Pro Wireless) put a 00 report id in front of some replies only.
Bytes DropLeadingZeroWhen(Bytes reply, bool secondByteFits) {
    // A lone zero is never dropped: the reply needs a second byte, and that byte must pass the
    // caller's check.
    return reply.size() >= 2 && reply[0] == 0x00 && secondByteFits ? reply.subspan(1) : reply;
}

// Rows with a fixed interface list, an optional usage page and no usage; every such row is a
// headset.
SteelSeriesModel Fixed(std::uint16_t pid, std::string name, Kind kind, std::vector<std::uint8_t> interfaces,
                       std::optional<std::uint16_t> usagePage = std::nullopt) {
    return SteelSeriesModel{.Pid = pid,
                            .Name = std::move(name),
                            .Kind = DeviceKind::Headset,
                            .Protocol = kind,
                            .Interfaces = std::move(interfaces),
                            .UsagePage = usagePage};
}

// Find returns the first row with a product id, so the order of rows decides which name a repeated
// id gets.
std::vector<SteelSeriesModel> BuildModels() {
    return {
        HeadsetB0(0x22A1, "SteelSeries Arctis Nova 7", Kind::Nova7),
        HeadsetB0(0x2202, "SteelSeries Arctis Nova 7", Kind::Nova7Discrete),
        HeadsetB0(0x227E, "SteelSeries Arctis Nova 7 Gen 2", Kind::Nova7),
        HeadsetB0(0x2206, "SteelSeries Arctis Nova 7X", Kind::Nova7Discrete),
        HeadsetB0(0x2258, "SteelSeries Arctis Nova 7X", Kind::Nova7),
        HeadsetB0(0x229E, "SteelSeries Arctis Nova 7X", Kind::Nova7),
        HeadsetB0(0x22AD, "SteelSeries Arctis Nova 7X", Kind::Nova7),
        HeadsetB0(0x22A4, "SteelSeries Arctis Nova 7X", Kind::Nova7Discrete),
        HeadsetB0(0x22A5, "SteelSeries Arctis Nova 7X", Kind::Nova7),
        HeadsetB0(0x223A, "SteelSeries Arctis Nova 7 Diablo IV", Kind::Nova7Discrete),
        HeadsetB0(0x22A9, "SteelSeries Arctis Nova 7 Diablo IV", Kind::Nova7),
        HeadsetB0(0x227A, "SteelSeries Arctis Nova 7 WoW Edition", Kind::Nova7Discrete),
        HeadsetB0(0x2232, "SteelSeries Arctis Nova 5", Kind::Nova5),
        HeadsetB0(0x2253, "SteelSeries Arctis Nova 5X", Kind::Nova5),
        HeadsetB0(0x220A, "SteelSeries Arctis Nova 7P", Kind::Nova7Discrete),
        HeadsetB0(0x22A7, "SteelSeries Arctis Nova 7P", Kind::Nova7),
        HeadsetB0(0x2298, "SteelSeries Arctis Nova 7P", Kind::Nova7),
        HeadsetB0(0x2269, "SteelSeries Arctis Nova 3P Wireless", Kind::Nova5),
        HeadsetB0(0x226D, "SteelSeries Arctis Nova 3X Wireless", Kind::Nova5),
        HeadsetB0(0x220E, "SteelSeries Arctis 7+", Kind::Arctis7Plus),
        HeadsetB0(0x2212, "SteelSeries Arctis 7+ PS5", Kind::Arctis7Plus),
        HeadsetB0(0x2216, "SteelSeries Arctis 7+ Xbox", Kind::Arctis7Plus),
        HeadsetB0(0x2236, "SteelSeries Arctis 7+ Destiny", Kind::Arctis7Plus),
        HeadsetB0(0x230A, "SteelSeries Arctis GameBuds", Kind::GameBuds),
        HeadsetB0(0x2317, "SteelSeries Arctis GameBuds X", Kind::GameBuds),
        Fixed(0x12B3, "SteelSeries Arctis 1 Wireless", Kind::Arctis1, {3}, 0xFF43),
        Fixed(0x12B6, "SteelSeries Arctis 1 Wireless Xbox", Kind::Arctis1, {3}, 0xFF43),
        Fixed(0x12D7, "SteelSeries Arctis 7X", Kind::Arctis1, {3}, 0xFF43),
        Fixed(0x12D5, "SteelSeries Arctis 7P", Kind::Arctis1, {3}, 0xFF43),
        Fixed(0x12AD, "SteelSeries Arctis 7 (2018)", Kind::Arctis7_2018, {5}),
        Fixed(0x1260, "SteelSeries Arctis 7", Kind::Arctis7, {5}),
        Fixed(0x1252, "SteelSeries Arctis Pro Wireless 2019", Kind::Arctis7, {5}),
        Fixed(0x12C2, "SteelSeries Arctis 9", Kind::Arctis9, {0}),
        Fixed(0x1290, "SteelSeries Arctis Pro Wireless", Kind::ArctisProWireless, {0}),
        Fixed(0x12E0, "SteelSeries Arctis Nova Pro Wireless", Kind::NovaProWireless, {3, 4}),
        Fixed(0x12E5, "SteelSeries Arctis Nova Pro Wireless X", Kind::NovaProWireless, {3, 4}),
        Mouse(0x1830, "SteelSeries Rival 3 Wireless", Kind::Rival3Mouse),
        Mouse(0x1872, "SteelSeries Rival 3 Wireless Gen 2", Kind::Rival3Mouse),
        Mouse(0x1838, "SteelSeries Aerox 3 Wireless", Kind::AeroxMouse),
        Mouse(0x1878, "SteelSeries Aerox 3 Wireless CS2 Dragon Lore", Kind::AeroxMouse),
        Mouse(0x1852, "SteelSeries Aerox 5 Wireless", Kind::AeroxMouse),
        Mouse(0x185C, "SteelSeries Aerox 5 Wireless Destiny 2 Edition", Kind::AeroxMouse),
        Mouse(0x1860, "SteelSeries Aerox 5 Wireless Diablo IV Edition", Kind::AeroxMouse),
        Mouse(0x1858, "SteelSeries Aerox 9 Wireless", Kind::AeroxMouse),
        Mouse(0x1874, "SteelSeries Aerox 9 Wireless WoW Edition", Kind::AeroxMouse),
    };
}

}  // namespace

// B0 headsets may sit on any interface, but only on usage page 0xFFC0 with usage 1.
SteelSeriesModel HeadsetB0(std::uint16_t productId, std::string name, SteelSeriesProtocolKind kind) {
    return SteelSeriesModel{.Pid = productId,
                            .Name = std::move(name),
                            .Kind = DeviceKind::Headset,
                            .Protocol = kind,
                            .Interfaces = {},
                            .UsagePage = 0xFFC0,
                            .Usage = 0x0001};
}

// The same collection shape as a B0 headset. The Mouse kind makes Read report an asleep link
// instead of offline.
SteelSeriesModel Mouse(std::uint16_t productId, std::string name, SteelSeriesProtocolKind kind) {
    auto model = HeadsetB0(productId, std::move(name), kind);
    model.Kind = DeviceKind::Mouse;
    return model;
}

const std::vector<SteelSeriesModel>& Models() {
    // The table is built once, on the first call, and later calls return the same vector.
    static const std::vector<SteelSeriesModel> models = BuildModels();
    return models;
}

const SteelSeriesModel* Find(std::optional<std::uint16_t> productId) {
    // A collection without a product id matches no row.
    if (!productId) return nullptr;
    for (const auto& model : Models())
        if (model.Pid == *productId) return &model;
    return nullptr;
}

std::vector<std::uint8_t> Encode(int length, std::span<const std::uint8_t> requestTemplate) {
    // A negative length gives an empty request, which fails AllowsRequest's two-byte minimum. A
    // template longer than length is cut short.
    std::vector<std::uint8_t> request(static_cast<std::size_t>(std::max(length, 0)), 0);
    std::copy_n(requestTemplate.begin(), std::min(requestTemplate.size(), request.size()), request.begin());
    AdapterPattern::RequireWhitelisted(AllowsRequest(request));
    return request;
}

bool AllowsRequest(std::span<const std::uint8_t> r) {
    // Each accepted prefix must be followed only by zeros, so a request carries nothing beyond its
    // fixed command bytes.
    if (r.size() < 2) return false;
    if (r[0] == 0x00 && OneOf(r[1], {0x20, 0xB0, 0xD2})) return ZerosFrom(r, 2);
    if (r.size() >= 3 && r[0] == 0x00 && r[1] == 0xAA && r[2] == 0x01) return ZerosFrom(r, 3);
    if (r[0] == 0x06 && OneOf(r[1], {0x12, 0x14, 0x18, 0xB0})) return ZerosFrom(r, 2);
    if ((r[0] == 0x40 || r[0] == 0x41) && r[1] == 0xAA) return ZerosFrom(r, 2);
    return false;
}

std::span<const std::uint8_t> StripZeroReportId(std::span<const std::uint8_t> reply, std::uint8_t expected) {
    return DropLeadingZeroWhen(reply, reply.size() >= 2 && reply[1] == expected);
}

SteelSeriesDecoded DecodeB0(std::span<const std::uint8_t> reply, SteelSeriesProtocolKind kind) {
    // Accepts both 00 B0 ... and B0 ...; a leading zero followed by any other byte is kept, and
    // the check on r[0] then fails.
    const auto r = StripZeroReportId(reply, 0xB0);
    if (r.size() < 4 || r[0] != 0xB0 || !IsB0Kind(kind)) return {};
    switch (kind) {
        case Kind::Nova7:
            // Nova7: sub-command 3 with a nonzero status means online. Status 1 or 2 means
            // charging, and any other nonzero status means not charging.
            if (r[1] != 0x03 || r[3] == 0) return Off(false);
            return Online(AtMost(r[2], 100), false, ChargingIf(r[3] == 1 || r[3] == 2));
        case Kind::Nova7Discrete:
            if (r[1] != 0x03 || r[3] == 0) return Off(true);
            // The level comes in quarters. For example, r[2] = 3 gives 75, and r[2] = 9 is capped
            // to 4 and gives 100.
            return Online(AtMost(r[2], 4) * 25, true, ChargingIf(r[3] == 1 || r[3] == 2));
        case Kind::Nova5:
            // A B0 followed by nothing but zeros is treated as no answer, not as offline.
            if (r.size() < 5 || ZerosFrom(r, 1)) return {};
            if (r[1] == 0x02) return Off(false);
            return Online(AtMost(r[3], 100), false, ChargingIf(r[4] == 1));
        case Kind::Arctis7Plus:
            if (ZerosFrom(r, 1)) return {};
            // Status 1 in byte 1 means the headset is off. Any other nonzero frame reads the
            // quarter level from byte 2 and charging from byte 3.
            if (r[1] == 0x01) return Off(true);
            return Online(AtMost(r[2], 4) * 25, true, ChargingIf(r[3] == 1));
        default:
            break;
    }
    // GameBuds: each bud in state 3 contributes its level; the lower one counts. Their charging
    // is not read.
    if (r.size() < 7) return {};
    std::optional<int> level;
    if (r[3] == 0x03) level = AtMost(r[5], 100);
    if (r[4] == 0x03) level = std::min(level.value_or(100), AtMost(r[6], 100));
    if (!level) return Off(false);
    return Online(*level, false, ChargingState::NotCharging);
}

SteelSeriesDecoded DecodeArctis1(std::span<const std::uint8_t> r) {
    // A frame that is zero after its two command bytes is no answer. Byte 2 equal to 1 means off.
    if (r.size() < 4 || r[0] != 0x06 || r[1] != 0x12 || ZerosFrom(r, 2)) return {};
    if (r[2] == 0x01) return Off(false);
    return Online(AtMost(r[3], 100), false, ChargingState::Unknown);
}

bool TryDecodeArctis7Link(std::span<const std::uint8_t> r, bool& connected) {
    // connected is cleared first, so it is false whenever the function returns false.
    connected = false;
    if (r.size() < 4 || r[0] != 0x06 || r[1] != 0x14) return false;
    connected = r[2] == 0x03;
    return true;
}

SteelSeriesDecoded DecodeArctis7Level(std::span<const std::uint8_t> r, bool zeroMeansOffline) {
    if (r.size() < 4 || r[0] != 0x06 || r[1] != 0x18) return {};
    // The two-step reader passes false, so after a confirmed link query 0 is a real 0 %.
    if (zeroMeansOffline && r[2] == 0) return Off(false);
    return Online(AtMost(r[2], 100), false, ChargingState::Unknown);
}

SteelSeriesDecoded DecodeArctis9(std::span<const std::uint8_t> reply) {
    // The frame is dropped only when its second byte is one of the two leading bytes a real frame
    // can have.
    const auto r = DropLeadingZeroWhen(reply, reply.size() >= 2 && (reply[1] == 0x55 || reply[1] == 0xAA));
    if (r.size() < 5 || (r[0] != 0x55 && r[0] != 0xAA)) return {};
    // A 55 frame, or an AA frame whose byte 1 is not 1, is recognised as off.
    if (r[0] != 0xAA || r[1] != 0x01) return Off(false);
    // The raw level runs from 100 (empty) to 154 (full).
    const int raw = std::clamp<int>(r[3], 100, 154);
    // For example, raw 127 gives 27 × 100 / 54 = 50, and raw 154 gives 100. Values outside 100 to
    // 154 are clamped first.
    return Online((raw - 100) * 100 / 54, false, ChargingIf(r[4] == 1));
}

bool TryDecodeProWirelessState(std::span<const std::uint8_t> reply, bool& connected) {
    connected = false;
    const auto r = DropLeadingZeroWhen(reply, reply.size() >= 2 && (reply[1] == 0x02 || reply[1] == 0x04));
    // 0x02 means disconnected and 0x04 connected; any other first byte is no state reply.
    if (r.empty() || (r[0] != 0x02 && r[0] != 0x04)) return false;
    connected = r[0] == 0x04;
    return true;
}

bool TryDecodeProWirelessLevel(std::span<const std::uint8_t> reply, int& percentage) {
    percentage = 0;
    const auto r = DropLeadingZeroWhen(reply, reply.size() >= 2 && reply[1] <= 4);
    if (r.empty() || r[0] > 4) return false;
    // For example, a byte of 3 gives 75. A byte above 4 is refused, and percentage stays 0.
    percentage = r[0] * 25;
    return true;
}

SteelSeriesDecoded DecodeNovaPro(std::span<const std::uint8_t> r) {
    if (r.size() < 16 || r[0] != 0x06 || r[1] != 0xB0) return {};
    const auto state = r[15];
    // State 1 is off. State 2 is charging and state 8 is not charging. Any other state, or a level
    // above 8, is unrecognised.
    if (state == 1) return Off(true);
    if ((state != 2 && state != 8) || r[6] > 8) return {};
    // The level is in eighths: byte 6 = 6 gives 600 / 8 = 75.
    return Online(r[6] * 100 / 8, true, ChargingIf(state == 2));
}

SteelSeriesDecoded DecodeAerox(std::span<const std::uint8_t> reply) {
    const auto r = StripZeroReportId(reply, 0xD2);
    if (r.size() < 2 || r[0] != 0xD2) return {};
    // The top bit is the charging flag and the low 7 bits are the value. For example, 0x8B gives
    // value 11, which is 50 % and charging.
    const int value = r[1] & 0x7F;
    const auto charging = ChargingIf((r[1] & 0x80) != 0);
    if (value == 0) return Off(false);
    // Up to 21 the mouse reports 5 % steps (1 = 0 %); above that a plain percentage.
    if (value <= 21) return Online((value - 1) * 5, true, charging);
    // A value from 22 up is a plain percentage and is not estimated; for example, 120 is capped to
    // 100.
    return Online(std::min(value, 100), false, charging);
}

SteelSeriesDecoded DecodeRival3(std::span<const std::uint8_t> reply) {
    // An all-zero or empty reply is no answer.
    if (ZerosFrom(reply, 0)) return {};
    // With the check forced true, any leading 00 is dropped when at least two bytes remain.
    const auto r = DropLeadingZeroWhen(reply, true);
    if (r.size() >= 4 && r[0] == 0xAA) {
        // The receiver sometimes echoes the request itself before answering.
        if (r[1] == 0x01 && ZerosFrom(r, 2)) return {};
        if (r[1] > 100) return {};
        // Byte 1 is the percentage, and any nonzero byte 3 means charging.
        return Online(r[1], false, ChargingIf(r[3] != 0));
    }
    // The short form has the percentage in byte 0 and a 0 or 1 charging flag in byte 2.
    if (r.size() < 3 || r[0] > 100 || r[2] > 1) return {};
    // A bare 0 % without the charging flag is what an idle receiver's empty buffer looks like.
    if (r[0] == 0 && r[2] != 1) return {};
    return Online(r[0], false, ChargingIf(r[2] == 1));
}

// The two-step kinds, Arctis 1, Arctis 7 and Arctis 9 fall to the default label.
std::string_view FamilyName(SteelSeriesProtocolKind kind) {
    switch (kind) {
        case Kind::Nova7:
        case Kind::Nova7Discrete:
        case Kind::Nova5:
        case Kind::Arctis7Plus:
        case Kind::GameBuds:
            return "SteelSeries B0";
        case Kind::NovaProWireless:
            return "SteelSeries Nova Pro";
        case Kind::AeroxMouse:
            return "SteelSeries Aerox D2";
        case Kind::Rival3Mouse:
            return "SteelSeries Rival AA";
        default:
            return "SteelSeries Arctis";
    }
}

}  // namespace Tovra::Core::Adapters::SteelSeriesProtocol
