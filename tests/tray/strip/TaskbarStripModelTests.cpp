/*
 * Tests how battery readings become strip segments and how the segments are laid out in pixels.
 * TaskbarStripDevice::From turns a DeviceStatus into kind, percentage, tone and bolt; Build
 * collects segments from a tray model in the order and number its display mode sets, and
 * WithPlaceholder adds a single dashed placeholder only when the list is empty.
 * TaskbarStripLayout::Build then gives each segment icon, bolt, text and separator rects with a
 * total width, and PixelScale maps a dpi to a whole-number scale.
 */
#include <gtest/gtest.h>

#include "tests/tray/TrayTestSupport.h"
#include "tray/strip/TaskbarStripModel.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Testing;

namespace {

// Builds a segment directly, with both trailing flags false, so From's result can be compared with
// it.
TaskbarStripDevice Segment(DeviceKind kind, std::optional<int> percentage, BatteryTone tone = BatteryTone::Normal,
                           bool bolt = false) {
    return TaskbarStripDevice{kind, percentage, tone, bolt, false, false};
}

// The device is always of headset kind; Fresh is set only when online, and a saved reading exists
// only when a level is given, with lastWasCharging as its charging mark.
DeviceStatus Status(LinkState link, std::optional<int> level, ChargingState charging, bool lastWasCharging,
                    bool pendingRefresh = false) {
    DeviceStatus status{};
    status.Device = Device("logitech:1", "Mouse", DeviceConnection::Receiver, DeviceKind::Headset);
    status.Link = link;
    status.Charging = charging;
    status.Fresh = link == LinkState::Online;
    status.PendingRefresh = pendingRefresh;
    if (level) status.Last = SavedBattery{status.Device, *level, false, Start(), lastWasCharging};
    return status;
}

}  // namespace

// Text clamps the percentage to 0..100 and shows dashes when there is none.
TEST(TaskbarStripDevice, TextClampsAndShowsDashesWithoutLevel) {
    EXPECT_EQ(Segment(DeviceKind::Mouse, 85).Text(), "85%");
    EXPECT_EQ(Segment(DeviceKind::Mouse, 150).Text(), "100%");
    EXPECT_EQ(Segment(DeviceKind::Mouse, -5).Text(), "0%");
    EXPECT_EQ(Segment(DeviceKind::Mouse, std::nullopt).Text(), "--");
    EXPECT_EQ(TaskbarStripDevice::Placeholder().Text(), "--");
}

TEST(TaskbarStripDevice, FromStatus) {
    // Online and charging: bolt and charging tone.
    auto charging = TaskbarStripDevice::From(Status(LinkState::Online, 40, ChargingState::Charging, true), 15);
    // Online and charging gives the charging tone with a bolt.
    EXPECT_EQ(charging, Segment(DeviceKind::Headset, 40, BatteryTone::Charging, true));
    // Asleep with the last reading on the charger: charging colour, no bolt, the level kept.
    auto asleep = TaskbarStripDevice::From(Status(LinkState::Asleep, 40, ChargingState::Unknown, true), 15);
    EXPECT_EQ(asleep.Tone, BatteryTone::Charging);
    EXPECT_FALSE(asleep.ShowBolt);
    EXPECT_EQ(asleep.Percentage, 40);
    // Waking with a refresh pending counts like asleep; without the mark it keeps its own tone.
    auto waking = TaskbarStripDevice::From(Status(LinkState::Online, 40, ChargingState::NotCharging, true, true), 15);
    EXPECT_EQ(waking.Tone, BatteryTone::Charging);
    // A last reading not taken on the charger gives no charging tone while asleep.
    auto plain = TaskbarStripDevice::From(Status(LinkState::Asleep, 10, ChargingState::Unknown, false), 15);
    EXPECT_NE(plain.Tone, BatteryTone::Charging);
    // The kind comes from the device record, not from the tone or level.
    EXPECT_EQ(plain.Kind, DeviceKind::Headset);
    EXPECT_FALSE(plain.IsPlaceholder);
}

