/*
 * Drives TrayIcons end to end: a ModelHarness model gets simulated battery readings, each Refresh
 * turns it into notification-area icons, and ShellKnows and ShellForgets inspect or erase what the
 * shell holds for an icon id. The fixture records timer requests in retries and log or error lines
 * in log, so a test can end by asserting that no retry was scheduled and nothing was logged.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tests/tray/windows/NotifyArea.h"
#include "tray/icons/TrayIconPlan.h"
#include "tray/windows/TrayIcons.h"

// The application's icons fed from a model with simulated readings, in Wine's notification area.
namespace Tovra::Tray::Windows {
namespace {

using namespace Tovra::Tray::Testing;

using NotifyArea::ShellForgets;
using NotifyArea::ShellKnows;
constexpr std::uint32_t IconsCallbackMessage = NotifyArea::IconCallbackMessage;

class TrayIconsTest : public NotifyArea::IconHostTest {
protected:
    TrayIconsTest() : IconHostTest(L"Tovra.Tests.TrayIconsHost") {}
    // Each call builds a fresh TrayIcons on the fixture's host window. The timer only records the
    // requested delays and never fires, so a scheduled retry shows up as an entry in retries
    // instead of running.
    TrayIcons Icons() {
        return TrayIcons(host.Get(), IconsCallbackMessage,
                         TrayIconTimer{.Set = [this](std::uint32_t ms) { retries.push_back(ms); }, .Kill = [] {}},
                         [this](std::string_view line) { log.emplace_back(line); },
                         [this](std::string_view line, const std::exception& e) {
                             log.push_back(std::string(line) + ": " + e.what());
                         });
    }
    // Gives two readings at the same instant, the mouse at 72 and the receiver keyboard at 12, so
    // the lowest level across devices is 12.
    static void Read(ModelHarness& h) {
        h.Targeted({Level(Device("hid:046d:c539:mouse", "Mouse"), 72, Start()),
                    Level(Device("hid:046d:c547:kbd", "Keyboard", DeviceConnection::Receiver, DeviceKind::Keyboard),
                          12, Start())},
                   Start());
    }

    std::vector<std::uint32_t> retries;
    std::vector<std::string> log;
};

// The shell ids are derived from the device keys, so the test can find them without asking the
// manager.
const std::uint32_t MouseId = TrayIconPlan::StableId("hid:046d:c539:mouse");
const std::uint32_t KeyboardId = TrayIconPlan::StableId("hid:046d:c547:kbd");

TEST_F(TrayIconsTest, NoDeviceThenOneIconPerDeviceReaddedAfterTheShellRestarts) {
    ModelHarness h;
    TrayIcons icons = Icons();
    // With no device read yet, the plan falls back to the single combined icon, registered under
    // id 1.
    EXPECT_EQ(icons.Refresh(h.model, true), TrayIconDriver::Outcome::Synced);
    EXPECT_TRUE(ShellKnows(host.Get(), 1));
    EXPECT_EQ(icons.Manager().Count(), 1u);

    Read(h);
    icons.Refresh(h.model, true);
    EXPECT_TRUE(ShellKnows(host.Get(), MouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), KeyboardId));
    EXPECT_FALSE(ShellKnows(host.Get(), 1));
    EXPECT_EQ(icons.Manager().Find("hid:046d:c547:kbd")->Appearance()->Percentage, std::optional<int>(12));

    // The shell restarts and has forgotten both.
    ShellForgets(host.Get(), MouseId);
    ShellForgets(host.Get(), KeyboardId);
    icons.OnTaskbarCreated();
    icons.Refresh(h.model, true);
    EXPECT_TRUE(ShellKnows(host.Get(), MouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), KeyboardId));

    // A click on the keyboard's icon makes it the last-used one; a hover does not; an id that is
    // not ours is ignored.
    icons.OnCallback(0, MAKELPARAM(NIN_SELECT, KeyboardId));
    EXPECT_EQ(icons.Manager().LastUsedId(), std::optional<std::uint32_t>(KeyboardId));
    icons.OnCallback(0, MAKELPARAM(NIN_POPUPOPEN, MouseId));
    icons.OnCallback(0, MAKELPARAM(WM_CONTEXTMENU, 7));
    EXPECT_EQ(icons.Manager().LastUsedId(), std::optional<std::uint32_t>(KeyboardId));

    icons.Dispose();
    EXPECT_FALSE(ShellKnows(host.Get(), MouseId));
    EXPECT_FALSE(ShellKnows(host.Get(), KeyboardId));
    EXPECT_TRUE(retries.empty());
    // The streamed log.front() is only evaluated when the expectation fails, that is when the log
    // holds a line, so it never reads an empty vector.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(TrayIconsTest, LowestBatteryModeShowsOnlyTheCombinedIcon) {
    TraySettings settings;
    settings.TrayMode = TrayDisplayMode::LowestBattery;
    ModelHarness h(settings);
    Read(h);
    TrayIcons icons = Icons();
    icons.Refresh(h.model, false);
    EXPECT_TRUE(ShellKnows(host.Get(), 1));
    EXPECT_FALSE(ShellKnows(host.Get(), MouseId));
    EXPECT_FALSE(ShellKnows(host.Get(), KeyboardId));
    ASSERT_EQ(icons.Manager().Count(), 1u);
    // The combined icon shows the lower of the two levels: min(72, 12) = 12.
    EXPECT_EQ(icons.Manager().Find(SingleIconKey)->Appearance()->Percentage, std::optional<int>(12));
    icons.Dispose();
    EXPECT_FALSE(ShellKnows(host.Get(), 1));
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace Tovra::Tray::Windows
