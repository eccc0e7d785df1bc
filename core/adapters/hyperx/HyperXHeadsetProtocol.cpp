/*
 * Holds the byte-level protocol for the HyperX headsets: a catalogue mapping vendor and product
 * ids to a protocol, request encoders, a whitelist for outgoing requests, and decoders for input
 * reports. Encoders build zero-padded frames of the given length with a fixed prefix and a command
 * byte. AllowsRequest accepts only a listed prefix and command followed by zeros, so each
 * encoder's frame passes when given one of its rule's commands and at least the rule's minimum
 * length. Decoders return nullopt for any report outside their expected shape. The Cloud Flight
 * voltage is turned into a percentage by a polynomial curve.
 */
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/Errors.h"
#include "core/HidReportDescriptor.h"

namespace Tovra::Core::Adapters {

// Returns "Unknown" for values outside the enumerators.
std::string_view ToString(HyperXProtocolKind value) {
    switch (value) {
        case HyperXProtocolKind::Cloud2Hp: return "Cloud2Hp";
        case HyperXProtocolKind::Cloud2Kingston: return "Cloud2Kingston";
        case HyperXProtocolKind::CloudFlight: return "CloudFlight";
        case HyperXProtocolKind::CloudAlpha: return "CloudAlpha";
        case HyperXProtocolKind::Cloud3: return "Cloud3";
        case HyperXProtocolKind::Cloud3S: return "Cloud3S";
    }
    return "Unknown";
}

std::string ToString(const HyperXModel& model) {
    // std::to_string prints the ids in decimal: vendor 0x03F0 appears as 1008.
    return "HyperXModel { VendorId = " + std::to_string(model.VendorId) + ", Pid = " + std::to_string(model.Pid) +
           ", Name = " + model.Name + ", Protocol = " + std::string(ToString(model.Protocol)) + " }";
}

}  // namespace Tovra::Core::Adapters

