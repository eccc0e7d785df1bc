#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tray/windows/NotifyArea.h"
#include "tests/tray/windows/PngFile.h"
#include "tests/tray/windows/ProgramProcess.h"
#include "tray/windows/DesktopQueries.h"

// The real application object over simulated devices (TovraSimulated.exe, built beside this test):
// a Bolt receiver with a mouse and a charging keyboard, and a Razer mouse. Looked at from outside:
// the shell's icons, the icon callback, and what the program saves when it is closed.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;

std::filesystem::path SimulatedExe() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / "TovraSimulated.exe";
}

using ProgramProcess::DataFolder;
using ProgramProcess::ReadFile;
using ProgramProcess::WaitUntil;

// The ids of the icons the shell shows for the window: 1 for the combined icon, a device's icon
// somewhere in the rest of the 16-bit range the version-4 callback reports.
std::vector<std::uint32_t> KnownIcons(HWND host) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= 0xFFFF; ++id) {
        if (NotifyArea::ShellKnows(host, id)) ids.push_back(id);
    }
    return ids;
}

// The texts of the shell's tooltips for the icons. The tooltip windows belong to Wine's explorer,
// so the tool record and its text buffer are placed in that process for the query.
std::vector<std::wstring> ShellTooltips() {
    std::vector<std::wstring> texts;
    HWND tip = nullptr;
    while ((tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(tip, &owner);
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
        if (!process) continue;
        constexpr std::size_t TextUnits = 1024;
        auto* remote = static_cast<std::uint8_t*>(
            VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + TextUnits * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
        if (remote) {
            const auto count = SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
            for (WPARAM index = 0; index < static_cast<WPARAM>(count); ++index) {
                TTTOOLINFOW info{};
                info.cbSize = sizeof info;
                info.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof info);
                const std::vector<wchar_t> empty(TextUnits, L'\0');
                WriteProcessMemory(process, remote, &info, sizeof info, nullptr);
                WriteProcessMemory(process, remote + sizeof info, empty.data(), TextUnits * sizeof(wchar_t), nullptr);
                if (!SendMessageW(tip, TTM_ENUMTOOLSW, index, reinterpret_cast<LPARAM>(remote))) continue;
                std::vector<wchar_t> text(TextUnits, L'\0');
                ReadProcessMemory(process, remote + sizeof info, text.data(), TextUnits * sizeof(wchar_t), nullptr);
                text.back() = L'\0';
                texts.emplace_back(text.data());
            }
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
        CloseHandle(process);
    }
    return texts;
}

// Wine's notification area as it is on screen, into a PNG for people to look at.
bool SaveTrayPicture(const std::wstring& path) {
    // Without a virtual desktop and without a tray of the X desktop, Wine shows its own small
    // tray window; inside a virtual desktop the icons sit in the taskbar.
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    if (!tray) tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!tray) return false;
    RedrawWindow(tray, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::this_thread::sleep_for(2s);
    // The client area only: the icons, without the frame Wine draws when no window manager does.
    RECT rect{};
    if (!GetClientRect(tray, &rect)) return false;
    MapWindowPoints(tray, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // From the screen: the window belongs to Wine's explorer, which PrintWindow does not reach.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                      static_cast<const std::uint32_t*>(bits) + width * height);
    // Four times the size, pixel for pixel, so that 16-pixel glyphs can be looked at.
    constexpr int Scale = 4;
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width * Scale * height * Scale));
    for (int y = 0; y < height * Scale; ++y) {
        for (int x = 0; x < width * Scale; ++x) {
            scaled[static_cast<std::size_t>(y * width * Scale + x)] =
                pixels[static_cast<std::size_t>((y / Scale) * width + x / Scale)] | 0xFF000000u;  // GDI leaves alpha 0
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    Testing::SavePng(path, std::move(scaled), static_cast<UINT>(width * Scale), static_cast<UINT>(height * Scale));
    return true;
}

class SimulatedDevicesEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() { ProgramProcess::ReportWindows10UnderWine(); }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(SimulatedExe())) << SimulatedExe().string();
        std::error_code ignored;
        std::filesystem::remove_all(DataFolder(), ignored);
    }
    std::string Log() const { return ReadFile(DataFolder() / "tovra.log"); }
    bool LogHas(const std::string& text, std::chrono::milliseconds limit = 20s) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }
};

TEST_F(SimulatedDevicesEndToEnd, ShowsAnIconPerDeviceTakesClicksAndSavesTheReadings) {
    ProgramProcess::Process app(SimulatedExe().wstring(), L"");
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntil([&] { return app.HostWindow() != nullptr; }, 60s)) << Log();
    const HWND host = app.HostWindow();
    ASSERT_TRUE(LogHas("设备轮询完成", 60s)) << Log();

    // One icon for each of the three devices once the poll's readings reach the icons.
    std::vector<std::uint32_t> icons;
    EXPECT_TRUE(WaitUntil([&] { return (icons = KnownIcons(host)).size() == 3; }, 30s))
        << "icons: " << icons.size() << "\n" << Log();

    // Each icon's tooltip carries its device's status text: the name and the level.
    const auto tooltips = ShellTooltips();
    for (const std::wstring expected : {L"MX Master 3S 75%", L"MX Keys S 40%", L"Razer DeathAdder V3 Pro 60%"}) {
        const auto found = std::find_if(tooltips.begin(), tooltips.end(),
                                        [&](const std::wstring& text) { return text.starts_with(expected); });
        EXPECT_NE(found, tooltips.end()) << std::string(expected.begin(), expected.end());
    }

    if (const char* folder = std::getenv("TOVRA_SCREENSHOT_DIR")) {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        std::this_thread::sleep_for(1s);  // the shell paints the icons after it took them
        const auto path = std::filesystem::u8path(folder) / "wine-tray-simulated-devices.png";
        EXPECT_TRUE(SaveTrayPicture(path.wstring())) << path.string();
        CoUninitialize();
    }

    // A click on a device's icon reaches the tray handler (version 4: the event in the low word,
    // the icon id in the high word, the point in wParam).
    ASSERT_FALSE(icons.empty());
    constexpr UINT TrayCallback = WM_APP + 1;
    const WPARAM point = MAKEWPARAM(200, 300);
    ASSERT_TRUE(PostMessageW(host, TrayCallback, point, MAKELPARAM(NIN_SELECT, icons.back())));
    EXPECT_TRUE(LogHas("托盘单击 game=False block=False")) << Log();

    ASSERT_TRUE(PostMessageW(host, WM_CLOSE, 0, 0));
    EXPECT_EQ(app.WaitExit(30s), std::optional<DWORD>(0));
    EXPECT_FALSE(NotifyArea::ShellKnows(host, icons.front()));

    const std::string state = ReadFile(DataFolder() / "state.json");
    for (const char* expected : {"MX Master 3S", "MX Keys S", "\"percentage\": 75", "\"percentage\": 40",
                                 "\"wasChargingOrFull\": true"}) {
        EXPECT_NE(state.find(expected), std::string::npos) << expected << "\n" << state;
    }
    EXPECT_EQ(Log().find("处理托盘消息失败"), std::string::npos) << Log();
}

}  // namespace
}  // namespace Tovra::Tray::Windows
