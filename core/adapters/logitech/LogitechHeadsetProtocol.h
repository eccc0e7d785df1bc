#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Enums.h"

// The 64-byte reports of the Logitech and ASTRO headsets that do not speak HID++ on their
// receiver. Two of them use the Centurion bridge framing (the receiver forwards a request to the
// headset behind a bridge index): prefix, length byte L, 0x00, then L - 1 payload bytes. The others
// answer one fixed battery request. Encode is the only source of frames for these headsets, so it
// is the read-only whitelist as well.
namespace Tovra::Core::Adapters::LogitechHeadsetProtocol {

using Frame = std::vector<std::uint8_t>;
inline constexpr std::size_t FrameLength = 64;

// Request kinds. Centurion: 0 bridge index, 1 index of feature 0x0104, 2 read that feature.
// Fixed: 2 (0x0B1C, 0x0B21) and 3 (0x0AF7 without a 0x0104 feature).
inline constexpr int KindBridge = 0;
inline constexpr int KindFeatureIndex = 1;
inline constexpr int KindRead = 2;
inline constexpr int KindFixed0AF7 = 3;

// The Centurion prefix of a product (0x0AF7: 51; 0x0B18: 50 23); ArgumentOutOfRangeError ("pid")
// for any other product.
Frame Prefix(std::uint16_t productId);

// A 64-byte request; ArgumentOutOfRangeError ("bridge" for a fixed frame given indexes, "query"
// for any other product, kind or index) for anything not on the list.
Frame Encode(std::uint16_t productId, int kind, std::uint8_t bridgeIndex, std::uint8_t featureIndex);

// The payload a Centurion reply carries for the request (from its bridge index for kind 0, from
// its first data byte for kinds 1 and 2), or nullopt when the reply does not answer it.
std::optional<Frame> TryCenturion(std::span<const std::uint8_t> reply, std::uint16_t productId, int kind,
                                  std::uint8_t bridgeIndex, std::uint8_t featureIndex);

struct FixedBattery {
    int Percentage = 0;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const FixedBattery&) const = default;
};
std::optional<FixedBattery> TryFixedBattery(std::span<const std::uint8_t> reply, std::uint16_t productId);

ChargingState LegacyCharging(std::uint8_t value) noexcept;

}  // namespace Tovra::Core::Adapters::LogitechHeadsetProtocol
