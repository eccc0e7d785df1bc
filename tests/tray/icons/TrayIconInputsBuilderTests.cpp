#include <gtest/gtest.h>

#include "tests/tray/TrayTestSupport.h"
#include "tray/text/Presentation.h"
#include "tray/icons/TrayIconInputsBuilder.h"

// The icons are planned from what the model holds: the tray devices in their order with their own
// thresholds, the lowest-battery mode, and the look of the icon shown while no device is known.
namespace Tovra::Tray {
namespace {

using namespace Testing;

std::vector<std::string> Ids(const TrayIconInputs& inputs) {
    std::vector<std::string> ids;
    for (const auto& device : inputs.Devices) ids.push_back(device.Id);
    return ids;
}

TEST(TrayIconInputsBuilder, NoDeviceGivesTheEmptyLookInTheTaskbarsInks) {
    ModelHarness h;
    for (const bool dark : {false, true}) {
        const auto inputs = BuildTrayIconInputs(h.model, dark);
        EXPECT_TRUE(inputs.Devices.empty());
        EXPECT_FALSE(inputs.LowestBattery);
        EXPECT_EQ(inputs.CombinedTooltip, "Tovra · 点击打开面板");
        EXPECT_EQ(inputs.EmptyAppearance, Presentation::Icon(std::nullopt, dark, 15));
        EXPECT_FALSE(inputs.EmptyAppearance.Kind.has_value());
    }
    // The two inks differ, so the dark flag really reaches the appearance.
    EXPECT_NE(BuildTrayIconInputs(h.model, true).EmptyAppearance, BuildTrayIconInputs(h.model, false).EmptyAppearance);
}

TEST(TrayIconInputsBuilder, EveryActiveTrayDeviceWithItsOwnThresholdAndTooltip) {
    TraySettings settings;
    settings = settings.ToggleTrayDevice("mouse:C");  // the user took C out of the tray
    for (int i = 0; i < 5; ++i) settings = settings.CycleDeviceThreshold("mouse:A");
    ModelHarness h(settings);
    h.Targeted({Level(Device("mouse:A", "A"), 25, Start()), Level(Device("mouse:B", "B"), 25, Start()),
                Level(Device("mouse:C", "C"), 60, Start()), Level(Device("mouse:D", "D"), 70, Start())},
               Start());
    h.Targeted({Link(Device("mouse:D", "D"), LinkState::Offline, At(1min))}, At(1min));

    const auto inputs = BuildTrayIconInputs(h.model, true);
    std::vector<std::string> expected;
    for (const auto& status : h.model.TrayDevices()) expected.push_back(status.Device.Id);
    EXPECT_EQ(Ids(inputs), expected);
    ASSERT_EQ(Ids(inputs).size(), 2u);  // C excluded, D offline
    for (const auto& device : inputs.Devices) {
        EXPECT_EQ(device.Appearance,
                  Presentation::Icon(h.Status(device.Id), true, h.model.Settings().ThresholdFor(device.Id)));
        EXPECT_EQ(device.Tooltip, Presentation::DeviceTooltip(h.model, h.Status(device.Id)));
    }
    // Same level, different thresholds: A is low at its raised threshold, B is not.
    const auto& a = inputs.Devices[0].Id == "mouse:A" ? inputs.Devices[0] : inputs.Devices[1];
    const auto& b = inputs.Devices[0].Id == "mouse:A" ? inputs.Devices[1] : inputs.Devices[0];
    EXPECT_EQ(a.Appearance.Tone, BatteryTone::Low);
    EXPECT_NE(b.Appearance.Tone, BatteryTone::Low);
    EXPECT_EQ(inputs.CombinedTooltip, Presentation::Tooltip(h.model));
}

TEST(TrayIconInputsBuilder, LowestBatteryModePlansOneCombinedIconForTheLowestDevice) {
    TraySettings settings;
    settings.TrayMode = TrayDisplayMode::LowestBattery;
    ModelHarness h(settings);
    h.Targeted({Level(Device("mouse:A", "A"), 80, Start()), Level(Device("kbd:B", "B"), 30, Start()),
                Level(Device("mouse:C", "C"), 55, Start())},
               Start());

    const auto inputs = BuildTrayIconInputs(h.model, false);
    EXPECT_TRUE(inputs.LowestBattery);
    EXPECT_EQ(Ids(inputs), std::vector<std::string>{"kbd:B"});
    EXPECT_EQ(inputs.CombinedTooltip, Presentation::Tooltip(h.model));

    const auto slots = TrayIconPlan::Build(inputs, false, true);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].Key, SingleIconKey);
    EXPECT_EQ(slots[0].DeviceId, std::optional<std::string>("kbd:B"));
    EXPECT_EQ(slots[0].Appearance.Percentage, std::optional<int>(30));
    EXPECT_EQ(slots[0].Tooltip, inputs.CombinedTooltip);
}

}  // namespace
}  // namespace Tovra::Tray