namespace Tovra::Core::Adapters::HyperXHeadsetProtocol {

namespace {

using Bytes = std::span<const std::uint8_t>;
using K = HyperXProtocolKind;

constexpr int kMaxLevel = 100;
// Above this voltage the Cloud Flight is on its charger: the curve says nothing about the level.
constexpr int kFlightChargingMillivolts = 4107;

// The size check comes first, so short data is never read past its end.
bool StartsWith(Bytes data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// True when `from` is at or past the end. ZerosFrom(data, 0) is true for empty or all-zero data.
bool ZerosFrom(Bytes data, std::size_t from) {
    return from >= data.size() || std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(),
                                              [](std::uint8_t b) { return b == 0; });
}

// A negative length, or one shorter than the fixed bytes, throws. Encode(3, {0x06, 0xFF, 0xBB,
// cmd}) throws; Encode(52, …) gives 52 bytes with the first 4 set.
Frame Zeros(int length, std::size_t fixedBytes) {
    if (length < 0 || static_cast<std::size_t>(length) < fixedBytes)
        throw ArgumentOutOfRangeError("length", "shorter than the request's fixed bytes");
    return Frame(static_cast<std::size_t>(length), 0);
}

Frame Encode(int length, std::initializer_list<std::uint8_t> bytes) {
    auto frame = Zeros(length, bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}

// Accepts 0 through 100 inclusive; 101 gives nullopt.
std::optional<int> Level(std::uint8_t value) {
    if (value > kMaxLevel) return std::nullopt;
    return value;
}

// 0 NotCharging, 1 Charging, 2 Full; anything else is not a charging state.
std::optional<ChargingState> ThreeStates(std::uint8_t value) {
    switch (value) {
        case 0: return ChargingState::NotCharging;
        case 1: return ChargingState::Charging;
        case 2: return ChargingState::Full;
        default: return std::nullopt;
    }
}

bool IsOneOf(std::uint8_t value, std::initializer_list<std::uint8_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// One whitelist rule: a prefix of fixed bytes, then one command byte from a list.
struct Rule {
    // The command byte sits at index Prefix.size(), and every byte after it must be zero.
    std::size_t MinLength;
    std::vector<std::uint8_t> Prefix;
    std::vector<std::uint8_t> Commands;
};

const std::vector<Rule>& Rules() {
    // Allocated once and never destroyed, so the vector stays valid even during static
    // destruction.
    static const auto* rules = new std::vector<Rule>{
        {52, {0x06, 0xFF, 0xBB}, {CMD_Cloud2Level, CMD_Cloud2Charging}},
        {62, {KingstonPrefix.begin(), KingstonPrefix.end()}, {CMD_Cloud2Level, CMD_Cloud2Charging}},
        {20, {0x21, 0xFF}, {0x05}},  // the Cloud Flight's one request: its third byte is its command
        {31, {0x21, 0xBB}, {CMD_AlphaConnection, CMD_AlphaLevel, CMD_AlphaCharging}},
        {62, {0x66}, {CMD_Cloud3Level, CMD_Cloud3Charging}},
        {64, {0x0C, 0x02, 0x03, 0x01, 0x00}, {CMD_Cloud3SLevel, CMD_Cloud3SCharging}},
    };
    return *rules;
}

}  // namespace

const std::vector<HyperXModel>& Models() {
    // Never destroyed, so the pointers Find returns stay valid for the life of the program.
    static const auto* models = new std::vector<HyperXModel>{
        {0x03F0, 0x0696, "HyperX Cloud II Wireless", K::Cloud2Hp},
        {0x03F0, 0x018B, "HyperX Cloud II Wireless", K::Cloud2Hp},
        {0x0951, 0x1718, "HyperX Cloud II Wireless", K::Cloud2Kingston},
        {0x0951, 0x16C4, "HyperX Cloud Flight Wireless", K::CloudFlight},
        {0x0951, 0x1723, "HyperX Cloud Flight Wireless", K::CloudFlight},
        {0x03F0, 0x098D, "HyperX Cloud Alpha Wireless", K::CloudAlpha},
        {0x03F0, 0x05B7, "HyperX Cloud III Wireless", K::Cloud3},
        {0x03F0, 0x0C9D, "HyperX Cloud III Wireless", K::Cloud3},
        {0x03F0, 0x0995, "HyperX Cloud II Core Wireless", K::Cloud3},
        {0x03F0, 0x0795, "HyperX Cloud II Core Wireless", K::Cloud3},
        {0x03F0, 0x02CC, "HyperX Cloud III S Wireless", K::Cloud3S},
        {0x03F0, 0x06BE, "HyperX Cloud III S Wireless", K::Cloud3S},
    };
    return *models;
}

// A linear scan that returns the first entry with both ids equal; a missing id gives nullptr.
const HyperXModel* Find(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId) {
    if (!vendorId || !productId) return nullptr;
    for (const auto& model : Models())
        if (model.VendorId == *vendorId && model.Pid == *productId) return &model;
    return nullptr;
}

std::string_view FamilyName(HyperXProtocolKind kind) {
    switch (kind) {
        case K::Cloud2Hp: return "HyperX Cloud II (HP)";
        case K::Cloud2Kingston: return "HyperX Cloud II (Kingston)";
        case K::CloudFlight: return "HyperX Cloud Flight";
        case K::CloudAlpha: return "HyperX Cloud Alpha";
        case K::Cloud3: return "HyperX Cloud III";
        case K::Cloud3S: return "HyperX Cloud III S";
    }
    return "HyperX";
}

bool IsCloud3SOutputCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                              std::optional<std::uint16_t> usagePage, std::optional<std::uint8_t> interfaceNumber,
                              std::optional<std::uint16_t> outputLength) {
    return HidProbeCandidates::IsCloud3SOutputCandidate(vendorId, productId, usagePage, interfaceNumber, outputLength);
}

Frame EncodeCloud2Hp(int length, std::uint8_t command) { return Encode(length, {0x06, 0xFF, 0xBB, command}); }

Frame EncodeCloud2Kingston(int length, std::uint8_t command) {
    // The minimum length is the prefix plus one command byte, and the command goes right after the
    // prefix.
    auto frame = Zeros(length, KingstonPrefix.size() + 1);
    std::copy(KingstonPrefix.begin(), KingstonPrefix.end(), frame.begin());
    frame[KingstonPrefix.size()] = command;
    return frame;
}

// The Cloud Flight's only request has no command parameter.
Frame EncodeCloudFlight(int length) { return Encode(length, {0x21, 0xFF, 0x05}); }

Frame EncodeCloudAlpha(int length, std::uint8_t command) { return Encode(length, {0x21, 0xBB, command}); }

Frame EncodeCloud3S(int length, std::uint8_t command) {
    return Encode(length, {0x0C, 0x02, 0x03, 0x01, 0x00, command});
}

// The first rule whose length, prefix and command all match decides the result, so a nonzero tail
// returns false without trying later rules. Indexing request[command] relies on MinLength
// exceeding the prefix length. A 31-byte {0x21, 0xBB, CMD_AlphaLevel, 0…} passes the Alpha rule;
// the same frame at 30 bytes fails every rule.
bool AllowsRequest(std::span<const std::uint8_t> request) {
    for (const auto& rule : Rules()) {
        const auto command = rule.Prefix.size();
        if (request.size() < rule.MinLength ||
            !std::equal(rule.Prefix.begin(), rule.Prefix.end(), request.begin()) ||
            std::find(rule.Commands.begin(), rule.Commands.end(), request[command]) == rule.Commands.end())
            continue;
        return ZerosFrom(request, command + 1);
    }
    return false;
}

std::optional<int> TryDecodeCloud2HpLevel(std::span<const std::uint8_t> reply) {
    if (reply.size() < 8 || !StartsWith(reply, {0x06, 0xFF, 0xBB, CMD_Cloud2Level})) return std::nullopt;
    // Level at byte 7, so at least 8 bytes are needed.
    return Level(reply[7]);
}

std::optional<ChargingState> TryDecodeCloud2HpCharging(std::span<const std::uint8_t> reply) {
    if (reply.size() < 5 || !StartsWith(reply, {0x06, 0xFF, 0xBB, CMD_Cloud2Charging})) return std::nullopt;
    // Only 0x01 means Charging; any other value reads as NotCharging, so this dialect never
    // reports Full.
    return reply[4] == 0x01 ? ChargingState::Charging : ChargingState::NotCharging;
}

// The Kingston dongle answers on input report 0x0B; byte 1 varies between firmware releases.
std::optional<int> TryDecodeCloud2KingstonLevel(std::span<const std::uint8_t> reply) {
    // Checks bytes 0, 2 and 3 and leaves byte 1 unchecked.
    if (reply.size() < 8 || reply[0] != KingstonInputReportId || reply[2] != 0xBB || reply[3] != CMD_Cloud2Level)
        return std::nullopt;
    return Level(reply[7]);
}

std::optional<ChargingState> TryDecodeCloud2KingstonCharging(std::span<const std::uint8_t> reply) {
    if (reply.size() < 5 || reply[0] != KingstonInputReportId || reply[2] != 0xBB || reply[3] != CMD_Cloud2Charging)
        return std::nullopt;
    return ThreeStates(reply[4]);
}

std::optional<bool> TryDecodeCloudAlphaConnected(std::span<const std::uint8_t> reply) {
    if (reply.size() < 4 || !StartsWith(reply, {0x21, 0xBB, CMD_AlphaConnection})) return std::nullopt;
    // Byte 3 equal to 0x01 yields false (not connected); any other value counts as connected.
    return reply[3] != 0x01;
}

std::optional<int> TryDecodeCloudAlphaLevel(std::span<const std::uint8_t> reply) {
    if (reply.size() < 4 || !StartsWith(reply, {0x21, 0xBB, CMD_AlphaLevel})) return std::nullopt;
    return Level(reply[3]);
}

std::optional<ChargingState> TryDecodeCloudAlphaCharging(std::span<const std::uint8_t> reply) {
    if (reply.size() < 4 || !StartsWith(reply, {0x21, 0xBB, CMD_AlphaCharging})) return std::nullopt;
    // Only 0 and 1 are charging values; anything larger rejects the reply.
    if (reply[3] > 1) return std::nullopt;
    return reply[3] == 1 ? ChargingState::Charging : ChargingState::NotCharging;
}

// The dongle answers the request's command (0x89) or, pushed on its own, 0x0D.
std::optional<Cloud3Level> TryDecodeCloud3Level(std::span<const std::uint8_t> reply) {
    if (reply.size() < 5 || reply[0] != Cloud3ReportId || !IsOneOf(reply[1], {0x0D, CMD_Cloud3Level}))
        return std::nullopt;
    // Bytes 2 and 3 both zero mean no level was received; the result carries level 0 and byte 4 is
    // not read.
    if (reply[2] == 0 && reply[3] == 0) return Cloud3Level{.NotReceived = true, .Level = 0};
    const auto level = Level(reply[4]);
    // A level above 100 rejects the whole reply.
    if (!level) return std::nullopt;
    return Cloud3Level{.NotReceived = false, .Level = *level};
}

std::optional<ChargingState> TryDecodeCloud3Charging(std::span<const std::uint8_t> reply) {
    if (reply.size() < 3 || reply[0] != Cloud3ReportId || !IsOneOf(reply[1], {0x0C, CMD_Cloud3Charging}))
        return std::nullopt;
    return ThreeStates(reply[2]);
}

// The reply is the request's own bytes (prefix, command, then zeros). Its value byte 6 is 0, so
// without this check an echo would decode as 0%.
bool IsCloud3SRequestEcho(std::span<const std::uint8_t> reply, std::uint8_t command) {
    return reply.size() >= 6 && StartsWith(reply, {0x0C, 0x02, 0x03, 0x01, 0x00}) && reply[5] == command &&
           ZerosFrom(reply, 6);
}

// Two answer forms: 0C … cmd value (the request's frame with the value after the command) and
// 0D … sub-code value (sub-code 0x01 level, 0x0A charging state).
std::optional<int> TryDecodeCloud3SLevel(std::span<const std::uint8_t> reply) {
    // The first form checks bytes 0, 5 and 6 only; bytes 1 to 4 are not compared.
    if (reply.size() >= 7 && reply[0] == Cloud3SReportId && reply[5] == CMD_Cloud3SLevel && reply[6] <= kMaxLevel) {
        if (IsCloud3SRequestEcho(reply, CMD_Cloud3SLevel)) return std::nullopt;
        return reply[6];
    }
    // The 0D form: sub-code at byte 4 and value at byte 5, range-checked by Level.
    if (reply.size() >= 6 && reply[0] == 0x0D && reply[4] == 0x01) return Level(reply[5]);
    return std::nullopt;
}

std::optional<ChargingState> TryDecodeCloud3SCharging(std::span<const std::uint8_t> reply) {
    if (reply.size() >= 7 && reply[0] == Cloud3SReportId && reply[5] == CMD_Cloud3SCharging) {
        if (IsCloud3SRequestEcho(reply, CMD_Cloud3SCharging)) return std::nullopt;
        return ThreeStates(reply[6]);
    }
    // Sub-code 0x0A carries the charging state at byte 5.
    if (reply.size() >= 6 && reply[0] == 0x0D && reply[4] == 0x0A) return ThreeStates(reply[5]);
    return std::nullopt;
}

std::optional<CloudFlightStatus> TryDecodeCloudFlight(std::span<const std::uint8_t> reply) {
    // Replies shorter than 15 bytes, and all-zero ones, are rejected.
    if (reply.size() < 15 || ZerosFrom(reply, 0)) return std::nullopt;
    // Firmware releases answer with the request's header, with report 0x65, or with a bare voltage.
    const bool shape = StartsWith(reply, {0x21, 0xFF, 0x05}) || reply[0] == 0x65 ||
                       (StartsWith(reply, {0x00, 0x00, 0x00}) && (reply[3] != 0 || reply[4] != 0));
    if (!shape) return std::nullopt;
    // Big-endian, with byte 3 high and byte 4 low: 0x0F, 0xA0 gives 15 × 256 + 160 = 4000 mV.
    const int millivolts = reply[3] * 256 + reply[4];
    if (millivolts == 0) return CloudFlightStatus{.Off = true, .Percentage = std::nullopt, .Charging = ChargingState::Unknown};
    // Above 4107 mV the status is charging with no percentage. 4107 itself is estimated, and the
    // curve returns 100 for it.
    if (millivolts > kFlightChargingMillivolts)
        return CloudFlightStatus{.Off = false, .Percentage = std::nullopt, .Charging = ChargingState::Charging};
    // Any voltage up to 4107 mV is reported as NotCharging.
    return CloudFlightStatus{.Off = false, .Percentage = EstimateCloudFlightLevel(millivolts),
                             .Charging = ChargingState::NotCharging};
}

// The curve has three ranges: up to 3648 mV it is linear (v × 0.00125, which gives only about 0 to
// 5), above 3975 mV it is 100, and in between it is a quartic.
int EstimateCloudFlightLevel(int millivolts) {
    // The evaluation order is part of the curve: the terms cancel to a few units, so another
    // order (or a fused multiply-add) moves results across a rounding boundary.
    const double v = millivolts;
    double x = 0;
    if (millivolts <= 3648) {
        x = v * 0.00125;
    } else if (millivolts > 3975) {
        return 100;
    } else {
        // Evaluated only for 3649 through 3975 mV inclusive.
        x = ((((2.547505e-8 * v) * v) * v) * v - ((0.0003900299 * v) * v) * v) + (2.238321 * v) * v - 5706.256 * v;
        x = x + 5452299;
    }
    double rounded = std::round(x);
    // std::round sends halves away from zero, so exact halves are redone ties-to-even: 2.5 gives 2
    // × round(1.25) = 2, and 3.5 gives 2 × round(1.75) = 4.
    if (std::abs(x - std::trunc(x)) == 0.5) rounded = 2.0 * std::round(x / 2.0);  // halves to even
    // Clamped to 0..100 before the conversion to int.
    return static_cast<int>(std::clamp(rounded, 0.0, 100.0));
}

}  // namespace Tovra::Core::Adapters::HyperXHeadsetProtocol
