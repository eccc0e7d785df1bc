/*
 * Works out panel page heights in DIP, the eased progress curve for height and page motions, and
 * where the panel, hover card and tray menu go on screen in physical pixels. Size picks a formula
 * per page, mostly a fixed height plus a row pitch times the rows that fit in the available
 * height. Both placement functions first ask ResolveEdge which taskbar edge the anchor sits on,
 * place the popup against that edge, then clamp it into the work area. ResolveEdge compares the
 * anchor's centre with the monitor edges where the work area leaves a reserved band, and a valid
 * hint can override it.
 */
#include "tray/panel/PanelGeometry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Tovra::Tray {

namespace {
// Below the lower bound gives the lower bound, else at most the upper one: a window larger than
// the area sits at the area's start.
int Clamp(int value, int low, int high) { return value < low ? low : std::min(value, high); }

// Converts without undefined behaviour: NaN gives 0, and values outside the int range give INT_MAX
// or INT_MIN. Anything inside that range truncates toward zero.
int ToIntSaturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

// Works in long long, so the difference of two int coordinates cannot overflow before the absolute
// value is taken.
long long Distance(long long a, long long b) { return std::llabs(a - b); }

// With no items the height is a fixed 157 and VisibleRows stays 0. Otherwise rows of 48 are added
// after 247, capped at count - 1 because the hero is one of the items. A negative quotient clamps
// to 0. Example: available 500 and count 6 give (500 - 247) / 48 = 5 rows, cap 5, height 487.
int MainHeight(int count, int available, PanelSize& size) {
    if (count <= 0) return 157;
    size.VisibleRows = std::clamp((available - 247) / 48, 0, std::max(0, count - 1));
    return 247 + 48 * size.VisibleRows;
}
}  // namespace

// Page 2 and any unlisted page fall to the default branch. Only page 0 and the default branch set
// VisibleRows; the other pages leave it at 0.
PanelSize PanelLayout::Size(int page, int count, int available, bool footer) {
    PanelSize size;
    switch (page) {
    case 0:
        size.Height = MainHeight(count, available, size);
        return size;
    case 1: {
        // Ten rows are assumed when no count is given. The 40 DIP pitch drops to 36 when 40 * rows
        // + 179 does not fit. Example: 10 rows with available 450: 450 < 579, so the height is 36
        // * 10 + 119 = 479, plus 26 with the footer.
        const int rows = count <= 0 ? 10 : count;
        size.Height = (available < 40 * rows + 179 ? 36 * rows + 119 : 40 * rows + 119) + (footer ? 26 : 0);
        return size;
    }
    case 3:
    case 4:
        size.Height = 144;
        return size;
    case 5:
        // With an update (count > 0) the available height is clamped into 310..452. Without one
        // the min with 310 always wins, so the page is 310.
        size.Height = std::min(std::max(available, 310), count > 0 ? 452 : 310);
        return size;
    default: {
        // The 54.25 pitch is fractional, so the height is rounded up. Example: no footer,
        // available 400, count 8: (400 - 171) / 54.25 = 4.22 gives 4 rows, and ceil(4 * 54.25 +
        // 171) = 388.
        const int base = footer ? 197 : 171;
        const float rows = static_cast<float>(available - base) / 54.25f;
        const int fit = std::clamp(static_cast<int>(rows), 0, std::max(0, count));
        size.VisibleRows = fit;
        size.Height = ToIntSaturated(std::ceil(static_cast<double>(static_cast<float>(fit) * 54.25f + base)));
        return size;
    }
    }
}

// Bisects for the parameter at which Bezier with 0.1 and 0.2 reaches x; sixteen halvings bring it
// within 2^-16. Bezier with 0.9 and 1.0 is then evaluated at that parameter. The bisection relies
// on the first curve rising with its parameter. Inputs at or past either end return exactly 0 or
// 1.
double PanelLayout::Ease(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    double lo = 0, hi = 1;
    for (int i = 0; i < 16; ++i) {
        const double mid = (lo + hi) * 0.5;
        if (x > Bezier(mid, 0.1, 0.2)) lo = mid;
        else hi = mid;
    }
    return Bezier((lo + hi) * 0.5, 0.9, 1.0);
}

