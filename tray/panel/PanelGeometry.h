#pragma once
#include <optional>

#include "tray/drawing/Geometry.h"

namespace Tovra::Tray {

// Panel pages: 0 main, 1 settings, 2 devices, 3 reminder notice, 4 first-use guide, 5 updates.
struct PanelSize {
    int Height = 0;       // DIP
    int VisibleRows = 0;  // rows shown at once on the pages that scroll row by row (0 and 2)
    bool operator==(const PanelSize&) const = default;
};

namespace PanelLayout {
// count: the page's items (the main page counts its hero device); available: usable height in
// DIP; footer: the page carries the diagnostic-report footer.
PanelSize Size(int page, int count, int available, bool footer);
// Eased progress of the panel's height and page motions: Enter's curve, solved for x by bisection.
double Ease(double x);
}  // namespace PanelLayout

// Taskbar edges in the app-bar numbering.
namespace TaskbarEdge {
inline constexpr int Left = 0, Top = 1, Right = 2, Bottom = 3;
}

// Where the panel goes. Rectangles are physical pixels; hint is the shell's taskbar edge when it said.
namespace PopupPlacement {
// The edge whose reserved band is nearest the anchor's centre; with no band at all, the nearest
// monitor edge (ties: top, bottom, left, right).
int ResolveEdge(const Bounds& anchor, const Bounds& monitor, const Bounds& work, std::optional<int> hint);
// corner: the reminder notice, always in the work area's bottom-right corner.
Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int width, int height, int gap,
             bool corner, std::optional<int> hint);
}  // namespace PopupPlacement

// The hover card and the tray menu beside their anchor, kept inset pixels off the ends of the
// work area along the taskbar.
namespace HoverCardPlacement {
Bounds Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int width, int height, int gap, int inset,
             std::optional<int> hint);
}

}  // namespace Tovra::Tray
