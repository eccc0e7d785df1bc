#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/Utf16Text.h"
#include "tests/support/SimulatedHidppReceiver.h"
#include "tests/support/SimulatedRazer.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/SuspendedLaunch.h"
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/WindowsDiagnostics.h"

// The program as it ships, its device layer replaced by devices simulated in process: a Bolt
// receiver with a mouse and a charging keyboard, and a Razer mouse on its own dongle; the diagnostic
// report reads the same devices. The end-to-end tests start it and look at it from outside as the
// shell and the user would.
namespace {

using namespace Tovra;
using Testing::SimulatedHidppDevice;
using Testing::SimulatedHidppReceiver;
using Testing::SimulatedRazerFeatureDevice;
using Testing::SimulatedTransport;

// A hidden window of this process ("Tovra.Test.MenuCommands") whose WM_APP message carries out the
// menu command in wParam, as choosing it in the menu does: under Wine the menu cannot be drawn.
LRESULT CALLBACK MenuCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    Tray::Windows::TrayApp::RunMenuCommand(static_cast<Tray::TrayMenuCommand>(wParam));
    return 0;
}

void CreateMenuCommandWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MenuCommands;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Tovra.Test.MenuCommands";
    if (RegisterClassExW(&windowClass))
        CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
}

// Windows must accept the editor and its command line, but it never shows: it starts suspended
// and is ended, and the log says what was started.
void StartEditorSuspended(const std::wstring& application, std::wstring commandLine) {
    Testing::StartSuspendedAndEnd(application, commandLine);
    Tray::Windows::TrayApp::Log("已挂起启动并结束 " + Core::Utf16ToUtf8(std::u16string_view(
                                    reinterpret_cast<const char16_t*>(commandLine.data()), commandLine.size())));
}

// The simulated machine behind one transport. The poller and the diagnostic report get one each:
// on Windows each opens its own handles and is given every input report on them, while a
// simulated device hands a reply to whichever session reads first (the poller's listener).
struct Machine {
    std::shared_ptr<SimulatedTransport> Transport = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver Receiver{*Transport, SimulatedHidppReceiver::Bolt("bolt-e2e")};
    SimulatedRazerFeatureDevice Razer{*Transport, "razer-e2e", 0x00B7};
    Core::DeviceInventory Inventory{};

    Machine() {
        // Unified battery: level, level flags, charging state (1: recharging), external power.
        Receiver.Pair(1, SimulatedHidppDevice::Hidpp20("MX Master 3S", 3, "11 22 33 44").Unified(0x06, 0x03, "4B 00 00 00"));
        Receiver.Pair(2, SimulatedHidppDevice::Hidpp20("MX Keys S", 0, "55 66 77 88").Unified(0x06, 0x03, "28 00 01 00"));
        Razer.Level = 0x99;  // 60 %
        Razer.ChargingValue = 0x00;
        std::vector<Core::HidInterface> collections{Receiver.Collections().Long};
        if (Receiver.Collections().Short) collections.push_back(*Receiver.Collections().Short);
        collections.push_back(SimulatedRazerFeatureDevice::Collection("razer-e2e", 0x00B7));
        Inventory = Core::DeviceInventory{.Hid = collections};
    }
};

int Run() {
    const Machine polled, reported;
    Tray::Windows::TrayParts::UseDeviceSource({
        .Transport = polled.Transport,
        .Scan = [inventory = polled.Inventory](std::stop_token) { return inventory; },
        .ScanBluetooth = [](std::stop_token) { return Core::BluetoothScanResult{}; },
    });
    Tray::Windows::UseReportDevices(
        {.Transport = reported.Transport, .Scan = [inventory = reported.Inventory](std::stop_token) { return inventory; }});
    Tray::Windows::WindowsDiagnosticsDesktop::UseLauncher(&StartEditorSuspended);
    CreateMenuCommandWindow();
    return Tray::Windows::TrayApp::Run(false);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int code = Run();
    std::fflush(nullptr);
    // As the real entry: background work abandoned at the shut-down deadline must not see the
    // simulated devices destroyed under it.
    ExitProcess(static_cast<UINT>(code));
}