// An edge has a band when the work area stops short of the monitor there; edges without one get
// INT_MAX, so min_element finds the nearest banded edge. A hint from 0 to 3 wins when there is no
// band at all, or when its own edge has no band yet is no farther than that nearest band. Example:
// only a bottom band, hint Left, anchor 10 px from the left and 20 px from the bottom: band[0] is
// false and 10 <= 20, so Left.
int PopupPlacement::ResolveEdge(const Bounds& anchor, const Bounds& monitor, const Bounds& work,
                                std::optional<int> hint) {
    const long long cx = anchor.CenterX(), cy = anchor.CenterY();
    // Plain distances from the anchor's centre to each monitor edge, indexed by edge number.
    const std::array<long long, 4> plain{ Distance(cx, monitor.Left), Distance(cy, monitor.Top),
                                          Distance(monitor.Right, cx), Distance(monitor.Bottom, cy) };
    const std::array<bool, 4> band{ work.Left > monitor.Left, work.Top > monitor.Top, work.Right < monitor.Right,
                                    work.Bottom < monitor.Bottom };
    constexpr long long None = INT_MAX;
    std::array<long long, 4> distance{};
    for (int edge = 0; edge < 4; ++edge) distance[edge] = band[edge] ? plain[edge] : None;
    const long long best = *std::min_element(distance.begin(), distance.end());
    if (hint && *hint >= 0 && *hint <= 3) {
        if (best == None) return *hint;
        if (!band[*hint] && plain[*hint] <= best) return *hint;
    }
    // With no band anywhere, the plain distances decide, so the nearest monitor edge wins.
    if (best == None) distance = plain;
    // Scanning in this order with a strict < keeps the earliest edge on a tie.
    constexpr std::array<int, 4> TieOrder{ TaskbarEdge::Top, TaskbarEdge::Bottom, TaskbarEdge::Left, TaskbarEdge::Right };
    int chosen = TieOrder[0];
    for (int edge : TieOrder) {
        if (distance[edge] < distance[chosen]) chosen = edge;
    }
    return chosen;
}

// Corner mode ignores the anchor and the edge. On the Top and Bottom edges the popup is centred on
// the anchor horizontally. On Left and Right it sits beside the anchor, bottom-aligned to the
// higher of the anchor's bottom and the work area's bottom. The min and max against the work area
// keep an anchor that lies inside the band from pushing the popup into it.
Bounds PopupPlacement::Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int width, int height,
                             int gap, bool corner, std::optional<int> hint) {
    int x = 0, y = 0;
    if (corner) {
        x = work.Right - width - gap;
        y = work.Bottom - height - gap;
    } else {
        x = anchor.CenterX() - width / 2;
        switch (ResolveEdge(anchor, monitor, work, hint)) {
        case TaskbarEdge::Top:
            y = std::max(anchor.Bottom, work.Top) + gap;
            break;
        case TaskbarEdge::Bottom:
            y = std::min(work.Bottom, anchor.Top) - height - gap;
            break;
        case TaskbarEdge::Left:
            x = std::max(anchor.Right, work.Left) + gap;
            y = std::min(work.Bottom, anchor.Bottom) - height;
            break;
        default:
            x = std::min(work.Right, anchor.Left) - width - gap;
            y = std::min(work.Bottom, anchor.Bottom) - height;
            break;
        }
    }
    // Both axes are clamped in every case, so the corner mode and an anchor far off the work area
    // also end inside it.
    x = Clamp(x, work.Left, std::max(work.Left, work.Right - width));
    y = Clamp(y, work.Top, std::max(work.Top, work.Bottom - height));
    return Bounds{ x, y, x + width, y + height };
}

// Unlike PopupPlacement::Place, the Left and Right cases centre the card vertically on the anchor.
// The axis that runs along the taskbar also keeps the inset.
Bounds HoverCardPlacement::Place(const Bounds& anchor, const Bounds& monitor, const Bounds& work, int width,
                                 int height, int gap, int inset, std::optional<int> hint) {
    const int edge = PopupPlacement::ResolveEdge(anchor, monitor, work, hint);
    int x = anchor.CenterX() - width / 2;
    int y = 0;
    switch (edge) {
    case TaskbarEdge::Bottom:
        y = std::min(anchor.Top, work.Bottom) - height - gap;
        break;
    case TaskbarEdge::Top:
        y = std::max(anchor.Bottom, work.Top) + gap;
        break;
    case TaskbarEdge::Left:
        x = std::max(anchor.Right, work.Left) + gap;
        y = anchor.CenterY() - height / 2;
        break;
    default:
        x = std::min(anchor.Left, work.Right) - width - gap;
        y = anchor.CenterY() - height / 2;
        break;
    }
    if (edge == TaskbarEdge::Top || edge == TaskbarEdge::Bottom) {
        // A negative inset counts as 0, and the inset shrinks to half the spare length so both
        // ends can keep it. Example: work area 1000 wide, card 300, inset 400: min(400, 350) =
        // 350, so x is clamped into [left + 350, left + 350], which centres the card.
        const int a = inset < 0 ? 0 : std::min(inset, std::max((work.Right - work.Left - width) / 2, 0));
        x = Clamp(x, work.Left + a, std::max(work.Left + a, work.Right - width - a));
        y = Clamp(y, work.Top, std::max(work.Top, work.Bottom - height));
    } else {
        const int a = inset < 0 ? 0 : std::min(inset, std::max((work.Bottom - work.Top - height) / 2, 0));
        y = Clamp(y, work.Top + a, std::max(work.Top + a, work.Bottom - height - a));
        x = Clamp(x, work.Left, std::max(work.Left, work.Right - width));
    }
    return Bounds{ x, y, x + width, y + height };
}

}  // namespace Tovra::Tray