TEST(TaskbarStripDevice, BuildFollowsTheTrayChoice) {
    TraySettings settings{};
    ModelHarness harness(settings);
    const auto mouse = Device("logitech:mouse", "Mouse", DeviceConnection::Receiver, DeviceKind::Mouse);
    const auto keyboard = Device("logitech:keys", "Keys", DeviceConnection::Receiver, DeviceKind::Keyboard);
    harness.Poll({Level(mouse, 70, Start()), Level(keyboard, 20, Start())}, Start());
    // In the default mode every device is returned, lowest level first.
    const auto devices = TaskbarStripDevice::Build(harness.model);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Kind, DeviceKind::Keyboard);  // ascending level
    EXPECT_EQ(devices[1].Percentage, 70);

    // LowestBattery keeps only the device with the lowest level.
    settings.TrayMode = TrayDisplayMode::LowestBattery;
    ModelHarness lowest(settings);
    lowest.Poll({Level(mouse, 70, Start()), Level(keyboard, 20, Start())}, Start());
    const auto one = TaskbarStripDevice::Build(lowest.model);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Percentage, 20);

    // An empty model gives no segments; WithPlaceholder fills only an empty list and returns a
    // non-empty one unchanged.
    EXPECT_TRUE(TaskbarStripDevice::Build(ModelHarness{}.model).empty());
    EXPECT_EQ(TaskbarStripDevice::WithPlaceholder({}), std::vector{TaskbarStripDevice::Placeholder()});
    EXPECT_EQ(TaskbarStripDevice::WithPlaceholder(devices), devices);
}

TEST(TaskbarStripLayout, Widths) {
    const std::vector placeholder{TaskbarStripDevice::Placeholder()};
    // The dashed placeholder is 35 px wide, narrower than a 42-px segment showing a level.
    EXPECT_EQ(TaskbarStripLayout::Build(placeholder).Width, 35);
    const std::vector one{Segment(DeviceKind::Mouse, 85)};
    const auto single = TaskbarStripLayout::Build(one);
    EXPECT_EQ(single.Width, 42);
    // The "85%" text starts at x 18 and is 20 wide, ending at 38 inside the 42-px segment.
    EXPECT_EQ(single.Segments[0].Text, (IconRect{18, 6, 20, 9}));
    EXPECT_FALSE(single.Segments[0].Separator);
    EXPECT_EQ(single.Segments[0].Left(), 0);
    EXPECT_EQ(single.Segments[0].Width(), 42);
    // No devices gives zero width.
    EXPECT_EQ(TaskbarStripLayout::Build(std::vector<TaskbarStripDevice>{}).Width, 0);
}

TEST(TaskbarStripLayout, SegmentsFollowEachOther) {
    const std::vector devices{Segment(DeviceKind::Mouse, 85), Segment(DeviceKind::Keyboard, 7, BatteryTone::Charging, true),
                              Segment(DeviceKind::Headset, 100)};
    const auto layout = TaskbarStripLayout::Build(devices);
    ASSERT_EQ(layout.Segments.size(), 3u);
    const auto& first = layout.Segments[0];
    const auto& second = layout.Segments[1];
    // The first segment's 1-px separator sits at x 44, between it and the next segment.
    EXPECT_EQ(first.Separator, (IconRect{44, 6, 1, 10}));
    EXPECT_EQ(second.Left(), first.Right() + 4);
    // On the charging segment the bolt sits between icon and text: icon 50..61, bolt 64..69, text
    // from 71.
    EXPECT_EQ(second.Icon, (IconRect{50, 5, 11, 11}));
    EXPECT_EQ(second.Bolt, (IconRect{64, 7, 5, 7}));
    EXPECT_EQ(second.Text, (IconRect{71, 6, 13, 9}));
    EXPECT_FALSE(layout.Segments[2].Separator);
    // The layout ends at the last segment's right edge, with no separator after it.
    EXPECT_EQ(layout.Width, layout.Segments[2].Right());
    EXPECT_EQ(layout.Segments[2].Text.Width, 27);  // "100%"
}

TEST(TaskbarStripLayout, PixelScale) {
    struct Case { std::uint32_t Dpi; int Scale; };
    // The values fit dpi / 96 rounded to nearest with halves up (144 → 1.5 → 2, 240 → 2.5 → 3),
    // clamped to 1..8; zero gives 1 and the largest dpi gives 8.
    for (const Case c : {Case{96, 1}, {120, 1}, {144, 2}, {168, 2}, {192, 2}, {240, 3}, {0, 1}, {1000, 8},
                         {0xFFFFFFFFu, 8}}) {
        SCOPED_TRACE(c.Dpi);
        EXPECT_EQ(TaskbarStripLayout::PixelScale(c.Dpi), c.Scale);
    }
}
