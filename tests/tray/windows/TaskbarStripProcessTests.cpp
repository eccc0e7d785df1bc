/*
 * Runs the real program under Wine only and checks that it falls back from the taskbar strip to
 * its tray icon, logs the fallback and ends cleanly. Exe finds the program beside the tests,
 * HostOf finds the program's host window by class and process id, Within polls a condition until a
 * deadline, and LogText rereads the whole log from the data folder each time. The data folder is
 * deleted first so the log holds only this run.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/tray/windows/NotifyArea.h"
#include "tray/windows/DesktopQueries.h"

// The real program under Wine: the taskbar strip cannot be placed (Wine's taskbar window is hidden
// and empty, with no notification area and no UI Automation), so the program says why in its log
// and keeps its tray icon.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;

std::filesystem::path Exe() {
    std::wstring self(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the number of characters copied, so the resize trims the unused
    // tail.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // Two levels up from the test executable, then app/Tovra.exe.
    return std::filesystem::path(self).parent_path().parent_path() / "app" / "Tovra.exe";
}

std::string LogText() {
    // Read in binary so the log's bytes come back as written; the folder name is taken as UTF-8.
    std::ifstream in(std::filesystem::u8path(Desktop::DataFolder()) / "tovra.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // A last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

HWND HostOf(DWORD processId) {
    HWND window = nullptr;
    // Walks every top-level window of the host class, each search starting after the previous
    // match.
    while ((window = FindWindowExW(nullptr, window, L"Tovra.Tray.Host", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) return window;
    }
    return nullptr;
}

TEST(TaskbarStripProcess, FallsBackToTheTrayIconAndLogsWhy) {
    // Only Wine's ntdll exports wine_get_version.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); !ntdll || !GetProcAddress(ntdll, "wine_get_version")) {
        GTEST_SKIP() << "only Wine's taskbar is known to have no notification area";
    }
    const wchar_t version[] = L"win10";  // the program refuses the Windows 7 a fresh prefix reports
    // The size is in bytes and includes the terminating null.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", REG_SZ, version, sizeof version);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(Desktop::DataFolder()), ignored);

    const std::wstring exe = Exe().wstring();
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    CloseHandle(process.hThread);
    HWND host = nullptr;
    // The lambda stores the window it finds in host for the steps below.
    EXPECT_TRUE(Within(60s, [&] { return (host = HostOf(process.dwProcessId)) != nullptr; }));
    if (host) {
        EXPECT_TRUE(Within(30s, [&] { return NotifyArea::ShellKnows(host, 1); })) << LogText();
        EXPECT_TRUE(Within(20s, [] {
            return LogText().find("任务栏直读条临时回退：找不到主任务栏") != std::string::npos;
        })) << LogText();
        EXPECT_EQ(LogText().find("任务栏 UI Automation 线程异常退出"), std::string::npos) << LogText();
        EXPECT_TRUE(PostMessageW(host, WM_CLOSE, 0, 0));
    }
    // A process still running after 30 seconds is killed with code 99, which fails the exit-code
    // check.
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    // Preset to 99 so a failed GetExitCodeProcess also fails the check.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace Tovra::Tray::Windows
