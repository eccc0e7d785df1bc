#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tray/drawing/IconAppearance.h"

namespace Tovra::Tray {

// The hand-made 16 × 16 glyphs: at that size a scaled outline smears into grey, so each kind has
// its own pixel pattern. Pixels are 0xAARRGGBB (blue lowest), premultiplied while drawing.
namespace PixelTrayIcon {
// The kind's rows, "X" inked and "." empty; kinds beyond the first three use Other.
std::span<const std::string_view> Rows(Core::DeviceKind kind) noexcept;
// Draws onto a 16 × 16 row-major buffer (index y × 16 + x), leaving untouched pixels as they are.
// Without a kind: the two-row dash (rows 7 and 8, columns 5 to 10). ArgumentOutOfRangeError
// "pixels" when the buffer is too short for what is drawn.
void Draw(std::span<std::uint32_t> pixels, const IconAppearance& appearance);
// Premultiplied to straight alpha, rounding to nearest; alpha 0 and 255 stay as they are.
void ToStraightAlpha(std::span<std::uint32_t> pixels) noexcept;
}  // namespace PixelTrayIcon

// The 1-bit AND mask of a size × size icon: rows of ((size + 15) / 16) × 2 bytes (16-bit aligned),
// bit 0x80 >> (x mod 8) of byte y × rowBytes + x / 8 set exactly where the pixel's alpha is 0.
namespace TrayIconMask {
int RowBytes(int size) noexcept;
std::vector<std::uint8_t> Build(std::span<const std::uint32_t> pixels, int size);
}  // namespace TrayIconMask

}  // namespace Tovra::Tray
