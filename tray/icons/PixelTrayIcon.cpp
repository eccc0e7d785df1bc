/*
 * Paints tray icons into 16-pixel-wide buffers of premultiplied 32-bit pixels. Each device kind
 * has its own glyph pattern, and rows above the layout's fill line take the dim ink while the rest
 * take the fill ink. Draw writes only the painted pixels, so the caller supplies a cleared buffer.
 * ToStraightAlpha undoes the premultiplication, and TrayIconMask turns full transparency into a
 * 1-bit mask.
 */
#include "tray/icons/PixelTrayIcon.h"

#include <algorithm>

#include "core/Errors.h"
#include "tray/icons/TrayIconLayout.h"

namespace Tovra::Tray {

namespace {
constexpr std::string_view MouseRows[] = {
    "..XXXXXX..", ".XXXXXXXX.", "XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX", "XXXXXXXXXX", "..........", "XXXXXXXXXX",
    "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", ".XXXXXXXX.", "..XXXXXX..",
};
constexpr std::string_view HeadsetRows[] = {
    ".....XXXXXX.....", "...XXXXXXXXXX...", "..XXX......XXX..", ".XXX........XXX.", ".XX..........XX.",
    ".XX..........XX.", "XXXXX......XXXXX", "XXXXX......XXXXX", "XXXXX......XXXXX", "XXXXX......XXXXX",
    "XXXXX......XXXXX", "XXXXX......XXXXX", ".XXX........XXX.",
};
constexpr std::string_view KeyboardRows[] = {
    ".XXXXXXXXXXXXX.", "XXXXXXXXXXXXXXX", "XX.X.X.X.X.X.XX", "XXXXXXXXXXXXXXX", "XXX.X.X.X.X.XXX",
    "XXXXXXXXXXXXXXX", "XXXX.......XXXX", "XXXXXXXXXXXXXXX", ".XXXXXXXXXXXXX.",
};
constexpr std::string_view OtherRows[] = {
    "..XXXXXXXXXX..", ".XXXXXXXXXXXX.", "XXXXXXXXXXXXXX", "XXX..XXXXXXXXX", "XXX..XXXXXXXXX", "XXXXXXXXXXXXXX",
    "XXXXXXXXXXXXXX", "XXXXX......XXX", "XXXXX......XXX", "XXXXXXXXXXXXXX", ".XXXXXXXXXXXX.", "..XXXXXXXXXX..",
};

// Checked before the first write, so a short buffer is refused without a half-drawn icon.
void RequireLength(std::span<std::uint32_t> pixels, std::size_t length) {
    if (pixels.size() < length) throw Core::ArgumentOutOfRangeError("pixels", "pixel buffer shorter than the icon");
}
}  // namespace

// Any kind other than the three listed gets OtherRows.
std::span<const std::string_view> PixelTrayIcon::Rows(Core::DeviceKind kind) noexcept {
    switch (kind) {
        case Core::DeviceKind::Mouse: return MouseRows;
        case Core::DeviceKind::Headset: return HeadsetRows;
        case Core::DeviceKind::Keyboard: return KeyboardRows;
        default: return OtherRows;
    }
}

void PixelTrayIcon::Draw(std::span<std::uint32_t> pixels, const IconAppearance& appearance) {
    const std::uint32_t fill = appearance.FillInk.Premultiplied();
    if (!appearance.Kind) {
        // Without a kind, only a bar on rows 7 and 8, columns 5 to 10, is painted. The last index
        // written is 8 × 16 + 10, hence the required length of 139.
        RequireLength(pixels, 8 * 16 + 10 + 1);
        for (std::size_t row : { 7u, 8u }) {
            for (std::size_t x = 5; x <= 10; ++x) pixels[row * 16 + x] = fill;
        }
        return;
    }
    const auto layout = TrayIconLayout::Compute(16, *appearance.Kind, appearance.EffectiveFillPercentage());
    const std::uint32_t dim = appearance.DimInk.Premultiplied();
    const auto rows = Rows(*appearance.Kind);
    // The index just past the glyph's last pixel, with Bottom and Right as exclusive edges, so the
    // check covers every write in the loop below.
    RequireLength(pixels, static_cast<std::size_t>((layout.Glyph.Bottom() - 1) * 16 + layout.Glyph.Right()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = layout.Glyph.Y + static_cast<int>(i);
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            // 'X' marks a painted pixel; any other character leaves the buffer as it was.
            if (rows[i][j] != 'X') continue;
            const auto index = static_cast<std::size_t>(y * 16 + layout.Glyph.X + static_cast<int>(j));
            pixels[index] = y < layout.FillLine ? dim : fill;
        }
    }
}

void PixelTrayIcon::ToStraightAlpha(std::span<std::uint32_t> pixels) noexcept {
    for (auto& pixel : pixels) {
        const std::uint32_t a = pixel >> 24;
        if (a == 0 || a == 255) continue;
        auto channel = [&](int shift) {
            const std::uint32_t c = (pixel >> shift) & 0xFF;
            // Scales the channel back by 255/a with rounding, capped at 255. Example: a = 128 and
            // c = 64 give (16320 + 64) / 128 = 128.
            return std::min<std::uint32_t>((c * 255 + a / 2) / a, 255) << shift;
        };
        pixel = (a << 24) | channel(16) | channel(8) | channel(0);
    }
}

// Rounds each row up to whole 16-bit units: size 16 gives 2 bytes, size 20 gives 4.
int TrayIconMask::RowBytes(int size) noexcept { return (size + 15) / 16 * 2; }

std::vector<std::uint8_t> TrayIconMask::Build(std::span<const std::uint32_t> pixels, int size) {
    if (size <= 0 || pixels.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
        throw Core::ArgumentOutOfRangeError("pixels", "pixel buffer shorter than the icon");
    }
    const auto rowBytes = static_cast<std::size_t>(RowBytes(size));
    const auto side = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> mask(rowBytes * side, 0);
    for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t x = 0; x < side; ++x) {
            // A set bit marks a fully transparent pixel, with the leftmost pixel in the high bit.
            // For example, x = 10 sets 0x20 in byte 1 of its row. Any alpha above 0 leaves the bit
            // clear.
            if ((pixels[y * side + x] >> 24) == 0) mask[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return mask;
}

}  // namespace Tovra::Tray
