/*
 * Drives WindowsDeviceDiscovery against a FakeNative machine that the tests build from device
 * nodes, interfaces, HID collections, properties and injected Win32 failures. The tests check how
 * HID collections, COM ports and Bluetooth nodes become inventory entries: receiver ids, metadata
 * errors, filters and name cleaning. They also check that enumeration failures become warnings
 * while the scan carries on, and that deadlines release the caller. Scans that Windows never
 * finishes must neither pile up pool threads nor touch destroyed statics when they end during
 * process exit. Each fixture test owns a fresh fake, while the pool and the scan locks may persist
 * between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "core/BluetoothBattery.h"
#include "core/Errors.h"
#include "core/Utf16Text.h"
#include "core/devices/DeviceNodes.h"
#include "core/devices/WindowsDeviceDiscovery.h"
#include "core/threading/ThreadPool.h"
#include "tests/support/FakeNative.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

using Testing::ByteVector;
using Testing::FakeHid;
using Testing::FakeNative;
using Testing::FakeNode;
using Testing::FakeProperty;

// Short names for the two class guids that the fake must answer: the COM-port interface class and
// the Ports setup class.
constexpr const NativeGuid& kComPortInterface = WindowsDeviceDiscovery::ComPortInterfaceClass;
constexpr const NativeGuid& kPortsClass = WindowsDeviceDiscovery::PortsSetupClass;

// Lays the guid out in its in-memory form: four bytes of Data1, two each of Data2 and Data3, then
// the eight bytes of Data4, sixteen in all and in host byte order.
FakeProperty GuidProperty(const DevicePropertyKey& key, const NativeGuid& guid) {
    ByteVector bytes(16);
    std::memcpy(bytes.data(), &guid.Data1, 4);
    std::memcpy(bytes.data() + 4, &guid.Data2, 2);
    std::memcpy(bytes.data() + 6, &guid.Data3, 2);
    std::memcpy(bytes.data() + 8, guid.Data4.data(), 8);
    return {key, 13, bytes};
}

// Stores the text as UTF-16 with one terminating NUL unit, so "ab" becomes three units and six
// bytes.
FakeProperty StringProperty(const DevicePropertyKey& key, std::string_view text, std::uint32_t type = 0x12) {
    const auto units = Utf8ToUtf16(text) + u'\0';
    ByteVector bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return {key, type, bytes};
}

// A small machine: what a scan should find on it is spelled out test by test.
class DiscoveryTest : public testing::Test {
protected:
    // One HID collection node under `parent`, with its interface path and an openable collection.
    std::uint32_t AddCollection(std::uint32_t parent, std::string instanceId, std::string path, FakeHid hid,
                                std::optional<NativeGuid> container = DeviceNodes::NullContainer) {
        // The default NullContainer is written as a real property, while nullopt leaves the
        // property out altogether.
        FakeNode node{.InstanceId = std::move(instanceId), .Parent = parent};
        if (container) node.Properties.push_back(GuidProperty(DeviceNodes::ContainerIdKey, *container));
        const auto devInst = native_->AddNode(node);
        // The same path names both the interface under the HID guid and the fake collection, which
        // is how a scan gets from enumeration to opening the collection.
        native_->AddInterface(devInst, native_->GetHidGuid(), path);
        native_->AddHid(path, hid);
        return devInst;
    }

    // Builds a USB device node, an interface node for interface 2 and two collections under it.
    // The returned device node is the one whose instance id the collections should report as their
    // receiver.
    std::uint32_t AddLogitechReceiver() {
        const auto device = native_->AddNode({.InstanceId = "USB\\VID_046D&PID_C539\\5&1A2B"});
        const auto iface = native_->AddNode({.InstanceId = "USB\\VID_046D&PID_C539&MI_02\\6&3C4D", .Parent = device});
        const FakeHid shortReports{.VendorId = 0x046D, .ProductId = 0xC539, .Version = 0x3901, .UsagePage = 0xFF00,
                                   .Usage = 0x0001, .InputLength = 7, .OutputLength = 7,
                                   .Product = u"USB Receiver"};
        // The two collections share ids and version and differ only in usage and report lengths, 7
        // against 20.
        auto longReports = shortReports;
        longReports.Usage = 0x0002;
        longReports.InputLength = 20;
        longReports.OutputLength = 20;
        AddCollection(iface, "HID\\VID_046D&PID_C539&MI_02&COL01\\7&1", "\\\\?\\hid#vid_046d&pid_c539&mi_02&col01#7&1#{hid}",
                      shortReports);
        AddCollection(iface, "HID\\VID_046D&PID_C539&MI_02&COL02\\7&1", "\\\\?\\hid#vid_046d&pid_c539&mi_02&col02#7&1#{hid}",
                      longReports);
        return device;
    }

    // Each call adds its own Ports-class node; the instance id is the same every time, so only the
    // port name, hardware ids, parent and optional interface path tell the nodes apart.
    void AddComPort(std::optional<std::string> portName, std::vector<std::string> hardwareIds,
                    std::optional<std::string> interfacePath, std::optional<std::uint32_t> parent = std::nullopt) {
        const auto devInst = native_->AddNode({.InstanceId = "FTDIBUS\\VID_0403+PID_6001+A1\\0000",
                                               .Parent = parent,
                                               .SetupClass = kPortsClass,
                                               .HardwareIds = std::move(hardwareIds),
                                               .PortName = std::move(portName)});
        if (interfacePath) native_->AddInterface(devInst, kComPortInterface, *interfacePath);
    }

    // The empty filter wants every collection, and inspectAll also lists collections the filter
    // does not want.
    DeviceInventory Scan(ReceiverFilter filter = {}, bool inspectAll = true, bool listReportIds = false) {
        return WindowsDeviceDiscovery::ScanDevices(*native_, filter, inspectAll, listReportIds, {});
    }

    std::shared_ptr<FakeNative> native_ = std::make_shared<FakeNative>();
};

// Without a real container, both collections climb to the top USB node and take its instance id as
// their shared receiver id; the interface number comes from the MI_02 part of the id.
TEST_F(DiscoveryTest, CollectionsOfOneReceiverShareItsId) {
    AddLogitechReceiver();
    const auto inventory = Scan();
    ASSERT_EQ(inventory.Hid.size(), 2u);
    EXPECT_TRUE(inventory.Warnings.empty());
    for (const auto& collection : inventory.Hid) {
        EXPECT_EQ(collection.ReceiverId, "USB\\VID_046D&PID_C539\\5&1A2B");
        EXPECT_EQ(collection.Bus, HidBus::Usb);
        EXPECT_FALSE(collection.BluetoothHid);
        EXPECT_EQ(collection.InterfaceNumber, 2);
        EXPECT_EQ(collection.FirmwareVersion, 0x3901);
        EXPECT_EQ(collection.Product, "USB Receiver");
        EXPECT_EQ(collection.MetadataIssue, ReadIssue::None);
    }
    EXPECT_EQ(inventory.Hid[1].Usage, 0x0002);
    EXPECT_EQ(inventory.Hid[1].InputLength, 20);
    // Discovery never asks for more than the right to look.
    for (const auto& open : native_->Opens()) EXPECT_EQ(open.Access, 0u);
    EXPECT_EQ(native_->OpenHandles(), 0);
}

// A container that is not the null one becomes the receiver id, printed in lower case with Data4
// split into two bytes and six.
TEST_F(DiscoveryTest, RealContainerIdWinsOverTheParentChain) {
    const NativeGuid container{0x1B2C3D4E, 0xAAAA, 0xBBBB, {0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33}};
    const auto parent = native_->AddNode({.InstanceId = "USB\\VID_1532&PID_00B7\\1"});
    AddCollection(parent, "HID\\VID_1532&PID_00B7&MI_00\\1", "\\\\?\\hid#vid_1532&pid_00b7&mi_00#1",
                  {.VendorId = 0x1532, .ProductId = 0x00B7, .UsagePage = 1, .Usage = 2, .InputLength = 8}, container);
    const auto inventory = Scan();
    ASSERT_EQ(inventory.Hid.size(), 1u);
    EXPECT_EQ(inventory.Hid[0].ReceiverId, "1b2c3d4e-aaaa-bbbb-ccdd-eeff00112233");
}

// A Bluetooth collection keeps its own instance id as receiver id, and its address comes from the
// twelve hex digits in the parent node's instance id.
TEST_F(DiscoveryTest, BluetoothCollectionKeepsItsOwnIdAndAddress) {
    const auto radio = native_->AddNode({.InstanceId = "BTHENUM\\{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046D_PID&B023\\7&1&D0BCC1234567_C00000000"});
    AddCollection(radio, "HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D_PID&B023&COL03\\8&1",
                  "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_pid&b023&col03#8&1#{hid}",
                  {.VendorId = 0x046D, .ProductId = 0xB023, .UsagePage = 0xFF43, .Usage = 0x0202, .InputLength = 20,
                   .OutputLength = 20});
    const auto inventory = Scan();
    ASSERT_EQ(inventory.Hid.size(), 1u);
    const auto& collection = inventory.Hid[0];
    EXPECT_EQ(collection.Bus, HidBus::Bluetooth);
    EXPECT_TRUE(collection.BluetoothHid);
    EXPECT_EQ(collection.ReceiverId, "HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D_PID&B023&COL03\\8&1");
    EXPECT_EQ(collection.BluetoothAddress, 0xD0BCC1234567ull);
}

// With inspectAll the unwanted collections are still listed, but their product string is never
// read; without inspectAll they are dropped.
TEST_F(DiscoveryTest, UnwantedCollectionsAreDescribedButNotAskedForNames) {
    AddLogitechReceiver();
    const auto onlyRazer = [](std::optional<std::uint16_t> vid, std::optional<std::uint16_t>) { return vid == 0x1532; };
    auto inventory = Scan(onlyRazer, true);
    ASSERT_EQ(inventory.Hid.size(), 2u);
    EXPECT_EQ(inventory.Hid[0].Product, std::nullopt);
    inventory = Scan(onlyRazer, false);
    EXPECT_EQ(inventory.Hid.size(), 0u);
}

// The collection fails to open, so the ids are taken from the path and the interface number from
// MI_03, while every descriptor field stays empty.
TEST_F(DiscoveryTest, CollectionThatCannotBeOpenedIsAMetadataProblemWhenWanted) {
    const auto parent = native_->AddNode({.InstanceId = "USB\\VID_1038&PID_12AD\\1"});
    AddCollection(parent, "HID\\VID_1038&PID_12AD&MI_03\\1", "\\\\?\\hid#vid_1038&pid_12ad&mi_03#1",
                  {.VendorId = 0x1038, .ProductId = 0x12AD, .OpenErrorAnyAccess = 5});
    auto inventory = Scan();
    ASSERT_EQ(inventory.Hid.size(), 1u);
    const auto& entry = inventory.Hid[0];
    EXPECT_EQ(entry.MetadataIssue, ReadIssue::AccessDenied);
    EXPECT_EQ(entry.MetadataError, "打开 HID 接口失败，访问权限不足（Win32 5）");
    EXPECT_EQ(entry.VendorId, 0x1038);  // from the path
    EXPECT_EQ(entry.ProductId, 0x12AD);
    EXPECT_EQ(entry.UsagePage, std::nullopt);
    EXPECT_EQ(entry.InputLength, std::nullopt);
    EXPECT_EQ(entry.InterfaceNumber, 3);
    EXPECT_EQ(entry.ReceiverId, "USB\\VID_1038&PID_12AD\\1");
    // Unlike the readable unwanted collections above, an unwanted one that cannot be opened is not
    // listed even with inspectAll.
    inventory = Scan([](auto, auto) { return false; }, true);
    EXPECT_EQ(inventory.Hid.size(), 0u);
}

// All three collections share one descriptor, yet without inspectAll only the one on interface 3
// of the expected product is kept; report ids are printed as two hex digits each.
TEST_F(DiscoveryTest, SelfReportingMiceOnlyOnTheirKnownInterface) {
    const auto parent = native_->AddNode({.InstanceId = "USB\\VID_093A&PID_522C\\1"});
    const FakeHid status{.VendorId = 0x093A, .ProductId = 0x522C, .UsagePage = 0xFF05, .Usage = 0x0001,
                         .InputLength = 8, .InputIds = {9}};
    AddCollection(parent, "HID\\VID_093A&PID_522C&MI_03\\1", "\\\\?\\hid#vid_093a&pid_522c&mi_03#1", status);
    AddCollection(parent, "HID\\VID_093A&PID_522C&MI_02\\1", "\\\\?\\hid#vid_093a&pid_522c&mi_02#1", status);
    AddCollection(parent, "HID\\VID_093A&PID_0001\\1", "\\\\?\\hid#vid_093a&pid_0001#1", status);
    const auto inventory = Scan({}, false);
    ASSERT_EQ(inventory.Hid.size(), 1u);
    EXPECT_EQ(inventory.Hid[0].InterfaceNumber, 3);
    EXPECT_EQ(inventory.Hid[0].InputReportIds, "09");
    // The interface-3 collection whose descriptor lacks the status report is dropped as well.
    native_->Hid("\\\\?\\hid#vid_093a&pid_522c&mi_03#1").InputIds = {1};
    EXPECT_EQ(Scan({}, false).Hid.size(), 0u);
}

// Direction-format and control characters are removed and the spaces around the text trimmed; a
// product string left empty becomes no name at all.
TEST_F(DiscoveryTest, ProductStringsAreCleanedBeforeTheyBecomeNames) {
    const auto parent = native_->AddNode({.InstanceId = "USB\\VID_3554&PID_F58A\\1"});
    AddCollection(parent, "HID\\VID_3554&PID_F58A&MI_01\\1", "\\\\?\\hid#vid_3554&pid_f58a&mi_01#1",
                  {.VendorId = 0x3554, .ProductId = 0xF58A, .UsagePage = 0xFF02, .Usage = 2, .InputLength = 17,
                   .OutputLength = 17, .Product = u"\u202E\u0007 VXE R1 \u200F"});
    AddCollection(parent, "HID\\VID_3554&PID_F58A&MI_02\\1", "\\\\?\\hid#vid_3554&pid_f58a&mi_02#1",
                  {.VendorId = 0x3554, .ProductId = 0xF58A, .UsagePage = 0xFF02, .Usage = 3, .InputLength = 17,
                   .Product = u"\u202E\u0001"});
    const auto inventory = Scan();
    ASSERT_EQ(inventory.Hid.size(), 2u);
    EXPECT_EQ(inventory.Hid[0].Product, "VXE R1");
    EXPECT_EQ(inventory.Hid[1].Product, std::nullopt);
}

TEST_F(DiscoveryTest, ComPortsWithTheirNameRules) {
    const auto usb = native_->AddNode({.InstanceId = "USB\\VID_0403&PID_6001\\A1"});
    AddComPort("com12", {"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, std::nullopt, usb);
    // COM1x is not a valid COM name; because its node has an interface path it is still listed,
    // with that path, no port name and a metadata error.
    AddComPort("COM1x", {"USB\\VID_054C&PID_0E53&REV_0100", "USB\\VID_054C&PID_0E53"}, "\\\\?\\usb#vid_054c&pid_0e53#1#{86e0d1e0}");
    AddComPort("LPT1", {"USB\\VID_054C&PID_0E54"}, std::nullopt);
    const auto bluetooth = native_->AddNode({.InstanceId = "BTHENUM\\{00001101}_LOCALMFG&0000\\7&1"});
    AddComPort("COM5", {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0000"}, std::nullopt, bluetooth);
    const auto inventory = Scan();
    // Of the five ports added, only three are listed.
    ASSERT_EQ(inventory.Serial.size(), 3u);
    // Interface ports come first, then the Ports class nodes not yet taken.
    EXPECT_EQ(inventory.Serial[0].Path, "\\\\?\\usb#vid_054c&pid_0e53#1#{86e0d1e0}");
    EXPECT_EQ(inventory.Serial[0].PortName, std::nullopt);
    EXPECT_EQ(inventory.Serial[0].MetadataError, "设备未公布有效的 COM 号");
    EXPECT_EQ(*inventory.Serial[0].HardwareIds,
              (std::vector<std::string>{"USB\\VID_054C&PID_0E53&REV_0100", "USB\\VID_054C&PID_0E53"}));
    EXPECT_EQ(inventory.Serial[1].PortName, "COM12");
    EXPECT_EQ(inventory.Serial[1].Path, "\\\\.\\COM12");
    EXPECT_EQ(inventory.Serial[1].ReceiverId, "USB\\VID_0403&PID_6001\\A1");
    EXPECT_EQ(inventory.Serial[1].MetadataError, std::nullopt);
    // The last entry has no path to open.
    EXPECT_EQ(inventory.Serial[2].Path, "");
    EXPECT_EQ(native_->OpenHandles(), 0);  // registry keys closed
}

// Each injected fault yields one warning while both receiver collections are still found. The
// warnings appear in this order: the oversized path detail, the failed interface enumeration with
// its system text, then the refused Ports class.
TEST_F(DiscoveryTest, EnumerationProblemsBecomeWarningsAndTheScanGoesOn) {
    AddLogitechReceiver();
    const auto odd = native_->AddNode({.InstanceId = "HID\\ODD\\1"});
    native_->AddInterface(odd, native_->GetHidGuid(), "\\\\?\\hid#odd");
    // A path detail of 70000 bytes is rejected, so that interface gives a warning instead of an
    // entry.
    native_->DetailSize("\\\\?\\hid#odd", 70000);
    native_->FailClassDevs(kPortsClass, 5);
    native_->FailEnumInterfacesAt(kComPortInterface, 0, 1784);
    native_->SystemText(1784, "The supplied user buffer is not valid for the requested operation.");
    const auto inventory = Scan();
    EXPECT_EQ(inventory.Hid.size(), 2u);
    EXPECT_EQ(*inventory.Warnings,
              (std::vector<std::string>{
                  "读取设备路径长度异常（70000 字节）",
                  "枚举接口类 86e0d1e0-8089-11d0-9ce4-08003e301f73失败，The supplied user buffer is not valid for the "
                  "requested operation.（Win32 1784）",
                  "枚举 Ports 类失败，访问权限不足（Win32 5）"}));
}

TEST_F(DiscoveryTest, ScanThatOutrunsItsDeadlineReleasesTheCaller) {
    AddLogitechReceiver();
    native_->BlockEnumeration();
    WindowsDeviceDiscovery discovery(native_, std::chrono::milliseconds(100));
    // The scan is still blocked inside the fake enumeration when the 100 ms deadline throws and
    // releases the caller.
    EXPECT_THROW(discovery.Scan({}, {}, true, false, false), DeadlineExceededError);
    // The stuck scan still holds the scan lock: the next one waits for it within its own deadline.
    EXPECT_THROW(discovery.Scan({}, {}, true, false, false), DeadlineExceededError);
    native_->Unblock();
    // A scan with a longer deadline succeeds once the enumeration is unblocked.
    WindowsDeviceDiscovery patient(native_, std::chrono::milliseconds(5000));
    EXPECT_EQ(patient.Scan({}, {}, true, false, false).Hid.size(), 2u);
    std::stop_source stop;
    stop.request_stop();
    // A stop already requested ends the scan with cancellation rather than a deadline error.
    EXPECT_THROW(patient.Scan(stop.get_token(), {}, true, false, false), OperationCanceledError);
}

// Bluetooth scans stuck inside Windows pile up no threads: the first holds one, the ones after it
// wait for the Bluetooth scan lock within their own deadline and give their thread back. The
// bound: one busy pool thread however many scans were started (before, one per scan).
TEST_F(DiscoveryTest, StuckBluetoothScansHoldOneThread) {
    // Counts the shared pool's threads that are not idle.
    const auto busy = [] { return ThreadPool::Shared().ThreadCount() - ThreadPool::Shared().IdleCount(); };
    // Polls for up to 30 seconds until the busy count drops to the limit, then returns the count
    // so that a timeout shows up in the check.
    const auto settle = [&](std::size_t limit) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (busy() > limit && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return busy();
    };
    const auto before = busy();
    native_->BlockEnumeration();
    // The third argument is the Bluetooth scan deadline, here 50 ms.
    WindowsDeviceDiscovery discovery(native_, WindowsDeviceDiscovery::DefaultScanDeadline, std::chrono::milliseconds(50));
    for (int i = 0; i < 20; ++i) EXPECT_THROW(discovery.ScanBluetooth({}), DeadlineExceededError);
    // After twenty timed-out scans, no more than one extra pool thread may still be busy.
    EXPECT_LE(settle(before + 1), before + 1);
    native_->Unblock();
    // Once the enumeration is unblocked, the stuck scan also gives its thread back.
    EXPECT_LE(settle(before), before);
    WindowsDeviceDiscovery patient(native_, WindowsDeviceDiscovery::DefaultScanDeadline, std::chrono::milliseconds(30'000));
    // With no Bluetooth nodes on the fake, the scan returns no devices.
    EXPECT_TRUE(patient.ScanBluetooth({}).Devices.empty());
}

TEST_F(DiscoveryTest, BluetoothNodesFoldIntoOneDevicePerAddress) {
    const DevicePropertyKey battery{{0x104EA319, 0x6EE2, 0x4701, {0xBD, 0x47, 0x8D, 0xDB, 0xF4, 0x25, 0xBB, 0xE5}}, 2};
    const DevicePropertyKey connected{{0x83DA6326, 0x97A6, 0x4088, {0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}}, 15};
    const DevicePropertyKey friendly{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
    const DevicePropertyKey category{{0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 90};
    const NativeGuid container{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    // The device node holds the battery level, the connected flag, a friendly name and a category
    // list; the explicit length of 18 keeps the embedded NULs, so the category holds two strings.
    const auto device = native_->AddNode({.InstanceId = "BTHENUM\\DEV_D0BCC1234567\\8&1",
                                          .Properties = {GuidProperty(DeviceNodes::ContainerIdKey, container),
                                                         {battery, 3, {80}},
                                                         {connected, 17, {0xFF}},
                                                         StringProperty(friendly, "MX Master 3"),
                                                         StringProperty(category, std::string("Other\0Input.Mouse\0", 18), 0x2012)}});
    // Both service nodes carry the device's address at the end of their instance ids and share its
    // container, so they fold into the device and add no entries.
    for (int i = 0; i < 2; ++i)
        native_->AddNode({.InstanceId = "BTHENUM\\{0000110" + std::to_string(i) + "-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002\\7&2&D0BCC1234567_C00000000",
                          .Parent = device,
                          .Properties = {GuidProperty(DeviceNodes::ContainerIdKey, container),
                                         StringProperty(friendly, "Service")}});
    // 200 lies outside the 0 to 100 range, so the percentage stays empty, and with no friendly
    // name the fallback name is used.
    native_->AddNode({.InstanceId = "BTHLE\\DEV_A0B1C2D3E4F5\\9&1", .Properties = {{battery, 3, {200}}}});
    // A node with no address in its instance id is left out.
    native_->AddNode({.InstanceId = "BTHENUM\\{0000111e}\\7&9", .Properties = {StringProperty(friendly, "No address")}});
    // The failed enumerator adds a warning; nodes found through the other enumerators are still
    // reported.
    native_->FailEnumerator("BTHLEDEVICE", 5);
    const auto result = WindowsDeviceDiscovery::ScanBluetoothNodes(*native_, {});
    ASSERT_EQ(result.Devices.size(), 2u);
    const auto& mouse = result.Devices[0];
    EXPECT_EQ(mouse.Percentage, 80);
    EXPECT_EQ(mouse.Connected, true);
    EXPECT_EQ(mouse.Name, "MX Master 3");
    // The kind comes from the Input.Mouse entry in the category list.
    EXPECT_EQ(mouse.Kind, DeviceKind::Mouse);
    EXPECT_EQ(mouse.Address, 0xD0BCC1234567ull);
    EXPECT_EQ(mouse.Container, "11111111-2222-3333-4444-555555555555");
    const auto& other = result.Devices[1];
    EXPECT_EQ(other.Percentage, std::nullopt);  // 200 is no battery level
    EXPECT_EQ(other.Name, "蓝牙设备");
    EXPECT_EQ(result.Warnings,
              std::vector<std::string>{"枚举 Windows 蓝牙设备（BTHLEDEVICE）失败，访问权限不足（Win32 5）"});
}

// Work abandoned at a deadline ends whenever Windows lets it go, possibly while the process is
// exiting: what it touches then (the scan lock, the clock, the catalog) must still be alive. The
// child process below leaves a scan stuck, exits, and from an exit handler that runs after the
// static objects made during the scan were destroyed, lets the stuck scan end and scans again.
namespace AtExit {

// Never deleted, so the fake machine is still alive when the exit handler runs.
std::shared_ptr<FakeNative>* machine = nullptr;  // leaked on purpose: it outlives the exit

// Unblocking lets the scan abandoned before exit finish and release the scan lock, after which
// this scan must take the lock and find the one collection.
void ScanAfterTheStaticsAreGone() {
    (*machine)->Unblock();  // the stuck scan now releases the scan lock
    WindowsDeviceDiscovery later(*machine, std::chrono::milliseconds(30'000));
    const auto found = later.Scan({}, {}, true, false, false).Hid.size();
    // Late work reads the clock through its interface, as the registry's failure readings do.
    const IClock* volatile clock = &SystemClock::Instance();
    (void)clock->UtcNow();
    // std::_Exit ends the child at once with the verdict, running no further handlers or
    // destructors.
    std::_Exit(found == 1 ? 0 : 1);
}

void ExitWithAScanStuck() {
    // Exit handlers and static destructors run in reverse order of registration and construction,
    // so this handler runs after the statics created below are destroyed.
    std::atexit(&ScanAfterTheStaticsAreGone);  // first registered: runs after later statics are destroyed
    (void)SystemClock::Instance().UtcNow();
    machine = new std::shared_ptr<FakeNative>(std::make_shared<FakeNative>());
    const FakeHid hid{.VendorId = 0x046D, .ProductId = 0xC539, .UsagePage = 0xFF00, .Usage = 1, .InputLength = 7};
    const auto node = (*machine)->AddNode({.InstanceId = "HID\\VID_046D&PID_C539&MI_02\\7&1"});
    (*machine)->AddInterface(node, (*machine)->GetHidGuid(), "\\\\?\\hid#vid_046d&pid_c539&mi_02#7&1#{hid}");
    (*machine)->AddHid("\\\\?\\hid#vid_046d&pid_c539&mi_02#7&1#{hid}", hid);
    (*machine)->BlockEnumeration();
    // With a 50 ms deadline the scan is given up while the fake still blocks it inside
    // enumeration.
    WindowsDeviceDiscovery hasty(*machine, std::chrono::milliseconds(50));
    try {
        hasty.Scan({}, {}, true, false, false);
    } catch (const DeadlineExceededError&) {
        // stuck inside "Windows", holding the scan lock
    }
    // std::exit destroys the statics and then calls the handler registered above.
    std::exit(0);
}

}  // namespace AtExit

TEST(DiscoveryAtExit, WorkThatEndsDuringExitFindsWhatItUsesAlive) {
    // The threadsafe style runs the child as a fresh execution of the test binary rather than as a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with code 0 only if the late scan found its collection.
    EXPECT_EXIT(AtExit::ExitWithAScanStuck(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Tovra::Core
