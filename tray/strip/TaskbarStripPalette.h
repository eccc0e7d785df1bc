#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"
#include "tray/records/BatteryTone.h"
#include "tray/records/TraySettings.h"

namespace Tovra::Tray {

// WCAG luminance and contrast, OkLab distance and 8-bit blends; colours are 0xRRGGBB.
namespace TaskbarColorMath {
double Linear(std::uint8_t channel) noexcept;  // sRGB channel to linear light, from a table
double RelativeLuminance(std::uint32_t rgb) noexcept;
double Contrast(double a, double b) noexcept;
// 1 when the ink's luminance lies inside [low, high], else the lower contrast to either end.
double WorstContrast(std::uint32_t ink, double low, double high) noexcept;
double PerceivedLightness(std::uint32_t rgb) noexcept;
std::array<double, 3> ToOkLab(std::uint32_t rgb) noexcept;
double OkLabDistance(std::uint32_t a, std::uint32_t b) noexcept;
std::uint32_t BlendOver(std::uint32_t foreground, std::uint8_t alpha, std::uint32_t background) noexcept;
std::uint32_t GrayFromLuminance(double luminance) noexcept;
// Registry and system colours are 0x00BBGGRR.
std::uint32_t AbgrToRgb(std::uint32_t abgr) noexcept;
}  // namespace TaskbarColorMath

// The colour behind the strip and the luminance range it is taken to span.
struct TaskbarBackdrop {
    std::uint32_t Color = 0x1C1F28;
    double LowLuminance = 0;
    double HighLuminance = 0;
    bool Sampled = false;

    static TaskbarBackdrop FromColor(std::uint32_t rgb) noexcept;
    static TaskbarBackdrop FromSystemTheme(bool lightTaskbar, bool colorPrevalence, std::optional<std::uint32_t> accentRgb,
                                           bool highContrast, std::optional<std::uint32_t> highContrastRgb) noexcept;
    // Screen pixels 0xAARRGGBB; at most 128 of them are used, spread evenly.
    static TaskbarBackdrop FromBgraSamples(std::span<const std::uint32_t> samples);
    // Light inks wanted; the previous answer holds inside a band so that the choice does not flicker.
    bool PrefersDarkPalette(std::optional<bool> previous = std::nullopt) const noexcept;
    bool operator==(const TaskbarBackdrop&) const = default;
};

// One-pixel bands beside the strip whose screen pixels estimate the backdrop.
struct TaskbarBackdropSamplePlan {
    std::optional<Bounds> Above{}, Below{}, LeftSide{}, RightSide{};

    bool HasRegions() const noexcept { return Above || Below || LeftSide || RightSide; }
    static TaskbarBackdropSamplePlan Compute(const Bounds& bar, const Bounds& strip, int margin) noexcept;
    static TaskbarBackdropSamplePlan ComputeSides(const Bounds& bar, const Bounds& strip, int margin) noexcept;
    bool operator==(const TaskbarBackdropSamplePlan&) const = default;
};

struct TaskbarStripScheme;

// The inks and optional plate the strip draws with.
struct TaskbarStripPalette {
    Color NormalInk{}, WarningInk{}, LowInk{}, ChargingInk{}, SeparatorInk{};
    std::optional<Color> Plate{};
    std::optional<Color> PlateEdge{};
    TaskbarStripStyle Style = TaskbarStripStyle::Auto;
    bool Uniform = false;
    bool HighContrast = false;

    bool UsesLightInk() const noexcept;

    static TaskbarStripPalette Create(bool darkBackdrop);
    static TaskbarStripPalette Create(const TaskbarBackdrop& backdrop, TaskbarStripStyle style,
                                      TaskbarStripColorScheme scheme,
                                      const std::optional<TaskbarStripPalette>& previous = std::nullopt);
    static const TaskbarStripScheme& ResolveScheme(TaskbarStripColorScheme scheme, bool lightInk) noexcept;
    // Normal, warning and low ink of the scheme, for the settings page.
    static std::tuple<Color, Color, Color> PreviewSwatches(TaskbarStripColorScheme scheme, bool lightInk) noexcept;

    // (icon ink, text ink) of a segment.
    std::pair<Color, Color> Ink(BatteryTone tone, bool showBolt) const noexcept;
    // (plate, edge) of a segment drawn as a badge.
    std::pair<Color, Color> BadgeSurface(BatteryTone tone, bool showBolt) const noexcept;

    static bool Passes(const TaskbarStripPalette& palette, std::uint32_t background, double low, double high,
                       double contrast, double distance) noexcept;
    static bool PassesWithPlate(const TaskbarStripPalette& palette, const TaskbarStripScheme& scheme, std::uint8_t alpha,
                                const TaskbarBackdrop& backdrop, double contrast, double distance) noexcept;
    bool operator==(const TaskbarStripPalette&) const = default;
};

struct TaskbarStripScheme {
    TaskbarStripPalette Primary{};
    TaskbarStripPalette Strong{};
    std::uint32_t PlateRgb = 0;
    std::uint32_t EdgeRgb = 0;
    std::uint8_t EdgeAlpha = 0;
    double MinContrast = 4.5;
    bool Uniform = false;
};

}  // namespace Tovra::Tray
