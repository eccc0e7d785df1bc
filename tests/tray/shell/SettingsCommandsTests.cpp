/*
 * Checks SettingsCommands::For, which turns a popup action into a proposed settings change
 * computed from the model. Switch actions return settings with one flag inverted. Device actions
 * need a device id, and removal is offered only for a device the model can remove, here one
 * reported offline. Actions that are not settings commands, and device actions without an id,
 * propose nothing.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tests/tray/TrayTestSupport.h"
#include "tray/shell/SettingsCommands.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Testing;

namespace {

// Builds a target for the action, with zero in its numeric field and an optional device id.
PopupTarget For(PopupAction action, std::optional<std::string> id = std::nullopt) {
    return PopupTarget{ action, 0, std::move(id) };
}

}  // namespace

TEST(SettingsCommands, SwitchesInvertTheirSetting) {
    ModelHarness h;
    // The model's settings before any command; every case compares its proposed copy against this
    // baseline.
    const TraySettings& s = h.model.Settings();
    struct Case {
        PopupAction Action;
        std::function<bool(const TraySettings&)> Changed;
    };
    const Case cases[] = {
        { PopupAction::GameSilent, [&](const TraySettings& n) { return n.GameSilent == !s.GameSilent; } },
        { PopupAction::Autostart, [&](const TraySettings& n) { return n.StartWithWindows == !s.StartWithWindows; } },
        // The unset value means on: the first click turns it off explicitly.
        { PopupAction::AutoUpdate, [&](const TraySettings& n) { return n.AutoCheckUpdates == std::optional<bool>(false); } },
        { PopupAction::ShowBluetooth,
          [&](const TraySettings& n) { return n.ShowBluetoothDevices == !s.ShowBluetoothDevices; } },
        { PopupAction::RuntimeEstimate,
          [&](const TraySettings& n) { return n.ShowRuntimeEstimate == !s.ShowRuntimeEstimate; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Action));
        const auto change = SettingsCommands::For(For(c.Action), h.model);
        ASSERT_TRUE(change.has_value());
        EXPECT_TRUE(c.Changed(change->Settings));
        EXPECT_NE(change->Settings, s);
        EXPECT_EQ(change->RemovedDevice, std::nullopt);
    }
}

TEST(SettingsCommands, DeviceCommandsNeedAnIdAndRemovalAnOfflineDevice) {
    ModelHarness h;
    // Both mice report levels at the start; a minute later B goes offline, which makes it
    // removable while A stays online.
    h.Targeted({ Level(Device("mouse:A"), 50, Start()), Level(Device("mouse:B"), 40, Start()) }, Start());
    const auto later = At(std::chrono::minutes(1));
    h.Targeted({ Link(Device("mouse:B"), LinkState::Offline, later) }, later);
    ASSERT_TRUE(h.model.CanRemove("mouse:B"));

    const auto tray = SettingsCommands::For(For(PopupAction::TrayToggle, "mouse:A"), h.model);
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->Settings, h.model.ToggleTrayDevice("mouse:A"));
    const auto hide = SettingsCommands::For(For(PopupAction::Visibility, "mouse:A"), h.model);
    ASSERT_TRUE(hide.has_value());
    EXPECT_EQ(hide->Settings, h.model.ToggleVisibility("mouse:A"));
    const auto threshold = SettingsCommands::For(For(PopupAction::DeviceThreshold, "mouse:A"), h.model);
    ASSERT_TRUE(threshold.has_value());
    // The threshold command for A proposes settings in which that device's threshold is 5.
    EXPECT_EQ(threshold->Settings.ThresholdFor("mouse:A"), 5);

    EXPECT_EQ(SettingsCommands::For(For(PopupAction::Remove, "mouse:A"), h.model), std::nullopt);  // online
    const auto removed = SettingsCommands::For(For(PopupAction::Remove, "mouse:B"), h.model);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->RemovedDevice, std::optional<std::string>("mouse:B"));

    // Device actions without an id propose nothing.
    for (auto action : { PopupAction::TrayToggle, PopupAction::Visibility, PopupAction::Remove,
                         PopupAction::DeviceThreshold }) {
        EXPECT_EQ(SettingsCommands::For(For(action), h.model), std::nullopt);
    }
    // Actions that are not settings commands propose nothing, even with a device id.
    for (auto action : { PopupAction::None, PopupAction::Refresh, PopupAction::Theme, PopupAction::TaskbarSettings }) {
        EXPECT_EQ(SettingsCommands::For(For(action, "mouse:A"), h.model), std::nullopt);
    }
}
