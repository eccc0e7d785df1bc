#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Native.h"

// Finds the HID collections and USB COM ports on the machine (and, on request, the Windows
// Bluetooth nodes with their battery levels) without sending anything to a device: collections
// are opened without access rights and only their attributes, descriptor and sometimes product
// string are read. Every enumeration problem becomes a warning text; an inventory with warnings
// is incomplete.
namespace Tovra::Core {

// Which collections are worth describing closely; ids are absent when the path does not carry them.
using ReceiverFilter = std::function<bool(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId)>;

struct BluetoothScanResult {
    std::vector<BluetoothDevice> Devices{};
    std::vector<std::string> Warnings{};

    bool operator==(const BluetoothScanResult&) const = default;
};

class WindowsDeviceDiscovery {
public:
    // GUID_DEVINTERFACE_COMPORT and the Ports device-setup class.
    static constexpr NativeGuid ComPortInterfaceClass{0x86E0D1E0, 0x8089, 0x11D0,
                                                      {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
    static constexpr NativeGuid PortsSetupClass{0x4D36E978, 0xE325, 0x11CE,
                                                {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    static constexpr std::chrono::milliseconds DefaultScanDeadline{10'000};
    static constexpr std::chrono::milliseconds DefaultBluetoothDeadline{5'000};

    explicit WindowsDeviceDiscovery(std::shared_ptr<Native> native,
                                    std::chrono::milliseconds scanDeadline = DefaultScanDeadline,
                                    std::chrono::milliseconds bluetoothDeadline = DefaultBluetoothDeadline)
        : native_(std::move(native)), scanDeadline_(scanDeadline), bluetoothDeadline_(bluetoothDeadline) {}

    // One scan at a time across the process, under the scan deadline. The poller passes its
    // registry's known-receiver test, inspectAll, no Bluetooth and no report-id lists; the
    // diagnostic report no filter and everything. Failures: DeadlineExceededError (a scan blocked
    // in Windows goes on in the background, holding the scan lock), OperationCanceledError.
    DeviceInventory Scan(std::stop_token stop, ReceiverFilter filter, bool inspectAll, bool includeBluetooth,
                         bool listReportIds) const;

    // The Windows Bluetooth nodes under their own deadline, one at a time under the Bluetooth scan
    // lock (not the scan lock, so it may run beside a HID scan).
    BluetoothScanResult ScanBluetooth(std::stop_token stop) const;

    // The blocking scans themselves, on the calling thread, without lock or deadline.
    static DeviceInventory ScanDevices(Native& native, const ReceiverFilter& filter, bool inspectAll,
                                       bool listReportIds, std::stop_token stop);
    static BluetoothScanResult ScanBluetoothNodes(Native& native, std::stop_token stop);

private:
    std::shared_ptr<Native> native_;
    std::chrono::milliseconds scanDeadline_;
    std::chrono::milliseconds bluetoothDeadline_;
};

}  // namespace Tovra::Core
