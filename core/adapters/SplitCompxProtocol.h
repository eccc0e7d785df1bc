#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace SplitCompxProtocol
}  // namespace Tovra::Core::Adapters
