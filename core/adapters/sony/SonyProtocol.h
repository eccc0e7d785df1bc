#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/Enums.h"

// The Sony INZONE H9 receiver's serial port (USB 054C:0E53, interface 6) speaks framing borrowed
// from Bluetooth HCI over a UART.
//
//   query  01 | 00 FC (vendor opcode 0xFC00) | 08 | 8 parameter bytes, the last the sum of bytes 4..10
//   event  04 | FF (vendor event) | L (> 8) | 00 96 C3 | payload to byte L+1 | sum of bytes 3..L+1
//
// The three queries below are all we ever send (Encode is the whitelist). Query 2 asks for the
// battery; the receiver only answers it after queries 0 and 1. The diagnostic report reuses
// IsEvent, IsReply and TryBattery unchanged to decide which serial bytes it keeps.
namespace Tovra::Core::Adapters::SonyProtocol {

inline constexpr std::size_t QueryLength = 12;
inline constexpr std::size_t MinimumEventLength = 12;
inline constexpr std::size_t BatteryReplyLength = 14;
inline constexpr int QUERY_Battery = 2;

using Query = std::array<std::uint8_t, QueryLength>;

// ArgumentOutOfRangeError naming "query" for anything but 0, 1 and 2.
Query Encode(int query);

// Whether `run` (one byte or more, possibly the start of a frame) fits the event header as far as
// it goes.
bool HasEventHeader(std::span<const std::uint8_t> run) noexcept;
// A whole event frame with a good length byte and checksum.
bool IsEvent(std::span<const std::uint8_t> frame) noexcept;
// An event answering `query` (0, 1 or 2; ArgumentOutOfRangeError naming "query" otherwise).
bool IsReply(std::span<const std::uint8_t> frame, int query);

struct Battery {
    int Percentage = 0;
    ChargingState Charging = ChargingState::NotCharging;
    bool operator==(const Battery&) const = default;
};
// The 14-byte answer to query 2: byte 11 charging flag (00/01), byte 12 percentage 0..100.
std::optional<Battery> TryBattery(std::span<const std::uint8_t> frame) noexcept;

// The 8-bit sum of bytes 3..last-but-one, which ends every event frame.
std::uint8_t EventChecksum(std::span<const std::uint8_t> frame) noexcept;

}  // namespace Tovra::Core::Adapters::SonyProtocol
