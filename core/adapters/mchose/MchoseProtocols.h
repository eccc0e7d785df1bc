#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Enums.h"

// The two small MCHOSE protocols: the K87 keyboard receiver's one output-report query, and the
// mouse receivers' feature reports whose payload travels bit-inverted.
namespace Tovra::Core::Adapters {

namespace MchoseKbProtocol {

inline constexpr std::array<std::uint8_t, 20> kRequest{0x13, 0x4A, 0x01, 0x00, 0x00, 0x02};

// The low 8 bits of the sum of all bytes.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);
// The fixed request is the keyboard's whole whitelist.
bool AllowsRequest(std::span<const std::uint8_t> request);
// The percentage of a 20-byte status reply; nullopt for echoes, empty or malformed replies.
std::optional<int> TryDecodeBattery(std::span<const std::uint8_t> reply);

}  // namespace MchoseKbProtocol

namespace MchoseMouseProtocol {

// 0x11 for a 21-byte feature report, 0x12 for 65 bytes, 0 for any other length.
std::uint8_t ReportId(std::optional<std::uint16_t> featureLength);
// `length` bytes of 0xFF with the report id and 0xF9 in front.
std::vector<std::uint8_t> EncodeStatus(std::uint8_t reportId, int length);
// A copy of the fixed request of that length; ArgumentOutOfRangeError("length") for another.
std::vector<std::uint8_t> Request(std::uint16_t length);
bool Allows(std::span<const std::uint8_t> request);

struct MouseStatus {
    int Percentage = 0;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const MouseStatus&) const = default;
};
std::optional<MouseStatus> TryDecode(std::span<const std::uint8_t> reply, std::uint8_t reportId);
// A reply that carries no new reading: an echo, nothing, or the bare header.
bool IsIdleReply(std::span<const std::uint8_t> reply);

}  // namespace MchoseMouseProtocol
}  // namespace Tovra::Core::Adapters
