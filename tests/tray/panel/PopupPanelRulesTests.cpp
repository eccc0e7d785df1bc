/*
 * Checks the panel rules that sit outside the scene. These are the DPI scale and available height,
 * the size each page asks for from a ModelHarness model, page-slide transitions and their poses,
 * wheel delta accumulation, Escape targets and when the panel may take focus back. Most cases are
 * tables whose names are printed on failure.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/tray/TrayTestSupport.h"
#include "tray/panel/PopupPanelRules.h"

namespace Tovra::Tray::PopupPanelRules {
namespace {

using namespace Testing;

TEST(PopupPanelRules, ScaleShrinksUntilTheTallestPageFits) {
    struct Case {
        const char* Name;
        unsigned Dpi;
        Bounds Work;
        bool Notice;
        float Scale;
    };
    // Scale starts at dpi / 96 and shrinks until both the width ((work width − 16) / 344) and the
    // tallest page fit. With Notice set, the same small screen keeps 1.5. Nothing clamps the
    // result, so an empty work area gives −16 / 344.
    const Case cases[] = {
        { "1080p at 100 %", 96, { 0, 0, 1920, 1040 }, false, 1.0f },
        { "1080p at 150 %", 144, { 0, 0, 1920, 1040 }, false, 1.5f },
        // 768 px at 150 %: 488 DIP available, so the shorter budget of 539 + 24 DIP decides.
        { "small screen at 150 %", 144, { 0, 0, 1366, 728 }, false, 728.0f / 563 },
        { "notice on the small screen", 144, { 0, 0, 1366, 728 }, true, 1.5f },
        { "narrow work area", 96, { 0, 0, 188, 1040 }, false, 172.0f / 344 },
        { "no work area", 96, { 0, 0, 0, 0 }, false, -16.0f / 344 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FLOAT_EQ(Scale(c.Dpi, c.Work, c.Notice), c.Scale);
    }
    // Converts pixels to DIPs and holds 24 back: 1040 / 1.5 − 24 = 669.3, truncated to 669. It
    // does not overflow at INT_MAX, and it returns 0 for a zero scale.
    EXPECT_EQ(AvailableHeight(1040, 1.0), 1016);
    EXPECT_EQ(AvailableHeight(1040, 1.5), 669);
    EXPECT_EQ(AvailableHeight(INT_MAX, 0.5), INT_MAX - 24);
    EXPECT_EQ(AvailableHeight(1040, 0), 0);
}

TEST(PopupPanelRules, PagesTakeTheirCountsAndFooter) {
    ModelHarness h;
    // An empty model gives the bare main page, 157 tall.
    EXPECT_EQ(SizeOf(0, h.model, 600, {}).Height, 157);
    h.Targeted({ Level(Device("m:1"), 50, Start()), Level(Device("m:2"), 60, Start()),
                 Link(Device("m:3"), LinkState::Offline, Start()) },
               Start());
    // MainCount is the plan's row count plus one for the hero, and it depends on whether the
    // offline group is expanded.
    EXPECT_EQ(MainCount(h.model, false), h.model.BuildMainPanel().RowCount(false) + 1);
    EXPECT_EQ(SizeOf(0, h.model, 600, {}), PanelLayout::Size(0, MainCount(h.model, false), 600, false));
    EXPECT_EQ(SizeOf(0, h.model, 600, { .OfflineExpanded = true }),
              PanelLayout::Size(0, MainCount(h.model, true), 600, false));
    EXPECT_EQ(SizeOf(3, h.model, 600, {}).Height, 144);
    // A diagnostics status of 4 gives the settings page its footer, sized for its ten rows.
    EXPECT_EQ(SizeOf(1, h.model, 600, { .DiagnosticsStatus = 4 }), PanelLayout::Size(1, 10, 600, true));
    EXPECT_EQ(SizeOf(5, h.model, 600, { .UpdatePhase = PanelUpdateView::PhaseKind::Available }),
              PanelLayout::Size(5, 1, 600, false));
    for (int status = 0; status <= 6; ++status) {
        // Footers appear on the settings and devices pages only for status 2 or 4 and up; the main
        // page has none at any status.
        const bool footer = status == 2 || status >= 4;
        EXPECT_EQ(HasFooter(1, status), footer) << status;
        EXPECT_EQ(HasFooter(2, status), footer) << status;
        EXPECT_FALSE(HasFooter(0, status));
    }
}

TEST(PopupPanelRules, PageMotionsKeepTheirDirectionAndHeight) {
    // Moving to a higher page slides by +56, back to a lower one by −56, and staying gives 0.
    EXPECT_EQ(Direction(0, 1), 56);
    EXPECT_EQ(Direction(1, 5), 56);
    EXPECT_EQ(Direction(5, 1), -56);
    EXPECT_EQ(Direction(5, 0), -56);
    EXPECT_EQ(Direction(2, 2), 0);
    // Started at 1000, Progress reaches 0.5 at 1125, so the move lasts 250 ms and the height eases
    // from 200 to 400 over that span.
    const Transition t{ .Started = 1000, .FromHeight = 200, .ToHeight = 400, .IncomingStart = { 56, 0 },
                        .OutgoingStart = { 0, 1 }, .Direction = 56 };
    // The outgoing page leaves opposite to the incoming direction.
    EXPECT_EQ(t.Exit(), (Pose{ -56, 0 }));
    EXPECT_DOUBLE_EQ(t.Progress(1125), 0.5);
    EXPECT_EQ(t.HeightAt(1000), 200);
    EXPECT_EQ(t.HeightAt(1250), 400);
    EXPECT_GT(t.HeightAt(1125), 200);
    EXPECT_LT(t.HeightAt(1125), 400);
    // Towards interpolates each field: 56 + (0 − 56) × 0.25 = 42 and 0 + (1 − 0) × 0.25 = 0.25.
    EXPECT_EQ((Pose{ 56, 0 }.Towards(Pose{ 0, 1 }, 0.25)), (Pose{ 42, 0.25f }));
}

TEST(PopupPanelRules, WheelGathersWholeRowsAndStartsOverOnAChangeOfDirection) {
    WheelSteps wheel;
    // Deltas gather until 120 make a row, and each forward row gives −1. 60 + 60 gives −1 and
    // leaves 60 over; a change of direction drops that remainder, so −60 alone gives 0 and the
    // next −60 gives +1. −360 gives 3 at once, and 250 gives −2 with 10 kept.
    EXPECT_EQ(wheel.Add(60), 0);
    EXPECT_EQ(wheel.Add(60), -1);  // forward scrolls up
    EXPECT_EQ(wheel.Add(60), 0);
    EXPECT_EQ(wheel.Add(-60), 0);  // the remainder went
    EXPECT_EQ(wheel.Add(-60), 1);
    EXPECT_EQ(wheel.Add(0), 0);
    EXPECT_EQ(wheel.Add(-360), 3);
    EXPECT_EQ(wheel.Add(250), -2);
}

TEST(PopupPanelRules, EscapeClosesTheMainPageAndNoticesAndLeavesSubPages) {
    for (int page : { 0, 3, 4 }) EXPECT_EQ(EscapeTarget(page).Action, PopupAction::Close) << page;
    for (int page : { 1, 2, 5 }) EXPECT_EQ(EscapeTarget(page).Action, PopupAction::Back) << page;
    // With the second argument true, page 0 counts as a notice; page 4 counts even with it false,
    // and page 3 with it false does not.
    EXPECT_TRUE(IsNoticePage(0, true));
    EXPECT_TRUE(IsNoticePage(4, false));
    EXPECT_FALSE(IsNoticePage(3, false));
}

TEST(PopupPanelRules, FocusIsAskedBackOnlyByAFreshInteractivePanelWithoutARenameBox) {
    struct Case {
        const char* Name;
        ReclaimFacts Facts;
        bool Expected;
    };
    // Each case breaks one condition. Reclaiming needs no notice, no earlier attempt, no open
    // rename box, and at most 400 ms since showing, with 400 itself still allowed.
    const Case cases[] = {
        { "just shown", { .SinceShownMs = 120 }, true },
        { "at the limit", { .SinceShownMs = 400 }, true },
        { "too late", { .SinceShownMs = 401 }, false },
        { "a notice", { .Notice = true, .SinceShownMs = 10 }, false },
        { "asked once already", { .AlreadyTried = true, .SinceShownMs = 10 }, false },
        { "rename box open", { .RenameBoxOpen = true, .SinceShownMs = 10 }, false },
    };
    for (const auto& c : cases) EXPECT_EQ(MayReclaimFocus(c.Facts), c.Expected) << c.Name;
}

}  // namespace
}  // namespace Tovra::Tray::PopupPanelRules
