#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// The Logitech and ASTRO wireless headsets whose receivers speak 64-byte vendor reports instead of
// HID++. Every row is vendor 0x046D, a headset on its own receiver.
namespace Tovra::Core::Adapters {

struct LogitechHeadsetModel {
    std::uint16_t ProductId;
    std::string_view Name;
    std::uint8_t ReportId;
    std::uint16_t UsagePage;
    std::uint16_t Usage;
    std::uint8_t InterfaceNumber;
    std::string_view SourceLabel;
};

inline constexpr std::array LogitechHeadsetModels{
    // Centurion bridge; falls back to a fixed request when the headset has no 0x0104 feature.
    LogitechHeadsetModel{0x0AF7, "Logitech G PRO X 2 LIGHTSPEED", 0x51, 0xFFA0, 0x0001, 3, "罗技无线接收器"},
    LogitechHeadsetModel{0x0B18, "Logitech G522 LIGHTSPEED", 0x50, 0xFFA0, 0x0001, 3, "罗技无线接收器"},
    // One fixed battery request.
    LogitechHeadsetModel{0x0B1C, "ASTRO A50 Gen 5", 0x02, 0xFF32, 0x0074, 8, "ASTRO 底座"},
    LogitechHeadsetModel{0x0B21, "Logitech G325 LIGHTSPEED", 0x50, 0xFFA0, 0x0001, 3, "罗技无线接收器"},
};

}  // namespace Tovra::Core::Adapters
