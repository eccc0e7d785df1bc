/*
 * Drives a HoverCardTimeline through closing a card. Close on the shown source returns the first
 * delay. Each Advance call stands in for a timer expiry and reports, through the arm
 * out-parameter, the next delay to arm or none. The fade callback's return decides whether a
 * Fading step is taken. Parked gives how long a parked card waits before the next expiry destroys
 * it, and Destroyed puts the timeline back in Shown.
 */
#include <gtest/gtest.h>

#include "tray/shell/HoverCardTimeline.h"

using namespace Tovra::Tray;
using State = HoverCardTimeline::State;
using Action = HoverCardTimeline::Action;

namespace {

// Two sources that differ only in their number; the default Source{} is what a parked card
// reports, and Close refuses it.
constexpr HoverCardTimeline::Source IconA{ true, 1 }, IconB{ true, 2 };

struct Fixture {
    HoverCardTimeline timeline;
    int fades = 0;
    bool fadeRuns = true;
    // Stands in for the close timer expiring: the lambda counts each fade asked for and answers
    // fadeRuns, so a test can see a fade start or make it fail to run.
    Action Fire(std::optional<std::uint32_t>& arm) {
        return timeline.Advance([&] { ++fades; return fadeRuns; }, arm);
    }
};

}  // namespace

TEST(HoverCardTimeline, LeavingFadesParksAndThenDestroys) {
    Fixture f;
    f.timeline.Showed(IconA);
    // Trace: Close asks for 200 ms; that expiry starts the fade and asks for 130 ms more; the next
    // expiry parks the card and arms nothing, and Parked then gives 5000 ms before the expiry that
    // destroys it.
    EXPECT_EQ(f.timeline.Close(IconA), std::optional<std::uint32_t>(200));
    EXPECT_EQ(f.timeline.Current(), State::CloseRequested);
    std::optional<std::uint32_t> arm;
    EXPECT_EQ(f.Fire(arm), Action::None);
    EXPECT_EQ(arm, std::optional<std::uint32_t>(130));
    EXPECT_EQ(f.timeline.Current(), State::Fading);
    EXPECT_EQ(f.Fire(arm), Action::Park);
    EXPECT_EQ(arm, std::nullopt);
    EXPECT_EQ(f.timeline.Parked(), 5000u);
    EXPECT_EQ(f.timeline.CurrentSource(), HoverCardTimeline::Source{});
    EXPECT_EQ(f.Fire(arm), Action::Destroy);
    f.timeline.Destroyed();
    EXPECT_EQ(f.timeline.Current(), State::Shown);
    EXPECT_EQ(f.fades, 1);
}

TEST(HoverCardTimeline, WithoutAFadeTheCardParksAtOnce) {
    Fixture f;
    f.fadeRuns = false;
    f.timeline.Showed(IconA);
    f.timeline.Close(IconA);
    std::optional<std::uint32_t> arm;
    // A fade that reports it did not run skips Fading, so the first expiry parks the card and arms
    // nothing more.
    EXPECT_EQ(f.Fire(arm), Action::Park);
    EXPECT_EQ(arm, std::nullopt);
}

TEST(HoverCardTimeline, ComingBackBeforeTheCloseKeepsTheCardWithoutAFade) {
    Fixture f;
    f.timeline.Showed(IconA);
    f.timeline.Close(IconA);
    f.timeline.Showed(IconA);  // within the 200 ms
    EXPECT_EQ(f.timeline.Current(), State::Shown);
    std::optional<std::uint32_t> arm;
    EXPECT_EQ(f.Fire(arm), Action::None);  // a late expiry does nothing
    EXPECT_EQ(f.fades, 0);
    // A parked card shown again for another icon belongs to that icon.
    f.timeline.Close(IconA);
    f.Fire(arm);
    f.Fire(arm);
    // Called to move the card into the parked state; the delay it returns is not checked here.
    f.timeline.Parked();
    f.timeline.Showed(IconB);
    EXPECT_EQ(f.timeline.Current(), State::Shown);
    EXPECT_EQ(f.timeline.CurrentSource(), IconB);
}

TEST(HoverCardTimeline, OnlyTheShownCardsOwnSourceClosesIt) {
    Fixture f;
    f.timeline.Showed(IconA);
    EXPECT_EQ(f.timeline.Close(IconB), std::nullopt);
    EXPECT_EQ(f.timeline.Close(HoverCardTimeline::Source{}), std::nullopt);
    EXPECT_EQ(f.timeline.Current(), State::Shown);
    ASSERT_TRUE(f.timeline.Close(IconA).has_value());
    EXPECT_EQ(f.timeline.Close(IconA), std::nullopt);  // already closing
}
