/*
 * Checks the panel's pure geometry. PanelLayout sizes each page from its row count, the available
 * height and the footer, and eases transitions along a cubic curve. PopupPlacement and
 * HoverCardPlacement turn a tray anchor, the monitor and its work area into a window rectangle.
 * Each screen is a 1920 × 1080 monitor with a 40-pixel taskbar cut from one edge of the work area,
 * and each table row is traced to exact pixel bounds.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/tray/TrayPrinters.h"
#include "tray/panel/PanelGeometry.h"

using namespace Tovra::Tray;

namespace {
// A 1920 × 1080 monitor with a 40-pixel taskbar on the given edge.
struct Screen {
    Bounds Monitor{ 0, 0, 1920, 1080 };
    Bounds Work{};
};
// Cuts 40 pixels from the given edge of the work area; any value other than Left, Top or Right
// puts the taskbar at the bottom.
Screen TaskbarAt(int edge) {
    Screen s;
    s.Work = s.Monitor;
    switch (edge) {
    case TaskbarEdge::Left: s.Work.Left = 40; break;
    case TaskbarEdge::Top: s.Work.Top = 40; break;
    case TaskbarEdge::Right: s.Work.Right = 1880; break;
    default: s.Work.Bottom = 1040; break;
    }
    return s;
}
}  // namespace

TEST(PanelLayout, SizesEachPage) {
    struct Case {
        const char* Name;
        int Page, Count, Available;
        bool Footer;
        PanelSize Expected;
    };
    // Main page: a bare panel is 157 tall. With devices it is 247 plus 48 per row, with rows =
    // floor((available − 247) / 48) and no more than count − 1 for the hero: 400 gives 3, 300
    // gives 1 and 200 gives none.
    const Case cases[] = {
        { "main, no device", 0, 0, 900, false, { 157, 0 } },
        { "main, room for 3 rows", 0, 4, 400, false, { 391, 3 } },
        { "main, room for 1 row", 0, 4, 300, false, { 295, 1 } },
        { "main, room for none", 0, 4, 200, false, { 247, 0 } },
        { "main, rows limited by devices", 0, 2, 900, false, { 295, 1 } },
        { "settings, 36-DIP rows", 1, 10, 578, false, { 479, 0 } },
        { "settings, 40-DIP rows", 1, 10, 579, false, { 519, 0 } },
        { "settings, 36-DIP rows, footer", 1, 10, 578, true, { 505, 0 } },
        { "settings, 40-DIP rows, footer", 1, 10, 579, true, { 545, 0 } },
        { "settings, no count means 10 rows", 1, 0, 579, false, { 519, 0 } },
        { "devices, limited to 3", 2, 3, 400, false, { 334, 3 } },
        { "devices, no room", 2, 3, 160, false, { 171, 0 } },
        { "devices, footer", 2, 3, 400, true, { 360, 3 } },
        { "unknown page as devices", 9, 3, 400, false, { 334, 3 } },
        { "reminder", 3, 5, 900, false, { 144, 0 } },
        { "guide", 4, 0, 10, false, { 144, 0 } },
        { "updates, none, little room", 5, 0, 280, false, { 310, 0 } },
        { "updates, one, much room", 5, 1, 500, false, { 452, 0 } },
        { "updates, one, some room", 5, 1, 400, false, { 400, 0 } },
    };
    // Settings has ten rows, 36 DIPs each up to 578 available and 40 each from 579 (119 + 360 =
    // 479, 119 + 400 = 519), and a footer adds 26. Reminder and guide are 144 whatever the room.
    // Updates with none is 310 even when less fits; with one it is 452, or the available height
    // when that is smaller.
    for (const auto& c : cases) {
        EXPECT_EQ(PanelLayout::Size(c.Page, c.Count, c.Available, c.Footer), c.Expected) << c.Name;
    }
}

TEST(PanelLayout, EaseFollowsEntersCurve) {
    // Ease clamps its input: at or below 0 it gives 0, and at or above 1 it gives 1.
    EXPECT_EQ(PanelLayout::Ease(-0.5), 0.0);
    EXPECT_EQ(PanelLayout::Ease(0), 0.0);
    EXPECT_EQ(PanelLayout::Ease(1), 1.0);
    EXPECT_EQ(PanelLayout::Ease(3), 1.0);
    // Independent: the point of the curve at parameter t has x = Bezier(t, .1, .2), y = Bezier(t, .9, 1).
    for (double t : { 0.05, 0.2, 0.5, 0.8 }) {
        // The x coordinate is fed back into Ease, which must return the matching y within 1e-4.
        const double x = PanelLayout::Bezier(t, 0.1, 0.2);
        EXPECT_NEAR(PanelLayout::Ease(x), PanelLayout::Bezier(t, 0.9, 1.0), 1e-4) << t;
    }
}

TEST(PopupPlacement, ResolvesTheTaskbarEdge) {
    struct Case {
        const char* Name;
        Screen S;
        Bounds Anchor;
        std::optional<int> Hint;
        int Expected;
    };
    // The work area equals the monitor, so there is no taskbar band to read the edge from.
    const Screen hidden{ { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } };
    // A visible band decides the edge by itself. With none, the anchor's nearest monitor edge
    // wins, ties go to the top first, and a hint overrides. With a band and a left hint, the hint
    // wins only for an anchor near the left; otherwise the band's edge stays.
    const Case cases[] = {
        { "bottom band", TaskbarAt(3), { 1800, 1045, 1824, 1075 }, std::nullopt, TaskbarEdge::Bottom },
        { "top band", TaskbarAt(1), { 1800, 5, 1824, 35 }, std::nullopt, TaskbarEdge::Top },
        { "left band", TaskbarAt(0), { 5, 900, 35, 924 }, std::nullopt, TaskbarEdge::Left },
        { "right band", TaskbarAt(2), { 1885, 900, 1915, 924 }, std::nullopt, TaskbarEdge::Right },
        { "hidden taskbar: nearest edge", hidden, { 1890, 500, 1910, 520 }, std::nullopt, TaskbarEdge::Right },
        { "hidden taskbar: ties go top first", hidden, { 950, 530, 970, 550 }, std::nullopt, TaskbarEdge::Top },
        { "hidden taskbar: hint wins", hidden, { 950, 530, 970, 550 }, TaskbarEdge::Left, TaskbarEdge::Left },
        { "bottom band, hint left, anchor nearer left", TaskbarAt(3), { 10, 1045, 30, 1075 }, TaskbarEdge::Left,
          TaskbarEdge::Left },
        { "bottom band, hint left, anchor nearer bottom", TaskbarAt(3), { 900, 1045, 920, 1075 }, TaskbarEdge::Left,
          TaskbarEdge::Bottom },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PopupPlacement::ResolveEdge(c.Anchor, c.S.Monitor, c.S.Work, c.Hint), c.Expected) << c.Name;
    }
}

TEST(PopupPlacement, PlacesThePanelBesideTheTaskbar) {
    struct Case {
        const char* Name;
        int Edge;
        Bounds Anchor;
        bool Corner;
        Bounds Expected;
    };
    // The 388 × 400 panel uses a 12 gap. On the bottom it is centred on the anchor (1012 − 194 =
    // 818) and ends 12 above the work area (1028); pushed right, it stops at the monitor edge
    // 1920. Top and side panels start 12 off the taskbar (52, or 1880 − 12 = 1868), and side
    // panels align their bottom with the anchor's (924). The corner case puts the panel 12 from
    // the monitor's bottom-right, even with the taskbar on top.
    const Case cases[] = {
        { "bottom", 3, { 1000, 1045, 1024, 1075 }, false, { 818, 628, 1206, 1028 } },
        { "bottom, clamped right", 3, { 1890, 1045, 1914, 1075 }, false, { 1532, 628, 1920, 1028 } },
        { "top", 1, { 1800, 5, 1824, 35 }, false, { 1532, 52, 1920, 452 } },
        { "left, bottoms aligned", 0, { 5, 900, 35, 924 }, false, { 52, 524, 440, 924 } },
        { "right, bottoms aligned", 2, { 1885, 900, 1915, 924 }, false, { 1480, 524, 1868, 924 } },
        { "reminder corner on a top taskbar", 1, { 1800, 5, 1824, 35 }, true, { 1520, 668, 1908, 1068 } },
    };
    for (const auto& c : cases) {
        const Screen s = TaskbarAt(c.Edge);
        EXPECT_EQ(PopupPlacement::Place(c.Anchor, s.Monitor, s.Work, 388, 400, 12, c.Corner, std::nullopt), c.Expected)
            << c.Name;
    }
}

TEST(PopupPlacement, AWindowLargerThanTheWorkAreaSitsAtItsTopLeft) {
    const Screen s = TaskbarAt(3);
    // Too big to fit, the panel is placed at full size at the work area's origin.
    EXPECT_EQ(PopupPlacement::Place({ 900, 1045, 920, 1075 }, s.Monitor, s.Work, 3000, 2000, 12, false, std::nullopt),
              (Bounds{ 0, 0, 3000, 2000 }));
}

TEST(HoverCardPlacement, KeepsTheCardInsetAlongTheTaskbar) {
    struct Case {
        const char* Name;
        int Edge;
        Bounds Anchor;
        int Inset;
        Bounds Expected;
    };
    // The 248 × 136 card is centred on the anchor but kept Inset DIPs from the work area's ends
    // along the taskbar: 1920 − 8 = 1912 at the right end, while a negative inset acts as 0 and
    // gives 1920. On side taskbars it is centred vertically (512 − 68 = 444), and at the bottom
    // end it stops at 1080 − 8 = 1072.
    const Case cases[] = {
        { "bottom", 3, { 1000, 1045, 1024, 1075 }, 8, { 888, 892, 1136, 1028 } },
        { "bottom, at the right end", 3, { 1890, 1045, 1914, 1075 }, 8, { 1664, 892, 1912, 1028 } },
        { "bottom, negative inset", 3, { 1890, 1045, 1914, 1075 }, -1, { 1672, 892, 1920, 1028 } },
        { "top", 1, { 1000, 5, 1024, 35 }, 8, { 888, 52, 1136, 188 } },
        { "left, centred on the anchor", 0, { 5, 500, 35, 524 }, 8, { 52, 444, 300, 580 } },
        { "right, at the bottom end", 2, { 1885, 1050, 1915, 1074 }, 8, { 1620, 936, 1868, 1072 } },
    };
    for (const auto& c : cases) {
        const Screen s = TaskbarAt(c.Edge);
        EXPECT_EQ(HoverCardPlacement::Place(c.Anchor, s.Monitor, s.Work, 248, 136, 12, c.Inset, std::nullopt),
                  c.Expected)
            << c.Name;
    }
}
