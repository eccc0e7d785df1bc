#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <commctrl.h>
#include <shellscalingapi.h>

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
#include <vector>

#include "tests/tray/windows/NotifyArea.h"
#include "tests/tray/windows/PngFile.h"
#include "tests/tray/windows/ProgramProcess.h"
#include "tests/tray/windows/RegistryValue.h"
#include "tests/tray/windows/endtoend/SimulatedProgram.h"
#include "tray/model/DeviceStatus.h"
#include "tray/records/TraySettings.h"
#include "tray/text/Presentation.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/TaskbarStripDesktop.h"
#include "tray/windows/TrayIconRenderer.h"

// The real application object over simulated devices (TovraSimulated.exe, built beside this test):
// a Bolt receiver with a mouse and a charging keyboard, and a Razer mouse. Looked at from outside:
// the shell's icons and the pixels it paints for them, the icon callback, and what the program
// saves when it is closed.
namespace Tovra::Tray::Windows {
namespace {

using namespace std::chrono_literals;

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

// An icon as Wine's shell shows it: the window it is painted in and the text of its tooltip. The
// tooltip windows belong to Wine's explorer, so the tool record and its text buffer are placed in
// that process for the query; a tool's window is the icon's own window in the tray.
struct ShownIcon {
    HWND Window = nullptr;
    std::wstring Tooltip;
};

std::vector<ShownIcon> ShellIcons() {
    std::vector<ShownIcon> icons;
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
                ReadProcessMemory(process, remote, &info, sizeof info, nullptr);
                std::vector<wchar_t> text(TextUnits, L'\0');
                ReadProcessMemory(process, remote + sizeof info, text.data(), TextUnits * sizeof(wchar_t), nullptr);
                text.back() = L'\0';
                icons.push_back({info.hwnd, text.data()});
            }
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
        CloseHandle(process);
    }
    return icons;
}

// 32-bit pixels of a DIB section that a GDI drawing fills, rows top to bottom.
class PixelCanvas {
public:
    PixelCanvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        memory_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(memory_, bitmap_);
    }
    ~PixelCanvas() {
        SelectObject(memory_, old_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    HDC Dc() const { return memory_; }
    // The colour of each pixel; GDI leaves the alpha byte of screen copies at 0, so it is dropped.
    std::vector<std::uint32_t> Colours() const {
        GdiFlush();
        const auto* first = static_cast<const std::uint32_t*>(bits_);
        std::vector<std::uint32_t> pixels(first, first + static_cast<std::size_t>(width_ * height_));
        for (auto& pixel : pixels) pixel &= 0x00FFFFFFu;
        return pixels;
    }

private:
    int width_, height_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

// What the screen shows inside a window's client area (the windows are Wine explorer's, which
// PrintWindow does not reach).
std::optional<std::vector<std::uint32_t>> ScreenPixels(HWND window, int& width, int& height) {
    RECT rect{};
    if (!GetClientRect(window, &rect)) return std::nullopt;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return std::nullopt;
    PixelCanvas canvas(width, height);
    HDC screen = GetDC(nullptr);
    const bool copied = BitBlt(canvas.Dc(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    ReleaseDC(nullptr, screen);
    if (!copied) return std::nullopt;
    return canvas.Colours();
}

// What a device's icon must look like: the program's appearance for a fresh reading of it, on the
// taskbar theme the program reads, with the default low-battery threshold of a new data folder.
struct ExpectedIcon {
    const wchar_t* Tooltip;  // how the icon's tooltip starts
    Core::DeviceKind Kind;
    int Percentage;
    bool Charging;

    IconAppearance Appearance() const {
        DeviceStatus status{};
        status.Device.Kind = Kind;
        status.Link = Core::LinkState::Online;
        status.Charging = Charging ? Core::ChargingState::Charging : Core::ChargingState::NotCharging;
        status.Last = SavedBattery{.Percentage = Percentage};
        status.Fresh = true;
        const bool dark = StripDesktop::ReadTaskbarBackdropFallback().PrefersDarkPalette();
        return Presentation::Icon(status, dark, TraySettings{}.LowBatteryThreshold);
    }
};

// Whether the shell's icon window shows exactly the glyph the program's renderer draws for the
// appearance, as the shell paints an icon: alpha-blended over its background, somewhere inside
// the window (where the shell centres it is the shell's business). Empty when it does; else what
// differs.
std::string GlyphMismatch(HWND window, const IconAppearance& appearance) {
    int width = 0, height = 0;
    const auto shown = ScreenPixels(window, width, height);
    if (!shown) return "the icon's window cannot be read from the screen";
    // The program draws at the small-icon size of the icon's monitor.
    UINT dpi = 96, unused = 96;
    if (FAILED(GetDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dpi, &unused))) {
        dpi = 96;
    }
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    if (width < size || height < size) {
        return "window " + std::to_string(width) + "x" + std::to_string(height) + " is smaller than the icon";
    }
    // Every glyph leaves the corners of its square empty, so a corner shows the background.
    const std::uint32_t background = shown->front();
    if (std::all_of(shown->begin(), shown->end(), [&](std::uint32_t pixel) { return pixel == background; })) {
        // Wine's standalone tray can leave an icon it took unpainted on screen until the icon's
        // window is invalidated, as uncovering it would do.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return "the shell has not painted the icon";
    }
    const HICON glyph = TrayIconRenderer::Draw(size, appearance);
    if (!glyph) return "the renderer drew nothing";
    std::size_t fewest = shown->size() + 1;
    for (int y = 0; y + size <= height; ++y) {
        for (int x = 0; x + size <= width; ++x) {
            PixelCanvas expected(width, height);
            HBRUSH fill = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
            const RECT all{0, 0, width, height};
            FillRect(expected.Dc(), &all, fill);
            DeleteObject(fill);
            DrawIconEx(expected.Dc(), x, y, glyph, size, size, 0, nullptr, DI_NORMAL);
            const auto pixels = expected.Colours();
            std::size_t differing = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != (*shown)[i] ? 1 : 0;
            fewest = std::min(fewest, differing);
        }
    }
    DestroyIcon(glyph);
    if (fewest == 0) return {};
    return std::to_string(fewest) + " of " + std::to_string(shown->size()) +
           " pixels differ from the drawn glyph at its best placement (" + ToString(appearance) + ")";
}

// Wine's notification area as it is on screen, into a PNG for people to look at.
bool SaveTrayPicture(const std::wstring& path) {
    // Without a virtual desktop and without a tray of the X desktop, Wine shows its own small
    // tray window; inside a virtual desktop the icons sit in the taskbar.
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    if (!tray) tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!tray) return false;
    // The client area only: the icons, without the frame Wine draws when no window manager does.
    int width = 0, height = 0;
    const auto pixels = ScreenPixels(tray, width, height);
    if (!pixels) return false;
    // Four times the size, pixel for pixel, so that 16-pixel glyphs can be looked at.
    constexpr int Scale = 4;
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width * Scale * height * Scale));
    for (int y = 0; y < height * Scale; ++y) {
        for (int x = 0; x < width * Scale; ++x) {
            scaled[static_cast<std::size_t>(y * width * Scale + x)] =
                (*pixels)[static_cast<std::size_t>((y / Scale) * width + x / Scale)] | 0xFF000000u;
        }
    }
    Testing::SavePng(path, std::move(scaled), static_cast<UINT>(width * Scale), static_cast<UINT>(height * Scale));
    return true;
}

