#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Enums.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"

// The frames of the receiver families (Compx, BitMouse, old and new XVI): the seven fixed
// requests, the read-only whitelist every request must pass before it is written, and pure
// decoders of every reply. Nothing here throws on short or foreign input.
namespace Tovra::Core::Adapters::MouseBatteryProtocol {

using Frame = std::vector<std::uint8_t>;

// Compx query bytes.
inline constexpr std::uint8_t CompxOnline = 0x03;
inline constexpr std::uint8_t CompxBattery = 0x04;
inline constexpr std::uint8_t CompxModel = 0x10;
inline constexpr std::size_t CompxLength = 17;
inline constexpr std::size_t BitMouseLength = 64;
inline constexpr std::size_t XviLength = 65;

// The battery request of a family; with `chargeFrame` the BitMouse charge request.
// ArgumentOutOfRangeError ("family") for the charge flag with another family, or for Unknown.
std::span<const std::uint8_t> RequestSpan(MouseFamily family, bool chargeFrame = false);
// The Compx frame of query 0x03, 0x04 or 0x10; ArgumentOutOfRangeError ("query") otherwise.
std::span<const std::uint8_t> CompxRequestSpan(std::uint8_t query);

// True only when `request` is byte for byte one of the family's fixed frames.
bool Allows(MouseFamily family, std::span<const std::uint8_t> request) noexcept;

int Sum(std::span<const std::uint8_t> bytes) noexcept;
// (0x55 - sum of bytes 0..15) mod 256: the last byte of every Compx frame.
std::uint8_t CompxCheck(std::span<const std::uint8_t> frame) noexcept;
// Sum of bytes 2..63 mod 256: byte 1 of a BitMouse frame with checksum.
std::uint8_t BitMouseCheck(std::span<const std::uint8_t> frame) noexcept;

// A receiver's charge byte: 0 NotCharging, 1 Charging, anything else Unknown.
ChargingState Charge(std::uint8_t value) noexcept;

struct Battery {
    int Percentage = 0;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const Battery&) const = default;
};
struct CidMid {
    std::uint8_t Cid = 0;
    std::uint8_t Mid = 0;
    bool operator==(const CidMid&) const = default;
};
struct BitMouseValue {
    std::uint8_t Value = 0;
    bool WithChecksum = false;  // which layout matched
    bool operator==(const BitMouseValue&) const = default;
};

std::optional<Battery> TryCompx(std::span<const std::uint8_t> reply) noexcept;
// TryCompx on the first 17 bytes of a longer report (collections that declare longer input reports).
std::optional<Battery> TryCompxFromCollection(std::span<const std::uint8_t> report) noexcept;
// The online flag (byte 6 == 1).
std::optional<bool> TryCompxOnline(std::span<const std::uint8_t> reply) noexcept;
std::optional<CidMid> TryCompxCidMid(std::span<const std::uint8_t> reply) noexcept;
std::optional<BitMouseValue> TryBitMouseLayout(std::span<const std::uint8_t> reply, BitMouseReply mode,
                                               bool chargeFrame) noexcept;
std::optional<std::uint8_t> TryBitMouseStrict(std::span<const std::uint8_t> reply, bool withChecksum,
                                              bool chargeFrame) noexcept;
// A frame the receiver sends unasked (0x72 0x73), with or without checksum.
bool IsBitMousePush(std::span<const std::uint8_t> report) noexcept;
std::optional<Battery> TryXvi(std::span<const std::uint8_t> reply, MouseFamily family) noexcept;
bool IsXviAsleep(std::span<const std::uint8_t> reply, MouseFamily family) noexcept;
// A feature reply that carries nothing new: all 00 or all FF after byte 0, the request echoed,
// or (new XVI) the request's head echoed.
bool IsFeatureIdle(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                   MouseFamily family) noexcept;

}  // namespace Tovra::Core::Adapters::MouseBatteryProtocol
