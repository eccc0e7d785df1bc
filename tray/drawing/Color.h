#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tray/records/BatteryTone.h"

namespace Tovra::Tray {

// A colour 0xRRGGBB (bits 24-31 zero) with a straight alpha.
struct Color {
    std::uint32_t Rgb = 0;
    std::uint8_t Alpha = 0;

    // 0xAARRGGBB with each channel scaled by the alpha (integer division): the pixel value of
    // 32-bit premultiplied bitmaps (tray icons, the taskbar strip).
    constexpr std::uint32_t Premultiplied() const noexcept {
        const std::uint32_t a = Alpha;
        const std::uint32_t r = ((Rgb >> 16) & 0xFF) * a / 255;
        const std::uint32_t g = ((Rgb >> 8) & 0xFF) * a / 255;
        const std::uint32_t b = (Rgb & 0xFF) * a / 255;
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
    bool operator==(const Color&) const = default;
};

std::string ToString(const Color& value);  // "Color { Rgb = …, Alpha = …, Premultiplied = … }"

struct ColorHash {
    std::size_t operator()(const Color& value) const noexcept {
        return (static_cast<std::size_t>(value.Rgb) << 8) ^ value.Alpha;
    }
};

// The panel theme: the one source of panel, hover card, menu, banner and battery-tone colours.
struct Palette {
    Color Ink{}, Secondary{}, Muted{}, Card{}, CardStroke{}, Chip{}, Flyout{}, Solid{}, Border{}, Layer{},
        LayerStroke{}, Hover{}, Press{}, Accent{}, AccentSoft{}, Warning{}, Low{}, Charging{}, Idle{}, Empty{},
        ButtonText{};

    // The dark or light table; accent 0xRRGGBB taken unchanged, or the table's own when absent.
    static Palette Create(bool dark, std::optional<std::uint32_t> accent = std::nullopt);
    // The colour of a battery tone; Normal and unknown values give Accent.
    Color Status(BatteryTone tone) const noexcept;

    bool operator==(const Palette&) const = default;
};

std::string ToString(const Palette& value);

}  // namespace Tovra::Tray
