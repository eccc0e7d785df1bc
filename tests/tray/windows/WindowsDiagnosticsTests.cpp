#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "core/Utf16Text.h"
#include "core/windows/WindowsNative.h"
#include "tests/support/SimulatedRazer.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/SuspendedLaunch.h"
#include "tests/tray/store/TempFolder.h"
#include "tray/diagnostics/DiagnosticsController.h"
#include "tray/windows/WindowsDiagnostics.h"

namespace Tovra::Tray::Windows {
namespace {

std::wstring Wide(const std::string& text) {
    const auto units = Core::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

// Records what it was asked to start, and starts it suspended and ends it.
struct SuspendedLaunch {
    std::wstring Application, CommandLine;
    bool Started = false;

    void operator()(const std::wstring& application, std::wstring commandLine) {
        Application = application;
        CommandLine = commandLine;
        Tovra::Testing::StartSuspendedAndEnd(application, std::move(commandLine));
        Started = true;
    }
};

TEST(WindowsDiagnostics, TheExportWritesTheReportAndStartsNotepadOnIt) {
    TempFolder folder;
    const auto path = JoinPath(folder.Path(), std::string(DiagnosticExport::FileName));
    DiagnosticExport exporter(path);
    auto launch = std::make_shared<SuspendedLaunch>();
    WindowsDiagnosticsDesktop desktop(nullptr, [launch](const std::wstring& a, std::wstring c) { (*launch)(a, c); });
    DiagnosticsHooks hooks;
    hooks.GenerateReport = [](const Core::Diagnostics::DiagnosticContext&, std::stop_token) {
        return std::string("Tovra / Tovra Battery 诊断报告 v1\r\n");
    };
    std::stop_source app;
    DiagnosticsController controller(exporter, desktop, SystemFileSystem(), hooks, app.get_token());
    controller.ShowDiagnostics();
    ASSERT_TRUE(exporter.Task().WaitFor(std::chrono::seconds(30)));
    controller.CompleteDiagnostics();

    const auto text = SystemFileSystem().ReadAll(path, ReadSharing::ReadWriteDelete);
    EXPECT_EQ(text.rfind("Tovra / Tovra Battery 诊断报告 v1\r\n\r\n# 请先完整检查报告", 0), 0u);  // no byte-order mark
    EXPECT_EQ(exporter.CurrentStatus(), DiagnosticExport::Exported);
    ASSERT_TRUE(launch->Started);
    const auto notepad = SystemDirectory() + L"\\notepad.exe";
    EXPECT_EQ(launch->Application, notepad);
    EXPECT_EQ(launch->CommandLine, L"\"" + notepad + L"\" \"" + Wide(path) + L"\"");
    EXPECT_NE(GetFileAttributesW(notepad.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The launcher a test build of the program sets reaches every desktop made afterwards without
// one of its own; a desktop given its own keeps it.
TEST(WindowsDiagnostics, ASetLauncherStartsTheEditorOfLaterDesktops) {
    auto set = std::make_shared<SuspendedLaunch>();
    auto own = std::make_shared<SuspendedLaunch>();
    WindowsDiagnosticsDesktop::UseLauncher([set](const std::wstring& a, std::wstring c) { (*set)(a, c); });
    WindowsDiagnosticsDesktop later(nullptr);
    WindowsDiagnosticsDesktop withOwn(nullptr, [own](const std::wstring& a, std::wstring c) { (*own)(a, c); });
    WindowsDiagnosticsDesktop::UseLauncher({});
    later.StartEditor("C:\\reports\\diagnostics.txt");
    EXPECT_TRUE(set->Started);
    EXPECT_EQ(set->Application, SystemDirectory() + L"\\notepad.exe");
    withOwn.StartEditor("C:\\reports\\diagnostics.txt");
    EXPECT_TRUE(own->Started);
}

// With simulated devices set, the report lists and reads those instead of this machine's.
TEST(WindowsDiagnostics, TheReportReadsTheDevicesSetInsteadOfTheMachine) {
    auto transport = std::make_shared<Tovra::Testing::SimulatedTransport>();
    Tovra::Testing::SimulatedRazerFeatureDevice razer(*transport, "razer-unit", 0x00B7);
    razer.Level = 0x99;  // 60 %
    const Core::DeviceInventory inventory{.Hid = {Tovra::Testing::SimulatedRazerFeatureDevice::Collection("razer-unit", 0x00B7)}};
    UseReportDevices({.Transport = transport, .Scan = [inventory](std::stop_token) { return inventory; }});
    const auto simulated = GenerateMachineReport(Core::Windows::WindowsNative(), {}, {.Platform = DescribePlatform()});
    UseReportDevices({});
    EXPECT_NE(simulated.find("HID|H1|R1|1532|00B7|"), std::string::npos) << simulated;
    EXPECT_NE(simulated.find("电量 60%"), std::string::npos) << simulated;
    EXPECT_EQ(simulated.find("razer-unit"), std::string::npos);
    // Unset again: this machine, where Wine's own HID mouse is no Razer.
    const auto machine = GenerateMachineReport(Core::Windows::WindowsNative(), {}, {.Platform = DescribePlatform()});
    EXPECT_EQ(machine.find("|1532|00B7|"), std::string::npos);
}

TEST(WindowsDiagnostics, AnEditorThatCannotStartIsAFailureNotACrash) {
    WindowsDiagnosticsDesktop desktop(nullptr, [](const std::wstring&, std::wstring) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        throw DesktopCallError("CreateProcessW", ERROR_FILE_NOT_FOUND);
    });
    EXPECT_THROW(desktop.StartEditor("C:\\nowhere\\diagnostics.txt"), DesktopCallError);
}

TEST(WindowsDiagnostics, ReadsTheProcessAndTheSystem) {
    const auto start = Core::SystemClock::Instance().UtcNow() - Core::Ticks(std::chrono::seconds(2));
    const auto metrics = CollectProcessMetrics(start);
    EXPECT_GT(metrics.WorkingSetBytes, 0);
    // Wine 8 reports no private bytes and no handle count (both 0); Windows does.
    EXPECT_GE(metrics.PrivateMemoryBytes, 0);
    EXPECT_GE(metrics.HandleCount, 0);
    EXPECT_GE(metrics.Uptime, Core::Ticks(std::chrono::seconds(2)));
    const auto platform = DescribePlatform();
    EXPECT_TRUE(std::regex_match(platform.OsVersion, std::regex(R"(\d+\.\d+\.\d+)"))) << platform.OsVersion;
    EXPECT_EQ(platform.Architecture, "X64");
    EXPECT_FALSE(LocalIdentityNames().empty());
}

// The report of the machine the test runs on: the header, the scan and every adapter's line, even
// when (as under Wine) nothing of ours is plugged in.
TEST(WindowsDiagnostics, ReportsThisMachine) {
    const auto report = Core::Diagnostics::DiagnosticReport::GenerateWindows(
        Core::Windows::WindowsNative(), {}, {.Platform = DescribePlatform()});
    EXPECT_EQ(report.rfind("Tovra / Tovra Battery 诊断报告 v1\r\n", 0), 0u);
    EXPECT_NE(report.find("枚举警告数量 "), std::string::npos);
    EXPECT_NE(report.find("匹配 Logitech HID++ "), std::string::npos);
}

}  // namespace
}  // namespace Tovra::Tray::Windows
