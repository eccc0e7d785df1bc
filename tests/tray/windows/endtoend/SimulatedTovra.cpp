#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/support/SimulatedHidppReceiver.h"
#include "tests/support/SimulatedRazer.h"
#include "tests/support/SimulatedTransport.h"
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayParts.h"

// The program as it ships, its device layer replaced by devices simulated in process: a Bolt
// receiver with a mouse and a charging keyboard, and a Razer mouse on its own dongle. The
// end-to-end tests start it and look at it from outside as the shell and the user would.
namespace {

using namespace Tovra;
using Testing::SimulatedHidppDevice;
using Testing::SimulatedHidppReceiver;
using Testing::SimulatedRazerFeatureDevice;
using Testing::SimulatedTransport;

int Run() {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver receiver(*transport, SimulatedHidppReceiver::Bolt("bolt-e2e"));
    // Unified battery: level, level flags, charging state (1: recharging), external power.
    receiver.Pair(1, SimulatedHidppDevice::Hidpp20("MX Master 3S", 3, "11 22 33 44").Unified(0x06, 0x03, "4B 00 00 00"));
    receiver.Pair(2, SimulatedHidppDevice::Hidpp20("MX Keys S", 0, "55 66 77 88").Unified(0x06, 0x03, "28 00 01 00"));
    SimulatedRazerFeatureDevice razer(*transport, "razer-e2e", 0x00B7);
    razer.Level = 0x99;  // 60 %
    razer.ChargingValue = 0x00;

    std::vector<Core::HidInterface> collections{receiver.Collections().Long};
    if (receiver.Collections().Short) collections.push_back(*receiver.Collections().Short);
    collections.push_back(SimulatedRazerFeatureDevice::Collection("razer-e2e", 0x00B7));
    const Core::DeviceInventory inventory{.Hid = collections};

    Tray::Windows::TrayParts::UseDeviceSource({
        .Transport = transport,
        .Scan = [inventory](std::stop_token) { return inventory; },
        .ScanBluetooth = [](std::stop_token) { return Core::BluetoothScanResult{}; },
    });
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
