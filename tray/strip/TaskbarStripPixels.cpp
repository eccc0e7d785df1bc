/*
 * Rasterises a strip layout into a premultiplied pixel buffer from fixed character-grid glyphs.
 * Render sizes a Surface from the layout width and scale. It writes plates first without blending,
 * then blends icon, bolt, text, meter and separator glyphs for each segment in turn, and moves the
 * buffer out. Every drawing call takes logical coordinates, which Surface multiplies by the scale
 * and clips, and all alpha mixing goes through CompositeOver.
 */
#include "tray/strip/TaskbarStripPixels.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "core/Errors.h"
#include "tray/drawing/Graphics.h"

namespace Tovra::Tray {

namespace {

using Glyph = std::array<std::string_view, 11>;  // rows; shorter glyphs leave the tail empty

// Rows are read top-down and columns left to right; only 'X' inks a logical pixel, and any other
// character leaves the pixel untouched.
constexpr Glyph KeyboardGlyph{"...........", "...........", ".XXXXXXXXX.", "XXXXXXXXXXX", "X.X.X.X.X.X", "XXXXXXXXXXX",
                              "XX.X.X.X.XX", "XXXXXXXXXXX", "XXX.....XXX", ".XXXXXXXXX.", "..........."};
constexpr Glyph MouseGlyph{"...XXXXX...", "..XXX.XXX..", ".XXXX.XXXX.", ".XXXX.XXXX.", ".XXXX.XXXX.", ".XXXXXXXXX.",
                           ".XXXXXXXXX.", ".XXXXXXXXX.", ".XXXXXXXXX.", "..XXXXXXX..", "...XXXXX..."};
constexpr Glyph HeadsetGlyph{"..XXXXXXX..", ".XX.....XX.", "XX.......XX", "XX.......XX", "XX.......XX", "XXX.....XXX",
                             "XXX.....XXX", "XXX.....XXX", "XXX.....XXX", ".XX.....XX.", "..........."};
constexpr Glyph OtherGlyph{"...........", "..XXXXXXX..", ".XXXXXXXXX.", ".XX.....XX.", ".XX.XXX.XX.", ".XX.XXX.XX.",
                           ".XX.....XX.", ".XXXXXXXXX.", ".XX.XXX.XX.", "..XXXXXXX..", "..........."};
// An empty battery outline.
constexpr Glyph PlaceholderGlyph{"...........", "...........", ".XXXXXXXX..", "X........X.", "X........XX",
                                 "X........XX", "X........XX", "X........X.", ".XXXXXXXX..", "...........",
                                 "..........."};
// Only seven rows are given, and Draw walks each row's own length, so the four trailing empty rows
// draw nothing.
constexpr Glyph BoltGlyph{"...XX", "..XX.", ".XX..", "XXXXX", "..XX.", ".XX..", "XX..."};

// Digits 0..9, then "%" and "-".
constexpr std::array<Glyph, 12> Characters{{
    {".XXXX.", "XX..XX", "XX..XX", "XX..XX", "XX..XX", "XX..XX", "XX..XX", "XX..XX", ".XXXX."},
    {"..XX..", ".XXX..", "XX.X..", "..XX..", "..XX..", "..XX..", "..XX..", "..XX..", ".XXXX."},
    {".XXXX.", "XX..XX", "....XX", "...XX.", "..XX..", ".XX...", "XX....", "XX....", "XXXXXX"},
    {".XXXX.", "XX..XX", "....XX", "..XXX.", "....XX", "....XX", "....XX", "XX..XX", ".XXXX."},
    {"...XX.", "..XXX.", ".XXXX.", "XX.XX.", "XX.XX.", "XXXXXX", "...XX.", "...XX.", "...XX."},
    {"XXXXXX", "XX....", "XX....", "XXXXX.", "....XX", "....XX", "....XX", "XX..XX", ".XXXX."},
    {".XXXX.", "XX....", "XX....", "XXXXX.", "XX..XX", "XX..XX", "XX..XX", "XX..XX", ".XXXX."},
    {"XXXXXX", "....XX", "...XX.", "...XX.", "..XX..", "..XX..", ".XX...", ".XX...", ".XX..."},
    {".XXXX.", "XX..XX", "XX..XX", ".XXXX.", "XX..XX", "XX..XX", "XX..XX", "XX..XX", ".XXXX."},
    {".XXXX.", "XX..XX", "XX..XX", ".XXXXX", "....XX", "....XX", "....XX", "XX..XX", ".XXXX."},
    {"......", "XX...X", "XX..X.", "...X..", "..X...", ".X....", "X...XX", "....XX", "......"},
    {"......", "......", "......", "......", "XXXXXX", "XXXXXX", "......", "......", "......"},
}};

// Index 10 is '%' and 11 is '-'; any index past 11 throws std::out_of_range, which Render does not
// catch.
const Glyph& CharacterGlyph(std::size_t index) {
    if (index >= Characters.size()) throw std::out_of_range("strip glyph index");
    return Characters[index];
}

// A placeholder takes precedence over the device kind, and every kind other than mouse, headset
// and keyboard shares OtherGlyph.
const Glyph& IconGlyph(const TaskbarStripDevice& device) noexcept {
    if (device.IsPlaceholder) return PlaceholderGlyph;
    switch (device.Kind) {
    case Core::DeviceKind::Mouse: return MouseGlyph;
    case Core::DeviceKind::Headset: return HeadsetGlyph;
    case Core::DeviceKind::Keyboard: return KeyboardGlyph;
    default: return OtherGlyph;
    }
}

// Logical drawing over a physical buffer; every logical pixel is an s × s square. Rectangles are
// clipped to the buffer.
class Surface {
public:
    // The buffer starts all zero, which CompositeOver treats as an empty destination and
    // FillLayeredHitAlpha looks for; the height always comes from TaskbarStripLayout::Height.
    Surface(int logicalWidth, int scale)
        : width_(logicalWidth * scale), height_(TaskbarStripLayout::Height * scale), scale_(scale),
          pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0u) {}

