#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/tray/windows/endtoend/SimulatedProgram.h"

// The running program's host window and commands reach the window orchestration. Under Wine no
// composited window can appear, so the panel fails to show: the log says the orchestration got
// there, and the program goes on reading its devices and answering.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;
using ProgramProcess::WaitUntil;

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

using OrchestrationEndToEnd = SimulatedProgramTest;

TEST_F(OrchestrationEndToEnd, WakeMenuCommandsAndDeviceChangesReachTheWindowsAndThePolls) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // A panel either appears (a system with DirectComposition) or fails in its first render or its
    // showing, and is logged.
    const auto panelAttempts = [&] {
        const std::string log = Log();
        return Occurrences(log, "刷新面板失败") + Occurrences(log, "显示提示或面板失败") +
               Occurrences(log, " 显示面板\r");
    };
    const int attemptsBefore = panelAttempts();

    // A second start wakes the program: it shows its main panel.
    const UINT wake = RegisterWindowMessageW(L"Tovra.Tray.Wake");
    ASSERT_NE(wake, 0u);
    ASSERT_TRUE(PostMessageW(host, wake, 1, 0));
    EXPECT_TRUE(LogHas("收到重复启动唤醒，显示面板")) << Log();
    EXPECT_TRUE(WaitUntil([&] { return panelAttempts() > attemptsBefore; }, 20s)) << Log();

    // The menu's Refresh starts a forced poll whose result comes back through the host window.
    const int polls = Occurrences(Log(), "设备轮询完成");
    ASSERT_TRUE(SendMenuCommand(TrayMenuCommand::Refresh));
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(Log(), "设备轮询完成") > polls; }, 60s)) << Log();

    // The menu's Settings opens the panel on its settings page.
    const int attempts = panelAttempts();
    ASSERT_TRUE(SendMenuCommand(TrayMenuCommand::Settings));
    EXPECT_TRUE(WaitUntil([&] { return panelAttempts() > attempts; }, 20s)) << Log();

    // A device change is debounced on the host's timer into one poll that scans again.
    const int before = Occurrences(Log(), "设备轮询完成");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageW(host, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(Log(), "设备轮询完成") > before; }, 60s)) << Log();

    // System notifications the windows follow are handled without a failure.
    ASSERT_TRUE(PostMessageW(host, WM_TIMECHANGE, 0, 0));
    ASSERT_TRUE(PostMessageW(host, WM_THEMECHANGED, 0, 0));
    ASSERT_TRUE(PostMessageW(host, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024)));

    CloseProgram();
    const std::string log = Log();
    EXPECT_EQ(log.find("处理托盘消息失败"), std::string::npos) << log;
    EXPECT_EQ(log.find("处理面板消息失败"), std::string::npos) << log;
}

}  // namespace
}  // namespace Tovra::Tray::Windows
