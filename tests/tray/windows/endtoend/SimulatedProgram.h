#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "tests/tray/windows/ProgramProcess.h"
#include "tray/panel/TrayMenu.h"

// TovraSimulated.exe, built beside the end-to-end tests, and a fixture that starts each test with
// an empty data folder, starts the program and reads its log.
namespace Tovra::Tray::Windows {

inline std::filesystem::path SimulatedExe() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / "TovraSimulated.exe";
}

class SimulatedProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ProgramProcess::ReportWindows10UnderWine(); }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(SimulatedExe())) << SimulatedExe().string();
        std::error_code ignored;
        std::filesystem::remove_all(ProgramProcess::DataFolder(), ignored);
    }
    // Starts the program and waits for its first poll, which has read the devices (their levels and
    // histories are in place then). host: its host window; commands: the window of the test build
    // that carries out menu commands (the menu itself cannot be drawn under Wine).
    void StartProgram() {
        app = std::make_unique<ProgramProcess::Process>(SimulatedExe().wstring(), L"");
        ASSERT_TRUE(app->Started());
        ASSERT_TRUE(ProgramProcess::WaitUntil([&] { return app->HostWindow() != nullptr; }, std::chrono::seconds(60)))
            << Log();
        host = app->HostWindow();
        ASSERT_TRUE(LogHas("设备轮询完成", std::chrono::seconds(60))) << Log();
        commands = CommandWindow();
        ASSERT_NE(commands, nullptr);
    }
    bool SendMenuCommand(TrayMenuCommand command) const {
        return PostMessageW(commands, WM_APP, static_cast<WPARAM>(command), 0) != FALSE;
    }
    // Closes the program as Windows does; it saves and exits with 0.
    void CloseProgram() {
        ASSERT_TRUE(PostMessageW(host, WM_CLOSE, 0, 0));
        EXPECT_EQ(app->WaitExit(std::chrono::seconds(30)), std::optional<DWORD>(0));
    }
    std::string Log() const { return ProgramProcess::ReadFile(ProgramProcess::DataFolder() / "tovra.log"); }
    bool LogHas(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return ProgramProcess::WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }

    std::unique_ptr<ProgramProcess::Process> app;
    HWND host = nullptr, commands = nullptr;

private:
    HWND CommandWindow() const {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"Tovra.Test.MenuCommands", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == app->Id()) return window;
        }
        return nullptr;
    }
};

}  // namespace Tovra::Tray::Windows
