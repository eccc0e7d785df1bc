#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The Finalmouse ULX link: four fixed 64-byte queries on output report 4, answered on input
// report 5. The encoder builds nothing else, so it is this receiver's read-only whitelist.
namespace Tovra::Core::Adapters {

// The values are the receiver's command codes.
enum class UlxQuery : std::uint8_t {
    Link = 0x24,        // payload 1 byte: 0 not linked, anything else linked
    Percentage = 0x26,  // payload 3 bytes: byte 0 the percentage
    Voltage = 0x05,     // payload 2 bytes: millivolts, little-endian
    Charging = 0x25,    // payload 1 byte: 0 not charging, 1 charging
};

namespace FinalmouseProtocol {

inline constexpr std::array<UlxQuery, 4> kQueries{UlxQuery::Link, UlxQuery::Percentage, UlxQuery::Voltage,
                                                  UlxQuery::Charging};

// ArgumentOutOfRangeError("query") for a value that is not one of the four queries.
std::array<std::uint8_t, 64> Encode(UlxQuery query);
// The payload of a well-formed answer to `query` (a view into `reply`); nullopt otherwise.
std::optional<std::span<const std::uint8_t>> TryReadPayload(std::span<const std::uint8_t> reply, UlxQuery query);
std::size_t PayloadLength(UlxQuery query);
// The percentage of the millivolts in bytes 0..1; nullopt for 0 and 0xFFFF. A payload shorter
// than 2 bytes is refused with ArgumentOutOfRangeError("payload").
std::optional<int> VoltagePercentage(std::span<const std::uint8_t> payload);

}  // namespace FinalmouseProtocol
}  // namespace Tovra::Core::Adapters
