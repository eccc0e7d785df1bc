#include "tray/panel/PanelFeeds.h"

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
}  // namespace

const IDiagnosticLabels& NoDiagnosticLabels() {
    static const NoLabels labels;
    return labels;
}

const IStripSwatches& NoStripSwatches() {
    static const NoSwatches swatches;
    return swatches;
}

}  // namespace Tovra::Tray
