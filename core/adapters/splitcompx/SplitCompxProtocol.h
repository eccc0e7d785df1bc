#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Enums.h"

namespace Tovra::Core::Adapters {

// A receiver that speaks the Compx query over two collections: requests as feature report 8 on
// one, replies as input report 9 on another.
struct SplitCompxModel {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Name{};
    bool QueryLink = false;    // the link query follows the battery query
    bool IsEstimated = false;  // the reported percentage is marked as estimated
    std::string Source{};

    bool operator==(const SplitCompxModel&) const = default;
};

namespace SplitCompxProtocol {

inline const std::vector<SplitCompxModel>& Models() {
    static const auto* models = new std::vector<SplitCompxModel>{
        {0x3367, 0x1961, "Endgame Gear XM2we", true, true, "dorvik/xm2we-linux / HaloBattery（MIT）"},
        {0x260D, 0x1074, "DAREU A950", false, false, "MousePower（MIT）/ HaloBattery（MIT）"},
        {0x260D, 0x1084, "DAREU 鼠标", false, false, "MousePower（MIT）/ HaloBattery（MIT）"},
    };
    return *models;
}

// The first row with both ids; nullptr when either is absent or no row has them.
inline const SplitCompxModel* Find(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId) {
    if (!vendorId || !productId) return nullptr;
    for (const auto& model : Models())
        if (model.VendorId == *vendorId && model.ProductId == *productId) return &model;
    return nullptr;
}

// Codecs, defined with the adapter. The requests are the Compx online (0x03) and battery (0x04)
// queries; Encode refuses every other command with ArgumentOutOfRangeError("cmd").
std::vector<std::uint8_t> Encode(std::uint8_t command);
bool AllowsRequest(std::span<const std::uint8_t> request);

struct SplitCompxBattery {
    int Percentage = 0;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const SplitCompxBattery&) const = default;
};
// Input report 9, exactly 17 bytes with a valid check byte; nullopt otherwise. Never throw.
std::optional<SplitCompxBattery> TryDecodeBattery(std::span<const std::uint8_t> reply);
// True: the mouse is online.
std::optional<bool> TryDecodeLink(std::span<const std::uint8_t> reply);

}  // namespace SplitCompxProtocol
}  // namespace Tovra::Core::Adapters
