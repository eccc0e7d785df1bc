#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/adapters/razer/RazerFeatureModels.h"

// The Razer 90-byte feature report (buffer of 91 bytes: report id 0x00, then the report):
//
//   0 report id 00 | 1 status | 2 transaction id | 3..5 00 | 6 data size 02 | 7 class 07 |
//   8 command | 9..88 arguments (the value at 10) | 89 XOR of bytes 3..88 | 90 00
//
// Encode is the only way to build a request, so it is the read-only whitelist: the battery level
// query 07:80 and the charging query 07:84, nothing else. The diagnostic report uses Find,
// TryDecode, IsForeignReply and Checksum as they are to decide which reply bytes it keeps.
namespace Tovra::Core::Adapters::RazerFeatureProtocol {

inline constexpr std::size_t ReportLength = 91;
inline constexpr std::uint8_t CommandClass = 0x07;
inline constexpr std::uint8_t CMD_BatteryLevel = 0x80;  // 07:80
inline constexpr std::uint8_t CMD_ChargingState = 0x84;  // 07:84

inline constexpr std::uint8_t STATUS_Busy = 0x01;        // repeat the request
inline constexpr std::uint8_t STATUS_Success = 0x02;     // byte 10 holds the value
inline constexpr std::uint8_t STATUS_Failure = 0x03;
inline constexpr std::uint8_t STATUS_NoResponse = 0x04;  // the receiver's device does not answer
inline constexpr std::uint8_t STATUS_NotSupported = 0x05;

using Report = std::array<std::uint8_t, ReportLength>;

// The model table, ascending by product id.
std::span<const RazerFeatureModel> Models() noexcept;

// The row of a product id; nullptr when the id is absent or unknown.
const RazerFeatureModel* Find(std::optional<std::uint16_t> productId) noexcept;

// A request. ArgumentOutOfRangeError naming "pid" for a product id without a row, and "query" for
// any command but 0x80, or 0x84 on a row without the charging query.
Report Encode(std::uint16_t pid, std::uint8_t query);

struct Reply {
    std::uint8_t Status = 0;
    std::uint8_t Value = 0;  // byte 10 for status 0x02, else 0
    bool operator==(const Reply&) const = default;
};

// The reply to this row's `command` query, when well formed (length, report id, transaction id,
// header, command, checksum, status 0x01..0x05).
std::optional<Reply> TryDecode(std::span<const std::uint8_t> reply, const RazerFeatureModel& model,
                               std::uint8_t command) noexcept;

// A well-formed report answering something else: another transaction id, class or command, as
// another program (Synapse, lighting tools) talking on the same collection leaves behind. An
// all-zero buffer and the answer to this very query are not foreign.
bool IsForeignReply(std::span<const std::uint8_t> reply, const RazerFeatureModel& model,
                    std::uint8_t command) noexcept;

// XOR of bytes 3..88; ArgumentOutOfRangeError ("frame") for fewer than 89 bytes.
std::uint8_t Checksum(std::span<const std::uint8_t> frame);

// (raw × 100 + 127) / 255: 255 gives 100, 128 gives 50, 1 gives 0.
int Percentage(std::uint8_t raw) noexcept;
// 0x00 NotCharging, 0x01 Charging, anything else Unknown.
ChargingState Charging(std::uint8_t value) noexcept;

}  // namespace Tovra::Core::Adapters::RazerFeatureProtocol
