#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/tray/windows/NotifyArea.h"
#include "tests/tray/windows/ProgramProcess.h"
#include "tray/windows/DesktopQueries.h"

// Starts the real Tovra.exe (built beside the tests) and talks to it as Windows and a second
// start would. These share the program's data folder and its single-instance mutex, so they run
// one after another in this executable and clean the folder first.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;

std::filesystem::path TovraExe() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // build/windows/tests/tovra_tray_tests.exe -> build/windows/app/Tovra.exe
    return std::filesystem::path(self).parent_path().parent_path() / "app" / "Tovra.exe";
}

using ProgramProcess::DataFolder;
using ProgramProcess::ReadFile;
using ProgramProcess::ReportWindows10UnderWine;
using ProgramProcess::WaitUntil;

// The real program, or another executable given.
class Process : public ProgramProcess::Process {
public:
    explicit Process(const std::wstring& arguments = L"", const std::wstring& exe = TovraExe().wstring())
        : ProgramProcess::Process(exe, arguments) {}
};

class TrayAppProcess : public testing::Test {
protected:
    static void SetUpTestSuite() { ReportWindows10UnderWine(); }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(TovraExe())) << TovraExe().string();
        std::error_code ignored;
        std::filesystem::remove_all(DataFolder(), ignored);
    }
    std::string Log() const { return ReadFile(DataFolder() / "tovra.log"); }
    bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }
};

TEST_F(TrayAppProcess, RunsPollsAndEndsOnCloseWithItsStateSaved) {
    Process first;
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitUntil([&] { return first.HostWindow() != nullptr; }, 60s)) << Log();
    EXPECT_TRUE(LogHas("托盘已启动")) << Log();
    EXPECT_TRUE(LogHas("设备轮询完成")) << Log();
    const auto config = ReadFile(DataFolder() / "config.json");
    EXPECT_NE(config.find("\"pollSeconds\""), std::string::npos) << config;

    std::error_code ignored;
    std::filesystem::remove(DataFolder() / "state.json", ignored);
    ASSERT_TRUE(PostMessageW(first.HostWindow(), WM_CLOSE, 0, 0));
    EXPECT_EQ(first.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "state.json"));
}

// Under Wine no device answers, so the program shows its one combined icon (id 1); when the shell
// restarts and has forgotten it, "TaskbarCreated" brings it back; at exit it is removed.
TEST_F(TrayAppProcess, ShowsTheIconWithoutDevicesAndReaddsItAfterTheShellRestarts) {
    Process app;
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntil([&] { return app.HostWindow() != nullptr; }, 60s)) << Log();
    const HWND host = app.HostWindow();
    ASSERT_TRUE(WaitUntil([&] { return NotifyArea::ShellKnows(host, 1); }, 30s)) << Log();

    ASSERT_TRUE(NotifyArea::ShellForgets(host, 1));
    ASSERT_FALSE(NotifyArea::ShellKnows(host, 1));
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_TRUE(PostMessageW(host, taskbarCreated, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return NotifyArea::ShellKnows(host, 1); }, 30s)) << Log();

    ASSERT_TRUE(PostMessageW(host, WM_CLOSE, 0, 0));
    EXPECT_EQ(app.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_FALSE(NotifyArea::ShellKnows(host, 1));
    // No icon failure was logged. Wine's shell can refuse one registration while the machine is
    // busy; the program retries that on its own, and the icon was seen above.
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("托盘图标") != std::string::npos && line.find("将重试") == std::string::npos) ADD_FAILURE() << line;
    }
}

