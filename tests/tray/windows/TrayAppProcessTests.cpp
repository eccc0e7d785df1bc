#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/tray/windows/NotifyArea.h"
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

std::filesystem::path DataFolder() { return std::filesystem::u8path(Desktop::DataFolder()); }

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

class Process {
public:
    explicit Process(const std::wstring& arguments = L"", const std::wstring& exe = TovraExe().wstring()) {
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            handle_ = info.hProcess;
            id_ = info.dwProcessId;
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (!handle_) return;
        // Only a process that a failed test left behind is still running here.
        if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) TerminateProcess(handle_, 99);
        CloseHandle(handle_);
    }
    bool Started() const { return handle_ != nullptr; }
    DWORD Id() const { return id_; }
    // The exit code, or none when the process still runs after the limit.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds limit) const {
        if (WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(handle_, &code);
        return code;
    }
    // The hidden host window of this process.
    HWND HostWindow() const {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"Tovra.Tray.Host", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == id_) return window;
        }
        return nullptr;
    }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// A fresh Wine prefix reports Windows 7, which the program refuses; tell Wine to report Windows 10
// to the processes it starts from now on, as the program's users set it up.
void ReportWindows10UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return;
    const wchar_t version[] = L"win10";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", REG_SZ, version, sizeof version);
}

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
    EXPECT_EQ(Log().find("托盘图标"), std::string::npos) << Log();  // no icon failure was logged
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
