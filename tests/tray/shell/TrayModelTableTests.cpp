/*
 * Checks that TrayModelTable passes battery readings into the TrayModel it shares with the test
 * and reports each link change through its callback. It also checks that the learning count grows
 * with online time and survives a Snapshot, and that settings applied to the table reach the
 * model. Calls run in order: a reading first, then a snapshot, a later reading and a settings
 * change.
 */
#include "tray/shell/TrayModelTable.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

TEST(TrayModelTable, ReadingsReachTheModelAndLinkChangesTheEventLog) {
    auto model = std::make_shared<TrayModel>(TraySettings{}, TrayState{});
    std::vector<std::string> linkChanges;
    // The callback ignores the previous state and records the device id with the current link
    // state, so the expected list shows exactly which changes were reported.
    TrayModelTable table(model, [&](const Core::DeviceIdentity& device, std::optional<Core::LinkState>,
                                    Core::LinkState current) {
        linkChanges.push_back(device.Id + "=" + std::string(Core::ToString(current)));
    });
    const auto now = Core::SystemClock::Instance().UtcNow();
    const Core::DeviceIdentity mouse{.Id = "test:1", .Name = "Mouse", .Kind = Core::DeviceKind::Mouse};
    const Core::BatteryReading reading(mouse, 80, false, Core::ChargingState::NotCharging, Core::LinkState::Online,
                                       Core::DateTimeOffset::FromUtc(now), Core::ReadIssue::None);
    EXPECT_TRUE(table.ApplyReadings({reading}, false, now, 0, IdSet{"test:1"}, true, true, std::nullopt));
    // The model is asked for "TEST:1" while the reading carries "test:1", so this lookup only
    // succeeds if device ids match regardless of case.
    ASSERT_NE(model->Find("TEST:1"), nullptr);
    // A first reading of a device the table has not seen counts as one change, to Online, and
    // produces exactly one callback.
    EXPECT_EQ(linkChanges, std::vector<std::string>{"test:1=Online"});
    EXPECT_FALSE(table.ScanFailed());

    // One blocked-receiver pair passed to Snapshot gives one entry in the state it returns.
    const auto state = table.Snapshot({{"SIG", "reason"}});
    EXPECT_EQ(state.BlockedReceivers.size(), 1u);

    // Online time learnt since then counts, and handing out a snapshot does not reset the count:
    // only the shell knows whether that snapshot reached the disk.
    const auto before = table.LearningVersion();
    // The next reading is 60 seconds later and one percent lower, still online, so the table has
    // new online time to learn from.
    const auto later = now + std::chrono::seconds(60);
    const Core::BatteryReading next(mouse, 79, false, Core::ChargingState::NotCharging, Core::LinkState::Online,
                                    Core::DateTimeOffset::FromUtc(later), Core::ReadIssue::None);
    table.ApplyReadings({next}, false, later, 0, IdSet{"test:1"}, true, true, std::nullopt);
    EXPECT_GT(table.LearningVersion(), before);
    const auto learnt = table.LearningVersion();
    table.Snapshot({});
    EXPECT_EQ(table.LearningVersion(), learnt);

    // Settings() is read back from the table, changed and applied, and the model must then report
    // the new poll interval.
    auto settings = table.Settings();
    settings.PollSeconds = 120;
    table.ApplySettings(settings, now);
    EXPECT_EQ(model->Settings().PollSeconds, 120);
}

}  // namespace
}  // namespace Tovra::Tray