// The icon's mouse messages as the shell sends them (version 4: the event in the low word of
// lParam, the icon id in the high word, the point in wParam). Under Wine the menu cannot draw (no
// DirectComposition): it gets as far as the logged failure, and the program runs on.
TEST_F(TrayAppProcess, IconClicksReachTheTrayHandlerAndTheMenuFailsOnlyAsLogged) {
    Process app;
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntil([&] { return app.HostWindow() != nullptr; }, 60s)) << Log();
    const HWND host = app.HostWindow();
    ASSERT_TRUE(WaitUntil([&] { return NotifyArea::ShellKnows(host, 1); }, 30s)) << Log();
    constexpr UINT TrayCallback = WM_APP + 1;
    const WPARAM point = MAKEWPARAM(200, 300);
    ASSERT_TRUE(PostMessageW(host, TrayCallback, point, MAKELPARAM(WM_CONTEXTMENU, 1)));
    EXPECT_TRUE(LogHas("托盘右键 game=False block=False")) << Log();
    EXPECT_TRUE(LogHas("显示托盘菜单失败")) << Log();
    EXPECT_EQ(FindWindowW(L"Tovra.Tray.Menu", nullptr), nullptr);  // the failed menu was destroyed

    ASSERT_TRUE(PostMessageW(host, TrayCallback, point, MAKELPARAM(NIN_SELECT, 1)));
    EXPECT_TRUE(LogHas("托盘单击 game=False block=False")) << Log();
    // A click on an icon the program does not have is no click.
    ASSERT_TRUE(PostMessageW(host, TrayCallback, point, MAKELPARAM(WM_CONTEXTMENU, 77)));
    // Hovering: the card cannot draw here either; its failure is logged and nothing is left over.
    ASSERT_TRUE(PostMessageW(host, TrayCallback, point, MAKELPARAM(NIN_POPUPOPEN, 1)));
    EXPECT_TRUE(LogHas("显示悬停卡片失败")) << Log();
    EXPECT_EQ(FindWindowW(L"Tovra.Tray.HoverCard", nullptr), nullptr);
    const auto count = [&](const std::string& line) {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("托盘右键"), 1u) << Log();

    std::error_code ignored;
    std::filesystem::remove(DataFolder() / "state.json", ignored);
    ASSERT_TRUE(PostMessageW(host, WM_CLOSE, 0, 0));
    EXPECT_EQ(app.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "state.json"));
    EXPECT_EQ(Log().find("处理托盘消息失败"), std::string::npos) << Log();
}

TEST_F(TrayAppProcess, SecondStartWakesTheFirstAndExits) {
    Process first;
    ASSERT_TRUE(WaitUntil([&] { return first.HostWindow() != nullptr; }, 60s)) << Log();
    Process second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_TRUE(LogHas("收到重复启动唤醒，显示面板")) << Log();
    EXPECT_EQ(first.WaitExit(0ms), std::nullopt);  // the first one keeps running

    // The same file started through its short name is the same program and wakes it too.
    const auto exe = TovraExe().wstring();
    std::wstring shortName(MAX_PATH, L'\0');
    shortName.resize(GetShortPathNameW(exe.c_str(), shortName.data(), static_cast<DWORD>(shortName.size())));
    ASSERT_FALSE(shortName.empty());
    const auto woken = [&] {
        const std::string log = Log();
        const std::string line = "收到重复启动唤醒";
        std::size_t count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    const auto before = woken();
    Process third(L"", shortName);
    ASSERT_TRUE(third.Started());
    EXPECT_EQ(third.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_TRUE(WaitUntil([&] { return woken() > before; }, 20s)) << Log();
    EXPECT_EQ(Log().find("未唤醒已有实例"), std::string::npos) << Log();

    PostMessageW(first.HostWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitExit(30s), std::optional<DWORD>(0));
}

TEST_F(TrayAppProcess, InstallerMutexSkipsTheStartButNotTheTakeOverAfterSetup) {
    HANDLE setup = CreateMutexW(nullptr, FALSE, L"Local\\Tovra.Battery.Setup");
    ASSERT_NE(setup, nullptr);
    {
        Process skipped;
        EXPECT_EQ(skipped.WaitExit(30s), std::optional<DWORD>(0));
        EXPECT_EQ(FindWindowW(L"Tovra.Tray.Host", nullptr), nullptr);
        EXPECT_TRUE(LogHas("检测到安装或更新正在进行，本次启动已跳过")) << Log();
    }
    {
        Process afterSetup(L"--after-setup");
        EXPECT_TRUE(WaitUntil([&] { return afterSetup.HostWindow() != nullptr; }, 60s)) << Log();
        PostMessageW(afterSetup.HostWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(afterSetup.WaitExit(30s), std::optional<DWORD>(0));
    }
    CloseHandle(setup);
}

}  // namespace
}  // namespace Tovra::Tray::Windows
