#include <gtest/gtest.h>

#include <vector>

#include "tray/strip/StripRetrySchedule.h"
#include "tray/strip/TaskbarControls.h"

using namespace Tovra::Tray;

namespace {

// A 1920 × 1080 screen with a 48-pixel taskbar at the bottom.
const Bounds Bar{0, 1032, 1920, 1080};

TaskbarControl El(int left, int right, std::string id, std::string className = "", bool button = false) {
    return TaskbarControl{Bounds{left, Bar.Top, right, Bar.Bottom}, std::move(id), std::move(className), button};
}

// Windows 11, centred icons: widgets on the far left, start, search, task view and three apps in
// the middle, the tray frame on the right.
std::vector<TaskbarControl> Windows11Centred() {
    return {
        El(0, 1920, "TaskbarFrame", "Taskbar.TaskbarFrameAutomationPeer"),
        El(0, 160, "WidgetsButton", "ToggleButton", true),
        El(660, 708, "StartButton", "ToggleButton", true),
        El(708, 756, "SearchButton", "ToggleButton", true),
        El(756, 804, "TaskViewButton", "ToggleButton", true),
        El(804, 852, "Appid:Microsoft.Windows.Explorer", "Taskbar.TaskListButtonAutomationPeer", true),
        El(852, 900, "appid:Chrome", "Taskbar.TaskListButtonAutomationPeer", true),
        El(900, 948, "APPID:{1AC14E77}\\notepad.exe", "Taskbar.TaskListButtonAutomationPeer", true),
        El(1700, 1920, "SystemTrayFrame", "SystemTray.SystemTrayFrame"),
        El(1704, 1728, "ShowHiddenIconsButton", "SystemTray.ChevronIconView", true),
        El(1760, 1850, "ControlCenterButton", "SystemTray.OmniButton", true),
        El(1850, 1920, "NotificationCenterButton", "SystemTray.OmniButton", true),
    };
}

// Windows 10: a Win32 task list with plain buttons, a desk band between it and the tray, and the
// people button as part of the notification area.
std::vector<TaskbarControl> Windows10() {
    return {
        El(0, 48, "", "Start", true),
        El(48, 96, "SearchButton", "TrayButton", true),
        El(96, 1500, "", "MSTaskListWClass"),
        El(96, 144, "", "", true),
        El(144, 600, "", "", true),
        El(1520, 1600, "", "ToolbarWindow32"),
        El(1525, 1545, "", "", true),  // a button inside the desk band
        El(1600, 1650, "", "PeopleBand"),
        El(1650, 1920, "", "TrayNotifyWnd"),
    };
}

}  // namespace

TEST(TaskbarControls, Windows11Centred) {
    const auto controls = Windows11Centred();
    const auto located = TaskbarControls::Locate(Bar, Bounds{1712, 1032, 1920, 1080}, controls);
    EXPECT_EQ(located.NotificationArea, (Bounds{1700, 1032, 1920, 1080}));  // the leftmost part wins
    EXPECT_EQ(located.AppButtonsRight, 948);

    auto overflow = controls;
    overflow.push_back(El(948, 996, "OverflowButton", "", true));
    EXPECT_EQ(TaskbarControls::Locate(Bar, std::nullopt, overflow).AppButtonsRight, 996);
}

TEST(TaskbarControls, Windows11LeftAlignedWithWidgetsOnTheRight) {
    const std::vector<TaskbarControl> controls{
        El(0, 1920, "TaskbarFrame", "Taskbar.TaskbarFrame"),
        El(0, 48, "StartButton", "ToggleButton", true),
        El(48, 96, "SearchButton", "", true),
        El(96, 144, "appid:Outlook", "Taskbar.TaskListButton", true),
        El(144, 400, "appid:Code", "Taskbar.TaskListButton", true),
        El(1600, 1680, "WidgetsButton", "ToggleButton", true),
        El(1700, 1920, "", "SystemTray.SystemTrayFrame"),
    };
    const auto located = TaskbarControls::Locate(Bar, std::nullopt, controls);
    EXPECT_EQ(located.NotificationArea->Left, 1700);
    EXPECT_EQ(located.AppButtonsRight, 1680);  // the widgets button must not be covered

    // Without the widgets the apps end the extent.
    auto plain = controls;
    plain.erase(plain.begin() + 5);
    EXPECT_EQ(TaskbarControls::Locate(Bar, std::nullopt, plain).AppButtonsRight, 400);
}

