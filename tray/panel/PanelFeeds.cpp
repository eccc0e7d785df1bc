/*
 * Provides the three stock implementations of the panel's seams as function-local statics, built
 * on first call and kept for the program's life. Two of them show nothing, and the third forwards
 * to the taskbar strip's palette.
 */
#include "tray/panel/PanelFeeds.h"

#include "tray/strip/TaskbarStripPalette.h"

namespace Tovra::Tray {

namespace {
class NoLabels final : public IDiagnosticLabels {
public:
    std::string Label(int) const override { return {}; }
};

class NoSwatches final : public IStripSwatches {
public:
    std::optional<std::array<Color, 3>> PreviewSwatches(int, bool) const override { return std::nullopt; }
};

class StripSwatches final : public IStripSwatches {
public:
    std::optional<std::array<Color, 3>> PreviewSwatches(int scheme, bool lightInk) const override {
        // The int scheme is cast to the strip's enum, and the three inks are repacked in normal,
        // warning, low order.
        const auto [normal, warning, low] =
            TaskbarStripPalette::PreviewSwatches(static_cast<TaskbarStripColorScheme>(scheme), lightInk);
        return std::array<Color, 3>{ normal, warning, low };
    }
};
}  // namespace

const IDiagnosticLabels& NoDiagnosticLabels() {
    static const NoLabels labels;
    return labels;
}

const IStripSwatches& NoStripSwatches() {
    static const NoSwatches swatches;
    return swatches;
}

const IStripSwatches& TaskbarStripSwatches() {
    static const StripSwatches swatches;
    return swatches;
}

}  // namespace Tovra::Tray