    void Fill(int x, int y, int w, int h, std::uint32_t c) {
        Each(x, y, w, h, [c](std::uint32_t& p) { p = c; });
    }
    void Blend(int x, int y, int w, int h, std::uint32_t c) {
        const std::uint32_t alpha = c >> 24;
        if (alpha == 255) return Fill(x, y, w, h, c);
        if (alpha == 0) return;
        Each(x, y, w, h, [c](std::uint32_t& p) { p = TaskbarStripPixels::CompositeOver(c, p); });
    }
    // Each inked cell is blended separately, so a partly transparent ink mixes with the plate
    // already underneath instead of replacing it.
    void Draw(const Glyph& glyph, int x, int y, Color colour) {
        const std::uint32_t c = colour.Premultiplied();
        for (std::size_t i = 0; i < glyph.size(); ++i) {
            const std::string_view row = glyph[i];
            for (std::size_t j = 0; j < row.size(); ++j) {
                if (row[j] == 'X') Blend(x + static_cast<int>(j), y + static_cast<int>(i), 1, 1, c);
            }
        }
    }
    // A rectangle over the full height with a one-pixel border and cut corners, written unblended.
    void Plate(int x, int w, std::uint32_t fill, std::uint32_t edge) {
        // An edge of 0 means no edge, and the border takes the fill; otherwise the edge is
        // composited once over the fill so a translucent edge shades the plate.
        const std::uint32_t border = edge != 0 ? TaskbarStripPixels::CompositeOver(edge, fill) : fill;
        const int last = TaskbarStripLayout::Height - 1;
        // Rows 0 and last skip two pixels at each end, and rows 1 and last-1 skip one, which cuts
        // the corners; for w = 6 the top row is just x+2 and x+3.
        for (int row : {0, last}) Fill(x + 2, row, w - 4, 1, border);
        for (int row : {1, last - 1}) {
            Fill(x + 1, row, 1, 1, border);
            Fill(x + 2, row, w - 4, 1, fill);
            Fill(x + w - 2, row, 1, 1, border);
        }
        // Rows 2 through last-2, which is last-3 rows, get fill between single border columns at x
        // and x+w-1.
        Fill(x, 2, 1, last - 3, border);
        Fill(x + 1, 2, w - 2, last - 3, fill);
        Fill(x + w - 1, 2, 1, last - 3, border);
    }
    std::vector<std::uint32_t> Take() { return std::move(pixels_); }

private:
    template <typename F>
    void Each(int x, int y, int w, int h, F&& apply) {
        // Bounds are scaled before clipping, so a rectangle partly off the buffer still draws its
        // visible part: x = -1, w = 3 at scale 2 covers physical columns 0 to 3.
        if (w <= 0 || h <= 0) return;
        const int x0 = std::max(0, x * scale_), x1 = std::min(width_, (x + w) * scale_);
        const int y0 = std::max(0, y * scale_), y1 = std::min(height_, (y + h) * scale_);
        for (int py = y0; py < y1; ++py) {
            std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(width_);
            for (int px = x0; px < x1; ++px) apply(row[px]);
        }
    }

