/*
 * Drives one TrayModelTable over a shared TrayModel. An online reading is applied and must reach
 * the model and fire the link-change callback once. The test then checks the snapshot and the save
 * flag, and that settings changed through the table land in the model.
 */
#include "tray/TrayModelTable.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

TEST(TrayModelTable, ReadingsReachTheModelAndLinkChangesTheEventLog) {
    auto model = std::make_shared<TrayModel>(TraySettings{}, TrayState{});
    std::vector<std::string> linkChanges;
    TrayModelTable table(model, [&](const Core::DeviceIdentity& device, std::optional<Core::LinkState>,
                                    Core::LinkState current) {
        linkChanges.push_back(device.Id + "=" + std::string(Core::ToString(current)));
    });
    const auto now = Core::SystemClock::Instance().UtcNow();
    const Core::DeviceIdentity mouse{.Id = "test:1", .Name = "Mouse", .Kind = Core::DeviceKind::Mouse};
    const Core::BatteryReading reading(mouse, 80, false, Core::ChargingState::NotCharging, Core::LinkState::Online,
                                       Core::DateTimeOffset::FromUtc(now), Core::ReadIssue::None);
    EXPECT_TRUE(table.ApplyReadings({reading}, false, now, 0, IdSet{"test:1"}, true, true, std::nullopt));
    // The reading's id is "test:1" and the lookup uses "TEST:1", so the test expects lookups to
    // ignore case.
    ASSERT_NE(model->Find("TEST:1"), nullptr);
    EXPECT_EQ(linkChanges, std::vector<std::string>{"test:1=Online"});
    EXPECT_FALSE(table.ScanFailed());

    // One blocked-receiver entry is passed in, and exactly one is expected in the snapshot.
    const auto state = table.Snapshot({{"SIG", "reason"}});
    EXPECT_EQ(state.BlockedReceivers.size(), 1u);
    EXPECT_TRUE(table.HasUnsavedObservations());  // the final save at shut-down always runs

    auto settings = table.Settings();
    settings.PollSeconds = 120;
    table.ApplySettings(settings, now);
    EXPECT_EQ(model->Settings().PollSeconds, 120);
}

}  // namespace
}  // namespace Tovra::Tray