TEST(TaskbarControls, Windows10ClassicWithDeskBandAndPeople) {
    const auto controls = Windows10();
    const auto located = TaskbarControls::Locate(Bar, Bounds{1650, 1032, 1920, 1080}, controls);
    // The people band (leftmost part) becomes the area; the desk band after the task list moves its
    // left edge on to 1520.
    EXPECT_EQ(located.NotificationArea, (Bounds{1520, 1032, 1650, 1080}));
    EXPECT_EQ(located.AppButtonsRight, 600);

    // Without the band and the people button the native area stands.
    std::vector<TaskbarControl> bare{controls[0], controls[2], controls[3], controls[4]};
    const auto simple = TaskbarControls::Locate(Bar, Bounds{1650, 1032, 1920, 1080}, bare);
    EXPECT_EQ(simple.NotificationArea->Left, 1650);
    EXPECT_EQ(simple.AppButtonsRight, 600);
}

TEST(TaskbarControls, WhatIsIgnoredOrMissing) {
    // A notification-area part in the left third (centred or left layouts) is not the area.
    EXPECT_EQ(TaskbarControls::Locate(Bar, std::nullopt, std::vector{El(100, 300, "SystemTrayFrame"), El(0, 48, "StartButton")}),
              TaskbarControls{});
    // Nor is a native area there or one outside the bar.
    EXPECT_EQ(TaskbarControls::Locate(Bar, Bounds{100, 1032, 300, 1080}, {}), TaskbarControls{});
    EXPECT_EQ(TaskbarControls::Locate(Bar, Bounds{1700, 1032, 1930, 1080}, {}), TaskbarControls{});
    // A frame without start or application buttons gives an area but no extent.
    const auto frameOnly = TaskbarControls::Locate(
        Bar, std::nullopt, std::vector{El(0, 1600, "TaskbarFrame"), El(100, 200, "SearchButton", "", true), El(1700, 1920, "SystemTrayFrame")});
    EXPECT_TRUE(frameOnly.NotificationArea);
    EXPECT_FALSE(frameOnly.AppButtonsRight);
    // Elements outside the bar (another monitor's taskbar) do not count.
    const auto elsewhere = TaskbarControls::Locate(
        Bar, Bounds{1700, 1032, 1920, 1080},
        std::vector{TaskbarControl{Bounds{2000, 1032, 2048, 1080}, "StartButton", "", true}});
    EXPECT_FALSE(elsewhere.AppButtonsRight);
    // A start button needs a frame or a task list around it to give an extent.
    EXPECT_FALSE(TaskbarControls::Locate(Bar, Bounds{1700, 1032, 1920, 1080}, std::vector{El(0, 48, "StartButton")}).AppButtonsRight);
    EXPECT_EQ(TaskbarControls::Locate(Bar, Bounds{1700, 1032, 1920, 1080},
                                      std::vector{El(0, 1920, "TaskbarFrame"), El(0, 48, "StartButton")})
                  .AppButtonsRight,
              48);
    // A frame that ends before the area gives the extent when nothing reaches further.
    const auto framed = TaskbarControls::Locate(
        Bar, Bounds{1700, 1032, 1920, 1080}, std::vector{El(0, 1200, "", "Taskbar.TaskbarFrame"), El(0, 48, "", "Start")});
    EXPECT_EQ(framed.AppButtonsRight, 48);
}

TEST(TaskbarControlsStabilizer, GraceThenRecoverySchedule) {
    TaskbarControlsStabilizer stabilizer;
    const TaskbarControls good{Bounds{1700, 1032, 1920, 1080}, 948};
    const TaskbarControls areaOnly{Bounds{1700, 1032, 1920, 1080}, std::nullopt};
    using R = TaskbarControlsStabilizer::Result;

    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, good, 1000), (R{good, std::nullopt, false}));
    // A gap is bridged with the last extent, re-read every 400 ms, for 1500 ms.
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 2000), (R{good, 400u, true}));
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 3500), (R{good, 400u, true}));
    // Then the recovery schedule runs and stops after four attempts.
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 3501), (R{areaOnly, 500u, true}));
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 3601), (R{areaOnly, 400u, true}));  // still due
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 4001), (R{areaOnly, 1500u, true}));
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 5501), (R{areaOnly, 4000u, true}));
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 9501), (R{areaOnly, 10000u, true}));
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 19501), (R{areaOnly, std::nullopt, false}));
    // A new bar rectangle or dpi restarts the schedule.
    EXPECT_EQ(stabilizer.Apply(Bar, 144, true, true, areaOnly, 20000), (R{areaOnly, 500u, true}));
    // Something usable clears it all.
    EXPECT_EQ(stabilizer.Apply(Bar, 144, true, true, good, 20100), (R{good, std::nullopt, false}));
    // A gap after a change of bar is not bridged.
    const Bounds higher{0, 1020, 1920, 1080};
    EXPECT_EQ(stabilizer.Apply(higher, 144, true, true, areaOnly, 20200), (R{areaOnly, 500u, true}));
}

