/*
 * Tests the icon manager against an in-memory shell: adding icons with version 4, redrawing only
 * on change, sizing to each icon's monitor, removing icons, keeping ids stable, refused or failed
 * shell calls, recovering after a taskbar restart, and hit testing. The retry back-off and the
 * driver, which paces Sync attempts with a timer and logs once per failure streak, are covered at
 * the end. Every test counts live image handles, so a leaked or double-destroyed image shows up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tray/icons/FakeTrayShell.h"
#include "tests/tray/TrayPrinters.h"
#include "tray/icons/TrayIconManager.h"

using namespace Tovra::Tray;
using Tovra::Core::DeviceKind;
using Testing::FakeTrayShell;

namespace {

constexpr std::uint32_t CallbackMessage = 0x8001;  // WM_APP + 1

// White inks on a single device, so appearances differ only in level and kind.
IconAppearance Level(int percentage, DeviceKind kind = DeviceKind::Mouse) {
    return IconAppearance{ .Percentage = percentage, .FillInk = { 0xFFFFFF, 255 }, .Kind = kind, .DimInk = { 0xFFFFFF, 71 } };
}

// Fills the combined tooltip and the look used while no device is known, so mode switches and
// empty input have something to show.
TrayIconInputs Devices(std::vector<TrayIconDevice> devices, bool lowest = false) {
    return TrayIconInputs{ .Devices = std::move(devices),
                           .LowestBattery = lowest,
                           .CombinedTooltip = "combined",
                           .EmptyAppearance = { .Tone = BatteryTone::Idle, .FillInk = { 0xF3F3F3, 140 } } };
}

// Collects log lines from both the error and the plain log callbacks, so tests can check their
// exact text and order.
struct Logged {
    std::vector<std::string> Lines;
    // The lambda captures this, so the Logged object must outlive whatever stores the callback.
    TrayErrorLog Errors() {
        return [this](std::string_view message, const std::exception& error) {
            Lines.push_back(std::string(message) + ": " + error.what());
        };
    }
    TrayLineLog Plain() {
        return [this](std::string_view message) { Lines.emplace_back(message); };
    }
};

// Members are built in declaration order, so the shell and the log exist before the manager takes
// them and are destroyed after it.
class TrayIconManagerTest : public testing::Test {
protected:
    FakeTrayShell shell;
    Logged log;
    TrayIconManager manager{ shell, CallbackMessage, log.Errors() };
};

}  // namespace

TEST_F(TrayIconManagerTest, AddsEachIconWithVersionFourAndItsImage) {
    // The third argument is passed as true in every Sync call in these tests.
    manager.Sync(Devices({ { "mouse-1", Level(40), "鼠标" }, { "kbd-1", Level(90, DeviceKind::Keyboard), "键盘" } }),
                 false, true);
    const std::uint32_t mouseId = TrayIconPlan::StableId("mouse-1"), kbdId = TrayIconPlan::StableId("kbd-1");
    // Each icon needs two calls: an Add followed by a SetVersion.
    ASSERT_EQ(shell.Calls.size(), 4u);
    // The expected Icon is read back from what the shell accepted, because image handles are
    // assigned in drawing order.
    EXPECT_EQ(shell.Calls[0], (NotifyIconCall{ .Command = NotifyCommand::Add,
                                               .Id = mouseId,
                                               .Flags = 0x7,
                                               .CallbackMessage = CallbackMessage,
                                               .Icon = shell.Shown[mouseId].Icon,
                                               .Tip = u"鼠标" }));
    EXPECT_EQ(shell.Calls[1], (NotifyIconCall{ .Command = NotifyCommand::SetVersion, .Id = mouseId, .Version = 4 }));
    EXPECT_EQ(shell.Calls[2].Id, kbdId);
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_EQ(shell.LiveImages.size(), 2u);
    // The first image is drawn at the shell's default metric of 16.
    EXPECT_EQ(shell.Draws[0], (FakeTrayShell::Drawn{ 16, Level(40) }));
    EXPECT_EQ(manager.KeyForId(kbdId), "kbd-1");
}

TEST_F(TrayIconManagerTest, RedrawsOnlyWhenAppearanceOrSizeChange) {
    const auto one = [](IconAppearance a, std::string tip) { return Devices({ { "mouse-1", a, std::move(tip) } }); };
    manager.Sync(one(Level(40), "40%"), false, true);
    shell.Calls.clear();

    // A sync with the same appearance, size and tooltip is a no-op.
    manager.Sync(one(Level(40), "40%"), false, true);  // nothing changed: no shell call
    EXPECT_TRUE(shell.Calls.empty());

    manager.Sync(one(Level(40), "40% · 充电"), false, true);  // tooltip only: modify without an image
    ASSERT_EQ(shell.Calls.size(), 1u);
    EXPECT_EQ(shell.Calls[0].Command, NotifyCommand::Modify);
    // A flag set without the bit that 0x7 adds, because no new image is sent.
    EXPECT_EQ(shell.Calls[0].Flags, 0x5u);
    EXPECT_EQ(shell.Draws.size(), 1u);

    // Looked up in upper case, so Find is expected to ignore case in keys.
    const IconHandle before = manager.Find("MOUSE-1")->Image();
    manager.Sync(one(Level(39), "39%"), false, true);
    EXPECT_EQ(shell.Calls.back().Flags, 0x7u);
    EXPECT_EQ(shell.Draws.size(), 2u);
    EXPECT_FALSE(shell.LiveImages.contains(before));  // the old image is destroyed once replaced
    EXPECT_EQ(shell.LiveImages.size(), 1u);

    // The metric changes while the appearance stays the same, and this alone must still trigger a
    // redraw.
    shell.Metric = 24;  // the monitor's DPI changed
    manager.Sync(one(Level(39), "39%"), false, true);
    EXPECT_EQ(shell.Draws.back().Size, 24);
    // Every replaced image is destroyed exactly once.
    EXPECT_EQ(shell.DoubleDestroys, 0);
}

TEST_F(TrayIconManagerTest, IconSizeFollowsTheIconsOwnMonitor) {
    // The anchor's left edge of 1800 has no override, so the first drawing uses the default 16.
    shell.MetricByLeft[3000] = 32;  // the icon lands on a 200 % monitor
    shell.Rects[TrayIconPlan::StableId("mouse-1")] = Bounds{ 3000, 1040, 3032, 1072 };
    manager.Sync(Devices({ { "mouse-1", Level(40), "" } }), false, true);
    // The icon is drawn once at the anchor's monitor size. After the shell reports its rectangle,
    // it is drawn again at 32, and the first image is destroyed.
    ASSERT_EQ(shell.Draws.size(), 2u);
    EXPECT_EQ(shell.Draws[0].Size, 16);  // first at the taskbar anchor's monitor
    EXPECT_EQ(shell.Draws[1].Size, 32);  // then again at its own
    EXPECT_EQ(shell.LiveImages.size(), 1u);

    shell.Metric = 300;
    // The shell metric is clamped to the layout's range of 8 to 256.
    EXPECT_EQ(manager.IconSize(Bounds{}), 256);
    shell.Metric = 2;
    EXPECT_EQ(manager.IconSize(Bounds{}), 8);
}

TEST_F(TrayIconManagerTest, RemovedDevicesLeaveTheShellAndKeepTheirIds) {
    manager.Sync(Devices({ { "mouse-1", Level(40), "" }, { "kbd-1", Level(90), "" } }), false, true);
    const std::uint32_t kbdId = TrayIconPlan::StableId("kbd-1");
    // Removing the device below must also forget this last-used id.
    manager.SetLastUsedId(kbdId);
    manager.Sync(Devices({ { "mouse-1", Level(40), "" } }), false, true);
    EXPECT_EQ(shell.Calls.back(), (NotifyIconCall{ .Command = NotifyCommand::Delete, .Id = kbdId }));
    EXPECT_FALSE(shell.Shown.contains(kbdId));
    EXPECT_EQ(manager.LastUsedId(), std::nullopt);
    EXPECT_EQ(manager.KeyForId(kbdId), std::nullopt);
    EXPECT_EQ(shell.LiveImages.size(), 1u);

    // Clear deletes every icon, destroys every image and releases the renderer once.
    manager.Clear();
    EXPECT_TRUE(shell.Shown.empty());
    EXPECT_TRUE(shell.LiveImages.empty());
    EXPECT_EQ(shell.RendererReleases, 1);
    manager.Sync(Devices({ { "kbd-1", Level(90), "" } }), false, true);
    // Ids come from the key, not from insertion order, so the same id is reused after Clear.
    EXPECT_TRUE(shell.Shown.contains(kbdId));  // the same id comes back
}

TEST_F(TrayIconManagerTest, CollidingDevicesGetDistinctIds) {
    // The two keys are expected to land on the same stable id. The manager must still show them as
    // two different icons, 691 and 692.
    manager.Sync(Devices({ { "dev-0", Level(40), "" }, { "dev-220", Level(50), "" } }), false, true);
    EXPECT_TRUE(shell.Shown.contains(691));
    EXPECT_TRUE(shell.Shown.contains(692));
    manager.Sync(Devices({ { "dev-220", Level(50), "" } }), false, true);
    // After the collision has been resolved, removing and re-adding a key must assign the same ids
    // again.
    manager.Sync(Devices({ { "dev-0", Level(40), "" }, { "dev-220", Level(50), "" } }), false, true);
    EXPECT_TRUE(shell.Shown.contains(691));
    EXPECT_TRUE(shell.Shown.contains(692));
}

TEST_F(TrayIconManagerTest, ModeSwitchReplacesDeviceIconsWithTheCombinedOne) {
    manager.Sync(Devices({ { "mouse-1", Level(20), "" }, { "kbd-1", Level(90), "" } }), false, true);
    // In lowest-battery mode, the device icons are deleted and replaced by a single icon with id 1
    // and the combined tooltip.
    manager.Sync(Devices({ { "mouse-1", Level(20), "" }, { "kbd-1", Level(90), "" } }, true), false, true);
    ASSERT_EQ(shell.Shown.size(), 1u);
    EXPECT_EQ(shell.Shown.begin()->first, 1u);
    EXPECT_EQ(shell.Shown[1].Tip, u"combined");
    // With no devices, the single icon shows the empty look and the default tooltip, drawn without
    // a kind, that is, as the dash.
    manager.Sync(Devices({}), false, true);
    EXPECT_EQ(shell.Shown[1].Tip, u"Tovra · 点击打开面板");
    EXPECT_EQ(shell.Draws.back().Appearance.Kind, std::nullopt);
}

TEST_F(TrayIconManagerTest, LongTooltipsAreCutTo127Units) {
    std::string tip;
    for (int i = 0; i < 200; ++i) tip += "电";
    manager.Sync(Devices({ { "mouse-1", Level(20), tip } }), false, true);
    // Each of these characters is one UTF-16 unit, so 200 of them are cut to exactly 127 units.
    EXPECT_EQ(shell.Calls[0].Tip, std::u16string(127, u'电'));
}

TEST_F(TrayIconManagerTest, ShellRefusalsLeaveIconsUnregisteredWithoutLeaks) {
    // An Add refused by the shell leaves the icon tracked but unregistered. Its image is destroyed
    // and its handle reset to 0.
    shell.RefuseAdd = true;
    manager.Sync(Devices({ { "mouse-1", Level(20), "" } }), false, true);
    EXPECT_FALSE(manager.AnyRegistered());
    EXPECT_TRUE(shell.LiveImages.empty());  // the drawn image was destroyed
    EXPECT_EQ(manager.Find("mouse-1")->Image(), 0u);

    shell.RefuseAdd = false;
    shell.RefuseSetVersion = true;  // added, but without version 4: deleted again
    manager.Sync(Devices({ { "mouse-1", Level(20), "" } }), false, true);
    // The Add refused earlier is still in the log. It is followed by an accepted Add, a refused
    // SetVersion and the Delete that undoes that Add.
    EXPECT_EQ(shell.Commands(), (std::vector<NotifyCommand>{ NotifyCommand::Add, NotifyCommand::Add,
                                                             NotifyCommand::SetVersion, NotifyCommand::Delete }));
    EXPECT_FALSE(manager.AnyRegistered());
    EXPECT_TRUE(shell.Shown.empty());
    EXPECT_TRUE(shell.LiveImages.empty());

    shell.RefuseSetVersion = false;
    manager.Sync(Devices({ { "mouse-1", Level(20), "" } }), false, true);
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_EQ(shell.LiveImages.size(), 1u);
}

TEST_F(TrayIconManagerTest, TaskbarRestartReaddsEveryIconWithItsImage) {
    manager.Sync(Devices({ { "mouse-1", Level(20), "a" }, { "kbd-1", Level(90), "b" } }), false, true);
    const auto draws = shell.Draws.size();
    shell.Shown.clear();  // explorer restarted and forgot them
    shell.Calls.clear();
    // Recover only marks every icon as unregistered; re-adding waits for the next Sync.
    manager.Recover();
    EXPECT_TRUE(shell.Calls.empty());  // no shell calls from Recover itself
    EXPECT_FALSE(manager.AnyRegistered());
    manager.Sync(Devices({ { "mouse-1", Level(20), "a" }, { "kbd-1", Level(90), "b" } }), false, true);
    EXPECT_EQ(shell.Commands(), (std::vector<NotifyCommand>{ NotifyCommand::Add, NotifyCommand::SetVersion,
                                                             NotifyCommand::Add, NotifyCommand::SetVersion }));
    EXPECT_EQ(shell.Calls[0].Flags, 0x7u);  // with the kept image
    EXPECT_NE(shell.Calls[0].Icon, 0u);
    // The kept image is sent with the new Add rather than drawn again.
    EXPECT_EQ(shell.Draws.size(), draws);   // not drawn again
    EXPECT_TRUE(manager.AllRegistered());
}

TEST_F(TrayIconManagerTest, ModifyRefusedAfterRestartAddsOnTheNextUpdate) {
    manager.Sync(Devices({ { "mouse-1", Level(20), "a" } }), false, true);
    shell.Shown.clear();
    // The fake refuses Modify for an icon it does not show.
    manager.Sync(Devices({ { "mouse-1", Level(20), "b" } }), false, true);  // modify fails
    EXPECT_FALSE(manager.AnyRegistered());
    // The refused Modify leaves the old tooltip in place, so the next Sync still sees a change and
    // adds the icon instead.
    EXPECT_EQ(manager.Find("mouse-1")->Tooltip(), "a");
    manager.Sync(Devices({ { "mouse-1", Level(20), "b" } }), false, true);
    // The last two calls are the Add and its SetVersion.
    EXPECT_EQ(shell.Calls[shell.Calls.size() - 2].Command, NotifyCommand::Add);
    EXPECT_TRUE(manager.AllRegistered());
}

TEST_F(TrayIconManagerTest, OneIconsDrawingFailureDoesNotStopTheOthers) {
    manager.Sync(Devices({ { "mouse-1", Level(20), "" }, { "kbd-1", Level(90), "" } }), false, true);
    // Drawing fails only for this appearance; kbd-1's redraw in the same Sync must still go
    // through.
    shell.FailDrawingOf = Level(19);
    manager.Sync(Devices({ { "mouse-1", Level(19), "" }, { "kbd-1", Level(80), "" } }), false, true);
    ASSERT_EQ(log.Lines.size(), 1u);
    // The platform error is logged with a prefix and is not passed on to the caller.
    EXPECT_EQ(log.Lines[0], "更新单个托盘图标失败: 托盘图标为空");
    EXPECT_EQ(manager.Find("mouse-1")->Appearance(), Level(20));  // the previous image stays
    EXPECT_TRUE(manager.Find("mouse-1")->IsRegistered());
    EXPECT_EQ(manager.Find("kbd-1")->Appearance(), Level(80));

    shell.ThrowLogicError = true;  // not a platform failure: a bug, which must surface
    EXPECT_THROW(manager.Sync(Devices({ { "mouse-1", Level(5), "" } }), false, true), std::logic_error);
}

TEST_F(TrayIconManagerTest, RectanglesAndCursorHits) {
    manager.Sync(Devices({ { "mouse-1", Level(20), "" }, { "kbd-1", Level(90), "" } }), false, true);
    const std::uint32_t mouseId = TrayIconPlan::StableId("mouse-1"), kbdId = TrayIconPlan::StableId("kbd-1");
    // No icon has a rectangle yet, so there is nothing to return.
    EXPECT_EQ(manager.TryGetRect(mouseId), std::nullopt);
    shell.Rects[kbdId] = Bounds{ 100, 200, 124, 224 };
    // Without its own rectangle, mouse-1 falls back to the rectangle of another icon.
    EXPECT_EQ(manager.TryGetRect(mouseId), (Bounds{ 100, 200, 124, 224 }));  // falls back to any icon
    shell.Rects[mouseId] = Bounds{ 130, 200, 154, 224 };
    EXPECT_EQ(manager.TryGetRect(mouseId), (Bounds{ 130, 200, 154, 224 }));
    manager.SetLastUsedId(kbdId);
    // With no id or an unknown id, the rectangle of the last-used icon is returned.
    EXPECT_EQ(manager.TryGetRect(std::nullopt), (Bounds{ 100, 200, 124, 224 }));
    EXPECT_EQ(manager.TryGetRect(999), (Bounds{ 100, 200, 124, 224 }));

    // Rectangles are half-open: the left and top edges are inside, while x = 124 and y = 224 are
    // not.
    EXPECT_TRUE(manager.ContainsCursor(100, 200));
    EXPECT_TRUE(manager.ContainsCursor(123, 223));
    EXPECT_FALSE(manager.ContainsCursor(124, 210));  // right edge excluded
    EXPECT_FALSE(manager.ContainsCursor(110, 224));  // bottom edge excluded
    EXPECT_TRUE(manager.ContainsCursor(130, 210));
}

TEST(TrayIconRetry, BackOffDelays) {
    // Delays grow through 2, 5 and 10 seconds and then stay at 60. Only the first arming of a
    // streak carries true.
    TrayIconRetry retry;
    std::vector<TrayIconRetry::Arming> arms;
    for (int i = 0; i < 6; ++i) arms.push_back(retry.Arm());
    EXPECT_EQ(arms, (std::vector<TrayIconRetry::Arming>{
                        { 2000, true }, { 5000, false }, { 10000, false }, { 60000, false }, { 60000, false },
                        { 60000, false } }));
    retry.Fired();
    EXPECT_FALSE(retry.IsArmed());
    // Fired only clears the armed state. The next Arm continues from the saved count, so the delay
    // is still 60 seconds.
    EXPECT_EQ(retry.Arm().DelayMilliseconds, 60000u);  // firing keeps the attempt count
    // Stop reports whether there was anything to reset. After a Stop, the sequence starts again
    // from 2 seconds.
    EXPECT_TRUE(retry.Stop());
    EXPECT_FALSE(retry.Stop());
    EXPECT_EQ(retry.Arm(), (TrayIconRetry::Arming{ 2000, true }));
}

TEST(TrayIconDriver, RetriesUntilTheShellTakesEveryIcon) {
    FakeTrayShell shell;
    Logged log;
    std::vector<std::string> timer;
    TrayIconManager manager(shell, CallbackMessage, log.Errors());
    TrayIconDriver driver(manager,
                          TrayIconTimer{ [&](std::uint32_t ms) { timer.push_back("set " + std::to_string(ms)); },
                                         [&] { timer.push_back("kill"); } },
                          log.Plain(), log.Errors());
    const auto inputs = Devices({ { "mouse-1", Level(20), "" } });

    shell.RefuseAdd = true;  // no taskbar yet
    // Synced means Sync ran, even though the shell refused the Add; the refusal arms the first
    // 2-second retry.
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Synced);
    // While a retry is armed, Refresh does not touch the shell until OnRetryTimer has fired.
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Waiting);  // the timer paces the attempts
    driver.OnRetryTimer();
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Synced);
    driver.OnRetryTimer();
    shell.RefuseAdd = false;
    // The shell accepts the Add, so the retry is stopped. Nothing was armed at that point, so no
    // kill is sent, and the attempt count resets.
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Synced);
    EXPECT_EQ(timer, (std::vector<std::string>{ "set 2000", "set 5000" }));  // stopped while not armed: no kill
    // The retry message is logged once for the whole streak, not once per attempt.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{ "托盘图标注册失败，将重试" }));
    EXPECT_EQ(driver.Retry().Attempt(), 0);

    // "TaskbarCreated": every icon is added again on the next refresh.
    driver.OnTaskbarCreated();
    shell.Shown.clear();
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Synced);
    EXPECT_TRUE(manager.AllRegistered());

    // The shell loses the icon unnoticed; the next redraw's modify is refused.
    shell.Shown.clear();
    // The metric changes to force a redraw. That redraw's Modify is refused because the shell has
    // lost the icon.
    shell.Metric = 20;
    driver.Refresh(inputs);
    // Because the earlier streak was reset, the new failure starts again from 2 seconds.
    EXPECT_EQ(timer.back(), "set 2000");
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Waiting);
    driver.OnRetryTimer();
    driver.Refresh(inputs);
    EXPECT_TRUE(manager.AllRegistered());

    // A restart while a retry is pending: the retry is dropped and the refresh adds at once.
    shell.Shown.clear();
    shell.Metric = 24;
    // A refused Modify arms a retry.
    driver.Refresh(inputs);
    ASSERT_TRUE(driver.Retry().IsArmed());
    driver.OnTaskbarCreated();
    // OnTaskbarCreated kills the pending timer and drops the retry, so the next Refresh is not
    // held back as Waiting.
    EXPECT_EQ(timer.back(), "kill");
    EXPECT_FALSE(driver.Retry().IsArmed());
    EXPECT_EQ(driver.Refresh(inputs), TrayIconDriver::Outcome::Synced);
    EXPECT_TRUE(manager.AllRegistered());

    // Hide removes every icon from the shell and drops them from the manager.
    driver.Hide();
    EXPECT_TRUE(shell.Shown.empty());
    EXPECT_EQ(manager.Count(), 0u);
}

TEST(TrayIconDriver, SyncFailureIsLoggedAndRetried) {
    FakeTrayShell shell;
    Logged log;
    std::vector<std::uint32_t> delays;
    TrayIconManager manager(shell, CallbackMessage, log.Errors());
    TrayIconDriver driver(manager, TrayIconTimer{ [&](std::uint32_t ms) { delays.push_back(ms); }, [] {} }, log.Plain(),
                          log.Errors());
    // TaskbarAnchor throws, so Sync fails before any icon is handled.
    shell.FailAnchor = true;  // the taskbar cannot be read: the whole Sync fails
    EXPECT_EQ(driver.Refresh(Devices({ { "mouse-1", Level(1), "" } })), TrayIconDriver::Outcome::SyncFailed);
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{ 2000 }));
    // The thrown error is logged with its message, and then the retry line is logged.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{ "同步托盘图标失败，将重试: taskbar", "托盘图标注册失败，将重试" }));
    driver.OnRetryTimer();
    shell.FailAnchor = false;
    // Once the anchor can be read again, the retried Refresh adds the icon.
    EXPECT_EQ(driver.Refresh(Devices({ { "mouse-1", Level(1), "" } })), TrayIconDriver::Outcome::Synced);
    EXPECT_TRUE(manager.AllRegistered());
}