using SimulatedDevicesEndToEnd = SimulatedProgramTest;

TEST_F(SimulatedDevicesEndToEnd, ShowsAnIconPerDeviceTakesClicksAndSavesTheReadings) {
    // Wine's notification area is white, as a light taskbar is: the program then draws dark glyphs.
    const Testing::RegistryValue lightTaskbar(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                       L"SystemUsesLightTheme", 1);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    struct ComScope {
        ~ComScope() {
            TrayIconRenderer::DisposeSharedRenderer();
            CoUninitialize();
        }
    } com;

    ProgramProcess::Process app(SimulatedExe().wstring(), L"");
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntil([&] { return app.HostWindow() != nullptr; }, 60s)) << Log();
    const HWND host = app.HostWindow();
    ASSERT_TRUE(LogHas("设备轮询完成", 60s)) << Log();

    // One icon for each of the three devices once the poll's readings reach the icons.
    std::vector<std::uint32_t> icons;
    EXPECT_TRUE(WaitUntil([&] { return (icons = KnownIcons(host)).size() == 3; }, 30s))
        << "icons: " << icons.size() << "\n" << Log();

    // Each icon's tooltip carries its device's status text (the name and the level), and the shell
    // paints exactly the glyph the program draws for that reading. The shell paints an icon some
    // time after it took it, so each is waited for; a wrong glyph never matches.
    const ExpectedIcon devices[] = {
        {L"MX Master 3S 75%", Core::DeviceKind::Mouse, 75, false},
        {L"MX Keys S 40%", Core::DeviceKind::Keyboard, 40, true},
        {L"Razer DeathAdder V3 Pro 60%", Core::DeviceKind::Mouse, 60, false},
    };
    for (const ExpectedIcon& device : devices) {
        const std::wstring tooltip = device.Tooltip;
        std::string mismatch;
        const bool painted = WaitUntil([&] {
            const auto shown = ShellIcons();
            const auto found = std::find_if(shown.begin(), shown.end(),
                                            [&](const ShownIcon& icon) { return icon.Tooltip.starts_with(tooltip); });
            mismatch = found == shown.end() ? "no icon has this tooltip" : GlyphMismatch(found->Window, device.Appearance());
            return mismatch.empty();
        }, 30s);
        EXPECT_TRUE(painted) << std::string(tooltip.begin(), tooltip.end()) << ": " << mismatch;
    }

    if (const char* folder = std::getenv("TOVRA_SCREENSHOT_DIR")) {
        const auto path = std::filesystem::u8path(folder) / "wine-tray-simulated-devices.png";
        EXPECT_TRUE(SaveTrayPicture(path.wstring())) << path.string();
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
