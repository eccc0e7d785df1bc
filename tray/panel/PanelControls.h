#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Geometry.h"
#include "tray/drawing/ICanvas.h"

// The small controls every panel sub-page shares: on/off switches with sliding thumbs, 16-DIP
// check boxes, the turning chevron of a settings row and the ten setting icons.
namespace Tovra::Tray::PanelControls {

// The 40 × 20 switch at the right end of a row.
PanelRect SwitchRect(const PanelRect& row);
// The track only; the thumb is drawn by SwitchThumb (or directly by pages without motion).
void DrawSwitch(ICanvas& canvas, const Palette& palette, const PanelRect& rect, bool on);
void DrawCheckbox(ICanvas& canvas, const Palette& palette, float x, float y, bool ticked, bool enabled, Color color);
// progress 0 points right, 1 points down.
void DrawChevron(ICanvas& canvas, const Palette& palette, float cx, float cy, float progress);
// The icon of settings row 0 to 9 in a 16 × 16 box; other rows draw nothing.
void DrawSettingIcon(ICanvas& canvas, const Palette& palette, int row, float x, float y);

// One thumb slide: x from From to To, eased over 200 ms from the tick Start.
struct ThumbMotion {
    float From = 0, To = 0;
    std::int64_t Start = 0;
    float At(std::int64_t now) const;
    bool operator==(const ThumbMotion&) const = default;
};

// The 12 × 12 thumb of one animated switch on its own layer, which slides while the page stays.
// A new switch places its thumb at once; flipping it while it slides reverses from where it stands.
class SwitchThumb {
public:
    // parent: the page layer the thumb sits on; it must outlive the thumb.
    void Update(Composition& composition, Composition::Layer& parent, const Palette& palette, const PanelRect& rect,
                bool on, bool animations, std::int64_t now);
    void Dispose() noexcept { layer_.reset(); }
    const std::optional<ThumbMotion>& Motion() const noexcept { return motion_; }

private:
    std::unique_ptr<Composition::Layer> layer_;
    std::optional<ThumbMotion> motion_{};
};

}  // namespace Tovra::Tray::PanelControls
