#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/tray/windows/ProgramProcess.h"

// TovraSimulated.exe, built beside the end-to-end tests, and a fixture that starts each test with
// an empty data folder and reads the program's log.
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
    std::string Log() const { return ProgramProcess::ReadFile(ProgramProcess::DataFolder() / "tovra.log"); }
    bool LogHas(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return ProgramProcess::WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }
};

}  // namespace Tovra::Tray::Windows
