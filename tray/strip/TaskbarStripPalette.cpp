/*
 * Chooses the strip's colours so its inks stay readable over the taskbar behind it.
 * TaskbarBackdrop describes the backdrop as a colour plus a luminance range, taken from the system
 * theme or from pixels sampled where TaskbarBackdropSamplePlan points. TaskbarStripPalette::Create
 * picks a scheme record by family and ink lightness, then tests the inks by contrast ratio and
 * OkLab distance. When the plain inks fail, it lays a plate under them and raises the plate's
 * alpha until they pass. Passing the previous palette in adds hysteresis to the ink choice, the
 * plate decision and the alpha.
 */
#include "tray/strip/TaskbarStripPalette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tovra::Tray {

namespace {

// These are the backdrop colours for an empty sample set, for the system-theme fallbacks and for
// Create(bool).
constexpr std::uint32_t DarkDefault = 0x1C1F28;
constexpr std::uint32_t LightDefault = 0xEEEEEE;

struct Channels {
    int R, G, B;
};
// Reads 0xRRGGBB; any bits above bit 23 are ignored.
constexpr Channels Split(std::uint32_t rgb) noexcept {
    return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
}

// Holds the sRGB decoding curve for every 8-bit value. It is built once on first use, so
// RelativeLuminance, Linear and ToOkLab look values up instead of calling pow each time.
const std::array<double, 256>& LinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            values[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

constexpr Color Opaque(std::uint32_t rgb) noexcept { return Color{rgb, 255}; }

constexpr TaskbarStripPalette Inks(std::uint32_t normal, std::uint32_t warning, std::uint32_t low,
                                   std::uint32_t charging, Color separator, bool uniform, bool highContrast) noexcept {
    TaskbarStripPalette palette{};
    palette.NormalInk = Opaque(normal);
    palette.WarningInk = Opaque(warning);
    palette.LowInk = Opaque(low);
    palette.ChargingInk = Opaque(charging);
    palette.SeparatorInk = separator;
    palette.Uniform = uniform;
    palette.HighContrast = highContrast;
    return palette;
}

// Per scheme family: the light-ink record (for dark backdrops), then the dark-ink record.
const std::array<TaskbarStripScheme, 14>& Schemes() {
    // A record is reached as Schemes()[family * 2 + (light ink ? 0 : 1)], with families in
    // SchemeFamily's order. Only the Monochrome pair sets Uniform, which drops the OkLab distance
    // test in Create. Only the HighContrast pair sets HighContrast, which BadgeSurface reads.
    static const std::array<TaskbarStripScheme, 14> schemes{{
        // Auto, Light, Dark
        {Inks(0xF0ECE4, 0xFCE100, 0xFF8080, 0x4CE07A, {0xFFFFFF, 48}, false, false),
         Inks(0xFFFFFF, 0xFFE838, 0xFF9494, 0x62ED8D, {0xFFFFFF, 64}, false, false), 0x12151C, 0xFFFFFF, 30, 4.5, false},
        {Inks(0x211D19, 0x9D5D00, 0xB42318, 0x0F7B38, {0x000000, 40}, false, false),
         Inks(0x141210, 0x763E00, 0x9E160D, 0x075925, {0x000000, 52}, false, false), 0xF6F7FA, 0x000000, 28, 4.5, false},
        // HighContrast
        {Inks(0xFFFFFF, 0xFFF040, 0xFF8C94, 0x52FF96, {0xFFFFFF, 72}, false, true),
         Inks(0xFFFFFF, 0xFFF566, 0xFFA3AA, 0x78FFA8, {0xFFFFFF, 84}, false, true), 0x0B0D12, 0xFFFFFF, 44, 5.5, false},
        {Inks(0x000000, 0x703800, 0xA30000, 0x005922, {0x000000, 64}, false, true),
         Inks(0x000000, 0x5E2E00, 0x8C0000, 0x004A1C, {0x000000, 72}, false, true), 0xFFFFFF, 0x000000, 42, 5.5, false},
        // Monochrome
        {Inks(0xF3F3F3, 0xF3F3F3, 0xF3F3F3, 0xF3F3F3, {0xFFFFFF, 52}, true, false),
         Inks(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, {0xFFFFFF, 68}, true, false), 0x12151C, 0xFFFFFF, 30, 4.5, true},
        {Inks(0x1B1B1B, 0x1B1B1B, 0x1B1B1B, 0x1B1B1B, {0x000000, 44}, true, false),
         Inks(0x000000, 0x000000, 0x000000, 0x000000, {0x000000, 56}, true, false), 0xF6F7FA, 0x000000, 28, 4.5, true},
        // IceBlue
        {Inks(0xD8F1FF, 0xFFD15C, 0xFF6B8B, 0x4EF2C8, {0x9CD8FF, 56}, false, false),
         Inks(0xE8F7FF, 0xFFE07D, 0xFF85A0, 0x72F7D6, {0x9CD8FF, 72}, false, false), 0x0D1520, 0x9CD8FF, 38, 4.5, false},
        {Inks(0x0B4C7C, 0x8A4B00, 0xB81D38, 0x007369, {0x0B4C7C, 48}, false, false),
         Inks(0x073B61, 0x703A00, 0x9C122A, 0x005951, {0x0B4C7C, 60}, false, false), 0xF0F7FC, 0x0B4C7C, 34, 4.5, false},
        // Sakura
        {Inks(0xFFD6E7, 0xFFE066, 0xFF7D99, 0x7EF5B8, {0xFFC2DC, 56}, false, false),
         Inks(0xFFE5F0, 0xFFEA85, 0xFF94AC, 0x96FAC6, {0xFFC2DC, 72}, false, false), 0x1B1117, 0xFFC2DC, 40, 4.5, false},
        {Inks(0x8F2250, 0x8F4E00, 0xB81D38, 0x0D7048, {0x8F2250, 48}, false, false),
         Inks(0x75173F, 0x733C00, 0x9C122A, 0x085938, {0x8F2250, 60}, false, false), 0xFDF4F8, 0x8F2250, 34, 4.5, false},
        // Amber
        {Inks(0xFFCF70, 0xFFE966, 0xFF7B6B, 0x7EE887, {0xFFCF70, 52}, false, false),
         Inks(0xFFDE96, 0xFFF085, 0xFF9487, 0x98F29F, {0xFFCF70, 68}, false, false), 0x1C160E, 0xFFCF70, 38, 4.5, false},
        {Inks(0x6E3F00, 0x8A4B00, 0xB02215, 0x0E6E35, {0x6E3F00, 48}, false, false),
         Inks(0x573000, 0x703900, 0x94160B, 0x085728, {0x6E3F00, 60}, false, false), 0xFBF7EE, 0x6E3F00, 34, 4.5, false},
        // NeonGreen
        {Inks(0x80FF9E, 0xFFF056, 0xFF7C8A, 0x4DF5FF, {0x80FF9E, 52}, false, false),
         Inks(0xA3FFB8, 0xFFF57A, 0xFF96A1, 0x7AF8FF, {0x80FF9E, 68}, false, false), 0x0E1A12, 0x80FF9E, 38, 4.5, false},
        {Inks(0x0B662A, 0x8A4B00, 0xB41E2E, 0x006680, {0x0B662A, 48}, false, false),
         Inks(0x065220, 0x703900, 0x961422, 0x005266, {0x0B662A, 60}, false, false), 0xF1FBF4, 0x0B662A, 34, 4.5, false},
    }};
    return schemes;
}

// Auto, Light and Dark share family 0. Light and Dark differ only in that Create and
// PreviewSwatches force the ink lightness for them.
std::size_t SchemeFamily(TaskbarStripColorScheme scheme) noexcept {
    switch (scheme) {
    case TaskbarStripColorScheme::HighContrast: return 1;
    case TaskbarStripColorScheme::Monochrome: return 2;
    case TaskbarStripColorScheme::IceBlue: return 3;
    case TaskbarStripColorScheme::Sakura: return 4;
    case TaskbarStripColorScheme::Amber: return 5;
    case TaskbarStripColorScheme::NeonGreen: return 6;
    default: return 0;  // Auto, Light, Dark and unknown values
    }
}

// The luminance range of the backdrop once a plate of this alpha lies over it.
struct PlatedBackground {
    std::uint32_t Color;
    double Low, High;
};
// The plate is blended over the sampled colour and over grays at the backdrop's low and high
// luminance, and the range spans all three results. An ink that passes against this range
// therefore holds over the plated darkest and lightest parts of the sample as well as its mean.
PlatedBackground Plated(const TaskbarStripScheme& scheme, std::uint8_t alpha, const TaskbarBackdrop& backdrop) noexcept {
    using namespace TaskbarColorMath;
    const std::uint32_t color = BlendOver(scheme.PlateRgb, alpha, backdrop.Color);
    const double a = RelativeLuminance(color);
    const double b = RelativeLuminance(BlendOver(scheme.PlateRgb, alpha, GrayFromLuminance(backdrop.LowLuminance)));
    const double c = RelativeLuminance(BlendOver(scheme.PlateRgb, alpha, GrayFromLuminance(backdrop.HighLuminance)));
    return {color, std::min({a, b, c}), std::max({a, b, c})};
}

}  // namespace

namespace TaskbarColorMath {

double Linear(std::uint8_t channel) noexcept { return LinearTable()[channel]; }

// This is the weighted sum of linear channels using the Rec. 709 weights, so it gives 0 for black
// and 1 for white.
double RelativeLuminance(std::uint32_t rgb) noexcept {
    const auto [r, g, b] = Split(rgb);
    const auto& t = LinearTable();
    return 0.2126 * t[static_cast<std::size_t>(r)] + 0.7152 * t[static_cast<std::size_t>(g)] +
           0.0722 * t[static_cast<std::size_t>(b)];
}

// The ratio does not depend on argument order. White against black gives 1.05 / 0.05 = 21, and
// equal luminances give 1.
double Contrast(double a, double b) noexcept { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// An ink whose luminance lies inside the backdrop's range could match some part of it, so it
// scores the minimum of 1. Otherwise the nearer end decides: for l = 0.9 over 0.1..0.3 the result
// is min(6.33, 2.71) = 2.71.
double WorstContrast(std::uint32_t ink, double low, double high) noexcept {
    const double l = RelativeLuminance(ink);
    if (l >= low && l <= high) return 1.0;
    return std::min(Contrast(l, low), Contrast(l, high));
}

// The weights 2, 5 and 1 sum to 8, and 8 * 255 = 2040, so the result runs from 0 for black to 1
// for white. It works on the encoded channels, not on linear light.
double PerceivedLightness(std::uint32_t rgb) noexcept {
    const auto [r, g, b] = Split(rgb);
    return (2.0 * r + 5.0 * g + b) / 2040.0;
}

// Passes linear sRGB through the OkLab matrices and cube roots and returns L, a and b.
std::array<double, 3> ToOkLab(std::uint32_t rgb) noexcept {
    const auto [ri, gi, bi] = Split(rgb);
    const auto& t = LinearTable();
    const double r = t[static_cast<std::size_t>(ri)], g = t[static_cast<std::size_t>(gi)],
                 b = t[static_cast<std::size_t>(bi)];
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double OkLabDistance(std::uint32_t a, std::uint32_t b) noexcept {
    const auto x = ToOkLab(a);
    const auto y = ToOkLab(b);
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

// Each channel is an alpha blend rounded to nearest: 255 at alpha 128 over 0 gives (32640 + 127) /
// 255 = 128. At alpha 255 or 0 one input is returned unchanged, with its top byte cleared.
std::uint32_t BlendOver(std::uint32_t foreground, std::uint8_t alpha, std::uint32_t background) noexcept {
    if (alpha == 255) return foreground & 0xFFFFFF;
    if (alpha == 0) return background & 0xFFFFFF;
    const auto f = Split(foreground);
    const auto g = Split(background);
    const auto mix = [alpha](int fc, int bc) {
        return static_cast<std::uint32_t>((fc * alpha + bc * (255 - alpha) + 127) / 255);
    };
    return (mix(f.R, g.R) << 16) | (mix(f.G, g.G) << 8) | mix(f.B, g.B);
}

// This inverts the decoding curve: after clamping to 0..1 it returns the gray that encodes the
// luminance, rounded to 8 bits per channel.
std::uint32_t GrayFromLuminance(double luminance) noexcept {
    const double v = std::clamp(luminance, 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const double scaled = std::clamp(std::round(encoded * 255.0), 0.0, 255.0);  // std::round: halves away from zero
    const auto c = static_cast<std::uint32_t>(scaled);
    return (c << 16) | (c << 8) | c;
}

// Swaps the lowest and third bytes and drops the top byte, so 0xFF332211 becomes 0x112233.
std::uint32_t AbgrToRgb(std::uint32_t abgr) noexcept {
    return ((abgr & 0xFF) << 16) | (abgr & 0xFF00) | ((abgr >> 16) & 0xFF);
}

}  // namespace TaskbarColorMath

// For a single colour the luminance range collapses to that colour's luminance. The last field is
// false here and true in FromBgraSamples.
TaskbarBackdrop TaskbarBackdrop::FromColor(std::uint32_t rgb) noexcept {
    const double l = TaskbarColorMath::RelativeLuminance(rgb);
    return TaskbarBackdrop{rgb, l, l, false};
}

TaskbarBackdrop TaskbarBackdrop::FromSystemTheme(bool lightTaskbar, bool colorPrevalence,
                                                 std::optional<std::uint32_t> accentRgb, bool highContrast,
                                                 std::optional<std::uint32_t> highContrastRgb) noexcept {
    // Precedence: a high-contrast colour when one is given, then the light default for a light
    // taskbar, then the accent when colour prevalence is on, and otherwise the dark default. The
    // top byte is masked off.
    std::uint32_t color = DarkDefault;
    if (highContrast && highContrastRgb) color = *highContrastRgb;
    else if (lightTaskbar) color = LightDefault;
    else if (colorPrevalence && accentRgb) color = *accentRgb;
    return FromColor(color & 0xFFFFFF);
}

TaskbarBackdrop TaskbarBackdrop::FromBgraSamples(std::span<const std::uint32_t> samples) {
    if (samples.empty()) return FromColor(DarkDefault);
    const std::size_t count = samples.size();
    // At most 128 samples are used, spread evenly over the span: with 1000 samples, index i * 1000
    // / 128 picks 0, 7, 15 and so on.
    const std::size_t n = std::min<std::size_t>(count, 128);
    std::uint64_t sums[3] = {0, 0, 0};
    std::vector<double> luminances;
    luminances.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The low three bytes are read as R, G and B from high to low, which is how a 32-bit BGRA
        // pixel loads on a little-endian machine.
        const std::uint32_t pixel = samples[i * count / n] & 0xFFFFFF;
        const auto [r, g, b] = Split(pixel);
        sums[0] += static_cast<std::uint64_t>(r);
        sums[1] += static_cast<std::uint64_t>(g);
        sums[2] += static_cast<std::uint64_t>(b);
        luminances.push_back(TaskbarColorMath::RelativeLuminance(pixel));
    }
    // Each channel mean is rounded to nearest by adding n / 2 before dividing.
    const auto mean = [&](int c) { return static_cast<std::uint32_t>((sums[c] + n / 2) / n); };
    const std::uint32_t color = (mean(0) << 16) | (mean(1) << 8) | mean(2);
    std::sort(luminances.begin(), luminances.end());
    const double meanLuminance = TaskbarColorMath::RelativeLuminance(color);
    // The range runs from the 10th to the 90th percentile luminance, widened to include the mean
    // colour's luminance. For 128 samples these are entries 12 and 115 of the sorted list; below
    // 10 samples they are the minimum and maximum.
    return TaskbarBackdrop{color, std::min(meanLuminance, luminances[n / 10]),
                           std::max(meanLuminance, luminances[n - 1 - n / 10]), true};
}

// True means the backdrop is dark, and Create answers it with light ink. Without a previous choice
// the cut is 2r + 5g + b <= 1024, about half of the 2040 maximum. With a previous choice the ink
// changes only past a band: light ink stays until lightness exceeds 0.54, and dark ink stays until
// lightness falls below 0.46.
bool TaskbarBackdrop::PrefersDarkPalette(std::optional<bool> previous) const noexcept {
    if (!previous) {
        const auto [r, g, b] = Split(Color);
        return 2 * r + 5 * g + b <= 1024;
    }
    const double x = TaskbarColorMath::PerceivedLightness(Color);
    return *previous ? x <= 0.54 : x < 0.46;
}

// Places one-pixel rows above and below the strip, spanning the strip's columns kept a margin
// inside the bar. Each row sits in the middle of the band between the bar edge (inset) and the
// strip (margin), and only where that band is non-empty.
TaskbarBackdropSamplePlan TaskbarBackdropSamplePlan::Compute(const Bounds& bar, const Bounds& strip, int margin) noexcept {
    TaskbarBackdropSamplePlan plan{};
    if (bar.Width() <= 0 || bar.Height() <= 0 || strip.Width() <= 0 || strip.Height() <= 0) return plan;
    margin = std::max(margin, 1);
    const int inset = std::max(2, 2 * margin);
    const int left = std::max(bar.Left + margin, strip.Left);
    const int right = std::min(strip.Right, bar.Right - margin);
    if (left < right) {
        if (bar.Top + inset < strip.Top - margin) {
            // Example: a bar from 1040 to 1088, a strip from 1053 to 1075 and margin 1 give inset
            // 2. The row above is at 1042 + (1052 - 1042 - 1) / 2 = 1046, and the row below at
            // 1076 + (1087 - 1076 - 1) / 2 = 1081.
            const int y = bar.Top + inset + (strip.Top - margin - bar.Top - inset - 1) / 2;
            plan.Above = Bounds{left, y, right, y + 1};
        }
        if (strip.Bottom + margin < bar.Bottom - margin) {
            const int y = strip.Bottom + margin + (bar.Bottom - margin - strip.Bottom - margin - 1) / 2;
            plan.Below = Bounds{left, y, right, y + 1};
        }
    }
    // When the strip leaves no room above or below, columns beside it are tried instead.
    if (!plan.Above && !plan.Below) return ComputeSides(bar, strip, margin);
    return plan;
}

// Places one-pixel columns a margin to the left and right of the strip, over the strip's rows
// clipped to the bar, with the inset at the top and the margin at the bottom. Each side appears
// only if it stays a margin inside the bar, so the plan can come back empty.
TaskbarBackdropSamplePlan TaskbarBackdropSamplePlan::ComputeSides(const Bounds& bar, const Bounds& strip,
                                                                  int margin) noexcept {
    TaskbarBackdropSamplePlan plan{};
    margin = std::max(margin, 1);
    const int inset = std::max(2, 2 * margin);
    const int top = std::max(bar.Top + inset, strip.Top);
    const int bottom = std::min(strip.Bottom, bar.Bottom - margin);
    if (top >= bottom) return plan;
    if (strip.Left - margin - 1 >= bar.Left + margin) {
        plan.LeftSide = Bounds{strip.Left - margin - 1, top, strip.Left - margin, bottom};
    }
    if (strip.Right + margin + 1 <= bar.Right - margin) {
        plan.RightSide = Bounds{strip.Right + margin, top, strip.Right + margin + 1, bottom};
    }
    return plan;
}

// Create compares this against its new choice to decide whether a previous plate may be kept.
bool TaskbarStripPalette::UsesLightInk() const noexcept {
    return TaskbarColorMath::RelativeLuminance(NormalInk.Rgb) > 0.5;
}

// Light ink takes the family's even record and dark ink the odd one.
const TaskbarStripScheme& TaskbarStripPalette::ResolveScheme(TaskbarStripColorScheme scheme, bool lightInk) noexcept {
    return Schemes()[SchemeFamily(scheme) * 2 + (lightInk ? 0 : 1)];
}

std::tuple<Color, Color, Color> TaskbarStripPalette::PreviewSwatches(TaskbarStripColorScheme scheme,
                                                                     bool lightInk) noexcept {
    // This is the same forcing Create applies, so the swatches match what Light and Dark draw.
    if (scheme == TaskbarStripColorScheme::Light) lightInk = true;
    if (scheme == TaskbarStripColorScheme::Dark) lightInk = false;
    const TaskbarStripPalette& primary = ResolveScheme(scheme, lightInk).Primary;
    return {primary.NormalInk, primary.WarningInk, primary.LowInk};
}

bool TaskbarStripPalette::Passes(const TaskbarStripPalette& palette, std::uint32_t background, double low, double high,
                                 double contrast, double distance) noexcept {
    using namespace TaskbarColorMath;
    for (const Color& ink : {palette.NormalInk, palette.WarningInk, palette.LowInk, palette.ChargingInk}) {
        if (WorstContrast(ink.Rgb, low, high) < contrast) return false;
    }
    // The coloured inks must also lie at least this OkLab distance from the backdrop colour
    // itself. A distance of 0, as used for Uniform records, skips this test.
    if (distance > 0) {
        for (const Color& ink : {palette.WarningInk, palette.LowInk, palette.ChargingInk}) {
            if (OkLabDistance(ink.Rgb, background) < distance) return false;
        }
    }
    return true;
}

bool TaskbarStripPalette::PassesWithPlate(const TaskbarStripPalette& palette, const TaskbarStripScheme& scheme,
                                          std::uint8_t alpha, const TaskbarBackdrop& backdrop, double contrast,
                                          double distance) noexcept {
    const PlatedBackground plated = Plated(scheme, alpha, backdrop);
    return Passes(palette, plated.Color, plated.Low, plated.High, contrast, distance);
}

TaskbarStripPalette TaskbarStripPalette::Create(bool darkBackdrop) {
    return Create(TaskbarBackdrop::FromColor(darkBackdrop ? DarkDefault : LightDefault), TaskbarStripStyle::Auto,
                  TaskbarStripColorScheme::Auto);
}

TaskbarStripPalette TaskbarStripPalette::Create(const TaskbarBackdrop& backdrop, TaskbarStripStyle style,
                                                TaskbarStripColorScheme scheme,
                                                const std::optional<TaskbarStripPalette>& previous) {
    // Only Light and Dark fix the ink. Every other scheme asks the backdrop, passing in the
    // previous ink lightness for hysteresis.
    bool lightInk;
    if (scheme == TaskbarStripColorScheme::Light) lightInk = true;
    else if (scheme == TaskbarStripColorScheme::Dark) lightInk = false;
    else lightInk = backdrop.PrefersDarkPalette(previous ? std::optional<bool>(previous->UsesLightInk()) : std::nullopt);

    const TaskbarStripScheme& rec = ResolveScheme(scheme, lightInk);
    const double minC = rec.MinContrast;
    // A palette is sticky when the previous one already had a plate with the same ink, style and
    // uniformity. Auto then drops back to plain inks only past a higher bar (contrast + 0.2,
    // distance 0.37), so a borderline backdrop does not toggle the plate on and off.
    const bool sticky = previous && previous->Plate && previous->UsesLightInk() == lightInk &&
                        previous->Style == style && previous->Uniform == rec.Uniform;
    const double plainDistance = rec.Uniform ? 0.0 : 0.36;
    const double d = rec.Uniform ? 0.0 : (sticky ? 0.37 : 0.36);
    const double c = sticky ? minC + 0.2 : minC;
    const auto finish = [style](TaskbarStripPalette palette) {
        palette.Style = style;
        return palette;
    };
    const auto passesPlain = [&](const TaskbarStripPalette& p, double contrast, double distance) {
        return Passes(p, backdrop.Color, backdrop.LowLuminance, backdrop.HighLuminance, contrast, distance);
    };

    int start;
    switch (style) {
    case TaskbarStripStyle::Frameless:
        // Frameless never uses a plate: it takes Primary when that passes plainly, and otherwise
        // Strong, even if Strong fails too.
        return finish(passesPlain(rec.Primary, minC, plainDistance) ? rec.Primary : rec.Strong);
    case TaskbarStripStyle::Capsule:
    case TaskbarStripStyle::Badges:
        // Capsule and Badges always get a plate, starting at a higher alpha than the other styles.
        start = lightInk ? 144 : 160;
        break;
    default:  // Auto, Meter and unknown styles
        if (passesPlain(rec.Primary, c, d)) return finish(rec.Primary);
        if (passesPlain(rec.Strong, c, d)) return finish(rec.Strong);
        start = 112;
        break;
    }

    const TaskbarStripPalette& candidate = lightInk ? rec.Primary : rec.Strong;
    int alpha = 224;
    // Alphas rise in steps of 16 up to 224; starting at 112 that is 112, 128 and so on up to 224.
    // If no alpha passes, 224 is kept.
    for (int a = start; a <= 224; a += 16) {
        if (PassesWithPlate(candidate, rec, static_cast<std::uint8_t>(a), backdrop, minC, plainDistance)) {
            alpha = a;
            break;
        }
    }
    // Hold a neighbouring alpha that still reads well, so the plate does not flicker between samples.
    if (previous && previous->Plate && previous->UsesLightInk() == lightInk && previous->Style == style &&
        previous->Uniform == rec.Uniform) {
        // The held alpha must not be below this style's start and must be within one step of the
        // new alpha. It must also pass a slightly relaxed test (contrast minus 0.15, distance
        // 0.35).
        const int held = previous->Plate->Alpha;
        if (held >= start && std::abs(held - alpha) <= 16 &&
            PassesWithPlate(candidate, rec, static_cast<std::uint8_t>(held), backdrop, minC - 0.15,
                            rec.Uniform ? 0.0 : 0.35)) {
            alpha = held;
        }
    }
    TaskbarStripPalette result = candidate;
    result.Plate = Color{rec.PlateRgb, static_cast<std::uint8_t>(alpha)};
    result.PlateEdge = Color{rec.EdgeRgb, rec.EdgeAlpha};
    return finish(result);
}

// showBolt is unused. Warning and Low use their own ink for both colours, and Normal, Idle and any
// other tone use NormalInk for both.
std::pair<Color, Color> TaskbarStripPalette::Ink(BatteryTone tone, bool /*showBolt*/) const noexcept {
    switch (tone) {
    case BatteryTone::Warning: return {WarningInk, WarningInk};
    case BatteryTone::Low: return {LowInk, LowInk};
    // The text of every charging segment takes the charging ink, also for a sleeping device whose
    // last reading was on the charger (it shows no bolt).
    case BatteryTone::Charging: return {NormalInk, ChargingInk};
    default: return {NormalInk, NormalInk};
    }
}

std::pair<Color, Color> TaskbarStripPalette::BadgeSurface(BatteryTone tone, bool showBolt) const noexcept {
    const bool light = UsesLightInk();
    // A plain palette has no plate, so a default fill and edge chosen by ink lightness stand in.
    const Color plate = Plate.value_or(Color{light ? 0x12151Cu : 0xF6F7FAu, 144});
    const Color edge = PlateEdge.value_or(Color{light ? 0xFFFFFFu : 0x000000u, 30});
    // A charging device without a bolt, as in the dozing case of TaskbarStripDevice::From, gets
    // the plain plate like a normal device.
    const bool toned = tone == BatteryTone::Warning || tone == BatteryTone::Low ||
                       (tone == BatteryTone::Charging && showBolt);
    if (Uniform || !toned) return {plate, edge};
    const Color ink = tone == BatteryTone::Warning ? WarningInk : tone == BatteryTone::Low ? LowInk : ChargingInk;
    // High contrast keeps the plain fill and shows the tone only in the edge.
    if (HighContrast) return {plate, Color{ink.Rgb, static_cast<std::uint8_t>(light ? 180 : 160)}};
    // A separate charging tint applies when ChargingInk is one of the NeonGreen light-ink charging
    // colours.
    std::uint32_t tint;
    if (tone == BatteryTone::Warning) tint = light ? 0x241C0B : 0xFEF7E6;
    else if (tone == BatteryTone::Low) tint = light ? 0x260D11 : 0xFDF0F1;
    else if (light) tint = (ChargingInk.Rgb == 0x4DF5FF || ChargingInk.Rgb == 0x7AF8FF) ? 0x0C2026 : 0x0D2116;
    else tint = 0xEBF8F0;
    // The tinted fill is one step more opaque than the plate, kept within 192..240 for light ink
    // and 208..240 for dark ink. A light-ink plate at 144 becomes 192, and one at 224 becomes 240.
    const int alpha = std::clamp(plate.Alpha + 16, light ? 192 : 208, 240);
    return {Color{tint, static_cast<std::uint8_t>(alpha)}, Color{ink.Rgb, static_cast<std::uint8_t>(light ? 110 : 96)}};
}

}  // namespace Tovra::Tray
