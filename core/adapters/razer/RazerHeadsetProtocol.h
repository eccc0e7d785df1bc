#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/Enums.h"

// The Razer BlackShark receivers' two protocols.
//
// MediaTek frames (V2 HyperSpeed 0x0565, V3 Pro 0x0577, V3 0x057A), 64-byte output and input
// reports with report id 0x02:
//   request  0 02 | 2 60|seq | 6 04 | 9 00 (link) or 80 | 10 command | 62 XOR of bytes 0..61
//   reply    0 02 | 1 02 | 2 request's byte 2 | 6 n+4 | 8 80 (0x0565) | 9, 10 as the request |
//            11 01 | 12 n (1..49) | 13 value | 62 XOR from byte 0 or 1 | 63 00
// Commands: 0x20 link (V2 HyperSpeed only), 0x21 battery level, 0x2A charging state.
//
// The BlackShark V2 Pro (2020) receiver (0x0528) answers one fixed 64-byte feature request with
// report id 0xFF; its reply is read back with get-feature.
//
// The encoders are the only way to build a request, so they are the read-only whitelist. The
// diagnostic report reuses TryMediaTek, TryDecodeBlackShark2020 and Checksum unchanged.
namespace Tovra::Core::Adapters::RazerHeadsetProtocol {

inline constexpr std::size_t FrameLength = 64;
inline constexpr std::uint8_t MediaTekReportId = 0x02;
inline constexpr std::uint8_t BlackShark2020ReportId = 0xFF;

inline constexpr std::uint8_t CMD_Link = 0x20;
inline constexpr std::uint8_t CMD_Battery = 0x21;
inline constexpr std::uint8_t CMD_Charging = 0x2A;

inline constexpr std::uint16_t PID_V2HyperSpeed = 0x0565;
inline constexpr std::uint16_t PID_V3Pro = 0x0577;
inline constexpr std::uint16_t PID_V3 = 0x057A;
inline constexpr std::uint16_t PID_V2Pro2020 = 0x0528;

using Frame = std::array<std::uint8_t, FrameLength>;

bool IsMediaTekProduct(std::uint16_t productId) noexcept;

// ArgumentOutOfRangeError naming "query" for another product, a command not on the list (0x20
// only for the V2 HyperSpeed), a sequence above 0x1F, or a sequence other than 0 for the V3s.
Frame EncodeMediaTek(std::uint16_t productId, std::uint8_t query, std::uint8_t sequence);

struct MediaTekReply {
    std::uint8_t Value = 0;
    int ChecksumStart = 0;  // the checksum start the reply matched
    bool operator==(const MediaTekReply&) const = default;
};
std::optional<MediaTekReply> TryMediaTek(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                         std::uint16_t productId) noexcept;

// XOR of bytes start..61; ArgumentOutOfRangeError ("frame") for fewer than 62 bytes.
std::uint8_t Checksum(std::span<const std::uint8_t> frame, int start);

// 0x00 NotCharging, 0x01 and 0x02 Charging, anything else Unknown.
ChargingState MediaTekCharging(std::uint8_t value) noexcept;

Frame EncodeBlackShark2020();

struct BlackShark2020Reply {
    bool Off = false;  // no new reply from the headset, or a status reply without voltage
    std::optional<int> Percentage{};  // withheld while charging
    ChargingState Charging = ChargingState::Unknown;
    std::uint16_t Raw = 0;  // raw voltage
    bool operator==(const BlackShark2020Reply&) const = default;
};
std::optional<BlackShark2020Reply> TryDecodeBlackShark2020(std::span<const std::uint8_t> reply) noexcept;

}  // namespace Tovra::Core::Adapters::RazerHeadsetProtocol