    int width_, height_, scale_;
    std::vector<std::uint32_t> pixels_;
};

// Draws four two-row cells at logical rows 17 and 18, reaching from the icon's left edge to the
// end of the text; a span under 8 pixels draws no meter.
void DrawMeter(Surface& surface, const TaskbarStripSegment& segment, Color textInk, const TaskbarStripPalette& palette) {
    const int span = segment.Text.X + segment.Text.Width - segment.Icon.X;
    if (span < 8) return;
    const TaskbarStripDevice& device = segment.Device;
    int filled = 0;
    // A positive percentage rounds to the nearest quarter but lights at least one cell: 63% gives
    // (252+50)/100 = 3, and 5% gives 0, clamped to 1. A level of 0%, or no percentage on a device
    // that is not full, lights none.
    if (device.IsFull && !device.Percentage) filled = 4;
    else if (device.Percentage && *device.Percentage > 0) filled = std::clamp((4 * *device.Percentage + 50) / 100, 1, 4);
    const Color empty{palette.NormalInk.Rgb, static_cast<std::uint8_t>(palette.UsesLightInk() ? 56 : 48)};
    const std::uint32_t full = textInk.Premultiplied();
    const std::uint32_t blank = empty.Premultiplied();
    for (int i = 0; i < 4; ++i) {
        // Cells split span + 1 into quarters and drop the last pixel of each, which leaves
        // one-pixel gaps; for span 23 the cells start at offsets 0, 6, 12 and 18 and are 5 wide.
        const int x0 = segment.Icon.X + i * (span + 1) / 4;
        const int x1 = segment.Icon.X + (i + 1) * (span + 1) / 4 - 1;
        if (x1 > x0) surface.Blend(x0, 17, x1 - x0, 2, i < filled ? full : blank);
    }
}

}  // namespace

namespace TaskbarStripPixels {

// Premultiplied source-over applied to all four bytes, alpha included: each byte is source plus
// destination times 255 - alpha, rounded and capped at 255. For 0x80808080 over opaque black,
// alpha becomes 128 + 127 = 255 and each colour byte stays 128.
std::uint32_t CompositeOver(std::uint32_t source, std::uint32_t destination) noexcept {
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255 || destination == 0) return source;
    if (alpha == 0) return destination;
    const std::uint32_t k = 255 - alpha;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t value = ((source >> shift) & 0xFF) + (((destination >> shift) & 0xFF) * k + 127) / 255;
        out |= std::min<std::uint32_t>(value, 255) << shift;
    }
    return out;
}

std::vector<std::uint32_t> Render(const TaskbarStripLayout& layout, const TaskbarStripPalette& palette, int scale) {
    if (scale <= 0) throw Core::ArgumentOutOfRangeError("scale", "scale must be positive");
    Surface surface(layout.Width, scale);
    // Plates go down first because Plate overwrites pixels, and drawing one later would erase ink.
    // Badges give each segment at least 6 wide its own plate; otherwise one optional plate spans
    // the whole strip.
    if (palette.Style == TaskbarStripStyle::Badges) {
        for (const auto& segment : layout.Segments) {
            if (segment.Width() < 6) continue;
            const auto [plate, edge] = palette.BadgeSurface(segment.Device.Tone, segment.Device.ShowBolt);
            surface.Plate(segment.Left(), segment.Width(), plate.Premultiplied(), edge.Premultiplied());
        }
    } else if (palette.Plate && layout.Width >= 6) {
        surface.Plate(0, layout.Width, palette.Plate->Premultiplied(),
                      palette.PlateEdge ? palette.PlateEdge->Premultiplied() : 0u);
    }
    // Meter style lifts every glyph two logical rows so the meter cells fit underneath.
    const int shift = palette.Style == TaskbarStripStyle::Meter ? -2 : 0;
    for (const auto& segment : layout.Segments) {
        const TaskbarStripDevice& device = segment.Device;
        const auto [iconInk, textInk] = palette.Ink(device.Tone, device.ShowBolt);
        surface.Draw(IconGlyph(device), segment.Icon.X, segment.Icon.Y + shift, iconInk);
        if (segment.Bolt) surface.Draw(BoltGlyph, segment.Bolt->X, segment.Bolt->Y + shift, palette.ChargingInk);
        int x = segment.Text.X;
        for (char c : device.Text()) {
            const std::size_t index = c == '%' ? 10 : c == '-' ? 11 : static_cast<std::size_t>(c - '0');
            surface.Draw(CharacterGlyph(index), x, segment.Text.Y + shift, textInk);
            // Character glyphs are 6 wide, so advancing by 7 leaves one blank column between
            // characters.
            x += 7;
        }
        if (palette.Style == TaskbarStripStyle::Meter) DrawMeter(surface, segment, textInk, palette);
        // In Badges style, where each segment has its own plate, no separators are drawn.
        if (palette.Style != TaskbarStripStyle::Badges && segment.Separator) {
            const IconRect& s = *segment.Separator;
            surface.Blend(s.X, s.Y, s.Width, s.Height, palette.SeparatorInk.Premultiplied());
        }
    }
    return surface.Take();
}

// Only exact-zero pixels change, and only to black at alpha 1; every pixel already drawn, however
// faint, keeps its value.
void FillLayeredHitAlpha(std::vector<std::uint32_t>& pixels) noexcept {
    for (auto& pixel : pixels) {
        if (pixel == 0) pixel = 0x01000000;
    }
}

}  // namespace TaskbarStripPixels

}  // namespace Tovra::Tray