TEST(TaskbarControlsStabilizer, HiddenOrMovedTaskbarResets) {
    TaskbarControlsStabilizer stabilizer;
    const TaskbarControls good{Bounds{1700, 1032, 1920, 1080}, 948};
    const TaskbarControls areaOnly{good.NotificationArea, std::nullopt};
    using R = TaskbarControlsStabilizer::Result;
    stabilizer.Apply(Bar, 96, true, true, good, 0);
    EXPECT_EQ(stabilizer.Apply(Bar, 96, false, true, areaOnly, 10), (R{areaOnly, std::nullopt, false}));
    // The last good result is gone: no bridging, the schedule starts.
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 20), (R{areaOnly, 500u, true}));
    // Time going backwards restarts the grace window rather than ending it.
    stabilizer.Apply(Bar, 96, true, true, good, 1000);
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 5000).Controls, good);
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 4000).Controls, good);
    EXPECT_EQ(stabilizer.Apply(Bar, 96, true, true, areaOnly, 5400).Controls, good);
}

TEST(TaskbarShellRules, NativeAreaWidensOverBands) {
    const std::optional<Bounds> tray = Bounds{1700, 1032, 1920, 1080};
    std::vector<std::optional<Bounds>> bands{Bounds{1650, 1032, 1700, 1080}, std::nullopt, Bounds{1600, 1032, 1650, 1080}};
    EXPECT_EQ(TaskbarShellRules::NativeArea(Bar, tray, bands), (Bounds{1600, 1032, 1920, 1080}));
    // Bands in the left third, past the bar's end or off the bar's rows are not the area's.
    bands = {Bounds{500, 1032, 600, 1080}, Bounds{1600, 1032, 1923, 1080}, Bounds{1600, 900, 1650, 1032}};
    EXPECT_EQ(TaskbarShellRules::NativeArea(Bar, tray, bands), tray);
    EXPECT_FALSE(TaskbarShellRules::NativeArea(Bar, std::nullopt, bands));
}

TEST(TaskbarShellRules, AutoHide) {
    const Bounds monitor{0, 0, 1920, 1080};
    EXPECT_FALSE(TaskbarShellRules::Shown(false, false, Bar, monitor, 96));
    EXPECT_TRUE(TaskbarShellRules::Shown(true, false, Bounds{0, 1078, 1920, 1126}, monitor, 96));
    EXPECT_FALSE(TaskbarShellRules::Shown(true, true, Bounds{0, 1035, 1920, 1083}, monitor, 96));  // 3 below
    EXPECT_TRUE(TaskbarShellRules::Shown(true, true, Bounds{0, 1034, 1920, 1082}, monitor, 96));   // 2 below
    EXPECT_FALSE(TaskbarShellRules::Shown(true, true, Bounds{0, 1076, 1920, 1080}, monitor, 96));  // 4 showing
    EXPECT_TRUE(TaskbarShellRules::Shown(true, true, Bounds{0, 1075, 1920, 1080}, monitor, 96));   // 5 showing
    EXPECT_FALSE(TaskbarShellRules::Shown(true, true, Bounds{0, 1074, 1920, 1080}, monitor, 144));  // 6 of 6
}

TEST(StripRetrySchedule, EarlierRequestsReplaceLaterOnes) {
    StripRetrySchedule retry;
    EXPECT_EQ(retry.Request(1000, 400, false), 420u);
    EXPECT_EQ(retry.Request(1010, 100, false), 120u);  // due at 1130, before 1420
    EXPECT_EQ(retry.Request(1020, 1500, true), std::nullopt);  // later: the armed timer stays
    EXPECT_EQ(retry.Due(), 1130);
    EXPECT_TRUE(retry.Fire());  // the reset wish waited for the timer
    EXPECT_FALSE(retry.Fire());
    EXPECT_EQ(retry.Request(2000, 0, false), 50u);        // clamped up
    retry.Stop();
    EXPECT_EQ(retry.Request(2000, 60000, false), 15000u);  // and down
}

TEST(StripRestartBackOff, TwoFiveThenFifteenSeconds) {
    StripRestartBackOff restart;
    EXPECT_EQ(restart.Wait(0), std::nullopt);
    restart.Failed(1000);
    EXPECT_EQ(restart.Wait(1000), 2000u);
    EXPECT_EQ(restart.Wait(2800), 500u);  // at least 500
    EXPECT_EQ(restart.Wait(3000), std::nullopt);
    restart.Failed(3000);
    EXPECT_EQ(restart.Wait(3000), 5000u);
    restart.Failed(8000);
    restart.Failed(8000);  // stays at the longest wait
    EXPECT_EQ(restart.Wait(8000), 15000u);
    EXPECT_EQ(restart.Failures(), 3);
    restart.Succeeded();
    EXPECT_EQ(restart.Failures(), 0);
    restart.Failed(30000);
    EXPECT_EQ(restart.Wait(30000), 2000u);
}
