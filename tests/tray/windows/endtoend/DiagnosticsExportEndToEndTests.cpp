#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/Utf16Text.h"
#include "core/diagnostics/ProgramVersion.h"
#include "tests/tray/windows/ProgramProcess.h"
#include "tests/tray/windows/endtoend/SimulatedProgram.h"
#include "tray/windows/WindowsDiagnostics.h"

// The diagnostic export of the real application object over simulated devices
// (TovraSimulated.exe): the menu's command is sent, the report the program writes to its data
// folder is checked for what it must hold and what it must never show, and on request it becomes
// the repository's sample report (docs/diagnostics-sample.txt).
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;
using ProgramProcess::DataFolder;
using ProgramProcess::ReadFile;

std::string Narrow(const std::wstring& text) {
    return Core::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// docs\diagnostics-sample.txt of the repository, five folders above this file (Wine maps the Unix
// root to drive Z:).
std::filesystem::path SampleFile() {
    std::string path = __FILE__;
    for (int up = 0; up < 5; ++up) path = path.substr(0, path.find_last_of("/\\"));
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return std::filesystem::u8path(path) / "docs" / "diagnostics-sample.txt";
}

// The same program and data folder as the other end-to-end tests; they take turns.
using DiagnosticsExportEndToEnd = SimulatedProgramTest;

TEST_F(DiagnosticsExportEndToEnd, TheMenusDiagnosticsCommandWritesAMaskedReportAndOpensIt) {
    // Once the first poll has read the devices, their histories are in the report's context.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(SendMenuCommand(TrayMenuCommand::Diagnostics));
    // The export ends by opening the report in Notepad, which the test build starts suspended.
    ASSERT_TRUE(LogHas("已挂起启动并结束 ", 60s)) << Log();
    const std::filesystem::path file = DataFolder() / "diagnostics.txt";
    const std::string report = ReadFile(file);
    const std::string log = Log();

    // Notepad from the system directory, on the report, both quoted.
    const std::string notepad = Narrow(SystemDirectory()) + "\\notepad.exe";
    EXPECT_NE(log.find("已挂起启动并结束 \"" + notepad + "\" \"" + Narrow(file.wstring()) + "\""), std::string::npos) << log;

    // The header with the program's own version, no byte-order mark, CR LF line ends.
    EXPECT_EQ(report.rfind("Tovra / Tovra Battery 诊断报告 v1\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("\r\nTovra版本 " + std::string(Core::ProgramVersion) + "\r\n"), std::string::npos) << report;
    for (std::size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && report[at - 1] == '\r') << "a line without CR at " << at;

    // The simulated devices, listed, read and summed up, and the tray's own sections.
    for (const char* expected :
         {"HID|H1|R1|046D|C548|FF00|0002|", "HID|H3|R2|1532|00B7|", "匹配 Logitech HID++ H1（长报告） H2（短报告）",
          "电量 75% ", "电量 40% Charging ", "电量 60% ",
          "# 适配线索摘要", "# 设备历史", "# 进程指标", "# 当前设置摘要",
          "\r\n# 请先完整检查报告，再自行决定是否复制、发送。Tovra不会上传。\r\n", "\r\n# 托盘日志（最多 80 行）\r\n",
          "设备轮询完成"}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }

    // Nothing that names this machine, its user or the simulated devices' own identities: the
    // receivers' instance paths, the devices' serial numbers (unit ids 11 22 33 44 and
    // 55 66 77 88), the product string, the data folder and the user's and computer's names.
    std::vector<std::string> secrets{"bolt-e2e", "razer-e2e", "#long", "#short", "11223344", "55667788",
                                     "USB Receiver", Narrow(DataFolder().wstring()), "AppData", "\\users\\"};
    for (const auto& name : LocalIdentityNames()) secrets.push_back(name);
    for (const auto& secret : secrets) EXPECT_EQ(report.find(secret), std::string::npos) << secret << "\n" << report;

    CloseProgram();
    EXPECT_EQ(log.find("诊断信息导出失败"), std::string::npos) << log;

    // Every report has its own masking key, timings and times: the repository's copy is refreshed
    // on request only, so that a test run leaves the checkout as it was.
    const char* refresh = std::getenv("TOVRA_REFRESH_SAMPLE");
    if (!HasFailure() && refresh && *refresh) {
        std::ofstream sample(SampleFile(), std::ios::binary | std::ios::trunc);
        sample << report;
        EXPECT_TRUE(sample.good()) << SampleFile().string();
    }
}

}  // namespace
}  // namespace Tovra::Tray::Windows
