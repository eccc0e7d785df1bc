// How long detection by the default adapter set takes over one full inventory: 200 HID
// collections and 10 serial ports, as a busy gaming desk shows them (receivers of every maker with
// their companion collections, keyboards, an ambiguous receiver that is refused each time, a Sony
// receiver's port among plain COM ports). Detection runs at every full poll; the goal is well
// under 2 ms per call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/SafetyGateStore.h"
#include "tests/support/SimulatedAsus.h"
#include "tests/support/SimulatedCorsair.h"
#include "tests/support/SimulatedHyperXHeadset.h"
#include "tests/support/SimulatedInzone.h"
#include "tests/support/SimulatedLogitechHeadset.h"
#include "tests/support/SimulatedRazer.h"
#include "tests/support/SimulatedSteelSeries.h"

namespace {

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;
namespace Testing = Tovra::Testing;

HidInterface Collection(int n, std::uint16_t vid, std::uint16_t pid, std::uint16_t page, std::uint16_t usage,
                        std::uint16_t input, std::uint16_t output, std::uint16_t feature, std::uint8_t iface,
                        const std::string& receiver) {
    return HidInterface{.ReceiverId = receiver, .Path = "\\\\?\\hid#" + std::to_string(n), .VendorId = vid,
                        .ProductId = pid, .UsagePage = page, .Usage = usage, .InputLength = input,
                        .OutputLength = output, .FeatureLength = feature, .InterfaceNumber = iface};
}

DeviceInventory Inventory() {
    std::vector<HidInterface> hid;
    int n = 0;
    for (int r = 0; hid.size() < 200; ++r) {
        const auto receiver = "usb#" + std::to_string(r);
        switch (r % 16) {
            case 0:  // ATK Compx receiver with a sibling vendor collection and its mouse collections
                hid.push_back(Collection(n++, 0x373B, 0x101A, 0xFF02, 0x0002, 17, 17, 0, 1, receiver));
                hid.push_back(Collection(n++, 0x373B, 0x101A, 0xFF01, 0x0001, 33, 0, 0, 2, receiver));
                hid.push_back(Collection(n++, 0x373B, 0x101A, 0x0001, 0x0002, 8, 0, 0, 0, receiver));
                break;
            case 1:  // G-Wolves XVI receiver
                hid.push_back(Collection(n++, 0x33E4, 0x3817, 0xFFFF, 0x0000, 0, 0, 65, 2, receiver));
                hid.push_back(Collection(n++, 0x33E4, 0x3817, 0x0001, 0x0002, 8, 0, 0, 0, receiver));
                break;
            case 2:  // Logitech receiver: long, short and mouse collections
                hid.push_back(Collection(n++, 0x046D, 0xC539, 0xFF00, 0x0002, 20, 20, 0, 2, receiver));
                hid.push_back(Collection(n++, 0x046D, 0xC539, 0xFF00, 0x0001, 7, 7, 0, 2, receiver));
                hid.push_back(Collection(n++, 0x046D, 0xC539, 0x0001, 0x0002, 8, 0, 0, 1, receiver));
                break;
            case 3:  // a mouse that reports its own status
                hid.push_back(Collection(n++, 0x1D57, 0xFA60, 0x000A, 0x0000, 5, 0, 0, 2, receiver));
                break;
            case 4:  // Rapoo VT9 Pro
                hid.push_back(Collection(n++, 0x24AE, 0x1205, 0xFF0B, 0x0104, 0, 0, 10, 1, receiver));
                break;
            case 5:  // an unlisted ATK receiver fitting two families: refused at every detection
                hid.push_back(Collection(n++, 0x373B, 0x7777, 0xFF02, 0x0002, 17, 17, 0, 1, receiver));
                hid.push_back(Collection(n++, 0x373B, 0x7777, 0xFF05, 0x0001, 64, 64, 0, 1, receiver));
                break;
            case 6:  // Razer mouse receiver: the feature collection and the mouse's own
                hid.push_back(Testing::SimulatedRazerFeatureDevice::Collection(receiver, 0x007D));
                hid.push_back(Collection(n++, 0x1532, 0x007D, 0x0001, 0x0002, 8, 0, 0, 1, receiver));
                break;
            case 7:  // Razer BlackShark V3 Pro
                hid.push_back(Testing::SimulatedBlackShark::Collection(receiver, 0x0577));
                break;
            case 8:  // ASUS keyboard receiver and its keyboard collection
                hid.push_back(Testing::SimulatedAsusKeyboard::Collection(receiver, 0x1A85));
                hid.push_back(Collection(n++, 0x0B05, 0x1A85, 0x0001, 0x0006, 9, 2, 0, 0, receiver));
                break;
            case 9:  // ASUS OMNI receiver: control, mouse and keyboard collections
                for (const std::uint16_t page : {0xFF02, 0xFF01, 0xFF00})
                    hid.push_back(Testing::SimulatedAsusOmni::Collection(receiver, page));
                break;
            case 10:  // SteelSeries headset receiver
                hid.push_back(Testing::SimulatedSteelSeries::Collection(receiver, 0x2202));
                break;
            case 11:  // HyperX dongle
                hid.push_back(Testing::SimulatedHyperXHeadset::Collection(receiver, HyperXProtocolKind::CloudAlpha));
                break;
            case 12:  // Corsair mouse receiver
                hid.push_back(Testing::SimulatedCorsair::Collection(receiver, 0x1BDC));
                break;
            case 13:  // Logitech headset receiver
                hid.push_back(Testing::SimulatedLogitechHeadset::Collection(receiver, 0x0AF7));
                break;
            default:  // keyboards and other peripherals nobody claims
                for (int k = 0; k < 4; ++k)
                    hid.push_back(Collection(n++, 0x1234, static_cast<std::uint16_t>(0x0100 + r), 0x0001, 0x0006,
                                             9, 2, 0, static_cast<std::uint8_t>(k), receiver));
                break;
        }
    }
    hid.resize(200);
    std::vector<UsbSerialPort> serial;
    serial.push_back(Testing::SimulatedInzone::Port("serial#sony"));
    for (int s = 1; s < 10; ++s)
        serial.push_back(UsbSerialPort{.ReceiverId = "serial#" + std::to_string(s),
                                       .Path = "\\\\.\\COM" + std::to_string(s + 3),
                                       .PortName = "COM" + std::to_string(s + 3)});
    return DeviceInventory{.Hid = std::move(hid), .Serial = std::move(serial)};
}

void DetectAllAdapters(benchmark::State& state) {
    const auto registry = AdapterRegistry::CreateDefault(115200, std::make_shared<SafetyGateStore>());
    const auto inventory = Inventory();
    std::size_t targets = 0;
    for (auto _ : state) {
        auto detected = registry.Detect(inventory);
        targets = detected.size();
        benchmark::DoNotOptimize(detected);
    }
    state.counters["targets"] = static_cast<double>(targets);
    state.counters["adapters"] = static_cast<double>(registry.Adapters().size());
}

BENCHMARK(DetectAllAdapters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
