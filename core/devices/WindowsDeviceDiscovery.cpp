/*
 * Collects HID collections, USB COM ports and, on request, Windows Bluetooth nodes into
 * inventories, turning each enumeration failure into a warning text instead of an exception. A
 * single Scanner walks the HID interface class, then the COM-port interface class, then the Ports
 * setup class, and a shared set of device-node ids keeps a port found twice from being listed
 * twice. HID collections are opened only long enough to read attributes, capabilities and
 * sometimes a product string, and the handle is closed on every exit. Public scans run under a
 * process-wide lock and a deadline, with a separate lock for stand-alone Bluetooth scans.
 */
#include "core/devices/WindowsDeviceDiscovery.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/BluetoothBattery.h"
#include "core/DisplayNameText.h"
#include "core/HidBusClassifier.h"
#include "core/OrderedGroups.h"
#include "core/Text.h"
#include "core/Utf16Text.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/devices/DeviceNodes.h"
#include "core/devices/WindowsErrors.h"
#include "core/devices/WindowsReceiverTransport.h"
#include "core/threading/OperationDeadline.h"
#include "core/threading/StopAwareWait.h"

namespace Tovra::Core {
namespace {

// Windows error codes compared with LastError(): the first ends a size query normally, the second
// ends an enumeration normally.
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorNoMoreItems = 259;
constexpr std::uint32_t kDigcfPresent = 0x02;
constexpr std::uint32_t kDigcfAllClasses = 0x04;
constexpr std::uint32_t kDigcfDeviceInterface = 0x10;
constexpr std::uint32_t kDeviceDataSize = 32;

// Aliases for the class GUIDs the header publishes, so the enumeration calls below read alike.
constexpr const NativeGuid& kComPortInterface = WindowsDeviceDiscovery::ComPortInterfaceClass;
constexpr const NativeGuid& kPortsClass = WindowsDeviceDiscovery::PortsSetupClass;

// Property keys passed to GetDeviceProperty, used only through their names.
constexpr DevicePropertyKey kBatteryLevel{{0x104EA319, 0x6EE2, 0x4701, {0xBD, 0x47, 0x8D, 0xDB, 0xF4, 0x25, 0xBB, 0xE5}}, 2};
constexpr DevicePropertyKey kConnected{{0x83DA6326, 0x97A6, 0x4088, {0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}}, 15};
constexpr DevicePropertyKey kFriendlyName{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
constexpr DevicePropertyKey kDeviceDescription{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
constexpr DevicePropertyKey kContainerCategory{{0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 90};

// Expected property types: a value whose type differs is treated as absent.
constexpr std::uint32_t kTypeByte = 3;
constexpr std::uint32_t kTypeBoolean = 17;
constexpr std::uint32_t kTypeString = 0x12;
constexpr std::uint32_t kTypeStringList = 0x2012;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kDnHasProblem = 0x400;

// One scan at a time, process-wide. Waiting honours the (deadline-linked) stop token, so a scan
// stuck inside Windows holds one thread, and the scans after it give up at their own deadlines
// instead of piling up threads behind it.
class ScanLock {
public:
    // Never destroyed: a scan abandoned at its deadline releases its lock whenever Windows lets
    // it go, possibly while the process exits.
    static ScanLock& Instance() {
        static auto* lock = new ScanLock();
        return *lock;
    }
    // The stand-alone Bluetooth scans have their own, so they may still run beside a HID scan.
    static ScanLock& Bluetooth() {
        static auto* lock = new ScanLock();
        return *lock;
    }
    // Blocks until the lock is free or the token is stopped; a stop throws OperationCanceledError
    // without taking the lock, so the caller must not release it.
    void Acquire(const std::stop_token& stop) {
        std::unique_lock guard(mutex_);
        if (!WaitUnlessStopped(changed_, guard, stop, [&] { return !held_; })) throw OperationCanceledError();
        held_ = true;
    }
    // The flag is cleared under the mutex, and waiters are woken after it is unlocked.
    void Release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

// Built only after Acquire succeeds, so a cancelled acquire never releases a lock it does not
// hold.
struct Held {
    ScanLock& Lock;
    ~Held() { Lock.Release(); }
};

// A device-information list, destroyed on every exit.
struct InfoList {
    Native& Bindings;
    DeviceInfoSet Set;
    ~InfoList() {
        if (IsValid()) Bindings.DestroyDeviceInfoList(Set);
    }
    // Both zero and the invalid-handle value count as a failed list, and neither is destroyed.
    bool IsValid() const { return Set != 0 && Set != kInvalidNativeValue; }
};

// Keeps only the message text of the exception WindowsErrors would build for this code, so a
// failure becomes a warning.
std::string Warning(Native& native, std::uint32_t code, const std::string& operation) {
    return WindowsErrors::FromCode(native, code, operation).what();
}

// Stops at the first NUL or at maxUnits, whichever comes first, so an unterminated buffer never
// reads past its end.
std::u16string TextUpToNul(const char16_t* text, std::size_t maxUnits) {
    std::size_t length = 0;
    while (length < maxUnits && text[length] != 0) ++length;
    return std::u16string(text, length);
}

// State for one inventory pass; Collections, Ports and Warnings are moved out by ScanDevices once
// all three walks end.
struct Scanner {
    Native& N;
    const ReceiverFilter& Filter;
    bool InspectAll;
    bool ListReportIds;
    std::stop_token Stop;
    std::vector<HidInterface> Collections{};
    std::vector<UsbSerialPort> Ports{};
    std::vector<std::string> Warnings{};
    // Device-instance ids of ports already listed, shared by the COM-interface walk and the
    // Ports-class walk.
    std::unordered_set<std::uint32_t> SerialNodes{};

    using Visitor = void (Scanner::*)(DeviceInfoSet, DeviceData&, const std::string&);

    // Enumerates present interfaces of one class and hands each readable device path to the
    // visitor; any per-interface failure is a warning and the loop moves on, while a failure to
    // enumerate ends the walk.
    void ScanInterfaces(const NativeGuid& classGuid, Visitor visit) {
        const std::string enumerate = "枚举接口类 " + FormatGuidLower(classGuid);
        InfoList list{N, N.GetClassDevs(classGuid, kDigcfPresent | kDigcfDeviceInterface)};
        if (!list.IsValid()) {
            Warnings.push_back(Warning(N, N.LastError(), enumerate));
            return;
        }
        for (std::uint32_t index = 0;; ++index) {
            ThrowIfStopRequested(Stop);
            DeviceData interfaceData{.Size = kDeviceDataSize};
            if (!N.EnumInterfaces(list.Set, classGuid, index, interfaceData)) {
                const auto error = N.LastError();
                if (error != kErrorNoMoreItems) Warnings.push_back(Warning(N, error, enumerate));
                return;
            }
            // First call has no buffer and only asks for the size; insufficient-buffer is the
            // expected failure.
            std::uint32_t size = 0;
            if (!N.GetInterfaceDetail(list.Set, interfaceData, {}, size, nullptr)) {
                const auto error = N.LastError();
                if (error != kErrorInsufficientBuffer) {
                    Warnings.push_back(Warning(N, error, "读取设备路径长度"));
                    continue;
                }
            }
            // Sizes below 8 cannot hold the header plus a path, and sizes above 64 KiB are
            // rejected rather than allocated.
            if (size < 8 || size > 65536) {
                Warnings.push_back("读取设备路径长度异常（" + std::to_string(size) + " 字节）");
                continue;
            }
            // SP_DEVICE_INTERFACE_DETAIL_DATA_W: a 32-bit size member (8 on x64), then the path.
            std::vector<std::uint8_t> buffer(size);
            // The structure's size member must hold the fixed-part size the API expects, not the
            // buffer length.
            const std::uint32_t detailSize = 8;
            std::memcpy(buffer.data(), &detailSize, sizeof detailSize);
            DeviceData node{.Size = kDeviceDataSize};
            std::uint32_t required = 0;
            if (!N.GetInterfaceDetail(list.Set, interfaceData, buffer, required, &node)) {
                Warnings.push_back(Warning(N, N.LastError(), "读取设备路径"));
                continue;
            }
            // The path starts after the 4-byte size member; with size 100 that gives (100-4)/2 =
            // 48 UTF-16 units, cut at the first NUL.
            std::vector<char16_t> units((size - 4) / 2);
            std::memcpy(units.data(), buffer.data() + 4, units.size() * 2);
            const auto path = Utf16ToUtf8(TextUpToNul(units.data(), units.size()));
            (this->*visit)(list.Set, node, path);
        }
    }

    // Vendor and product ids are tried from the path, then the instance id, in USB form first and
    // Bluetooth form second; either may remain absent.
    void VisitHid(DeviceInfoSet set, DeviceData& node, const std::string& path) {
        using HidBusClassifier::ReadHexTag;
        const auto instanceId = DeviceNodes::ReadInstanceId(N, node.DevInst);
        auto vendorId = ReadHexTag(path, "VID_", 4);
        if (!vendorId) vendorId = ReadHexTag(instanceId, "VID_", 4);
        if (!vendorId) vendorId = BluetoothHidPath::UsbVendorId(path);
        if (!vendorId) vendorId = BluetoothHidPath::UsbVendorId(instanceId);
        auto productId = ReadHexTag(path, "PID_", 4);
        if (!productId) productId = ReadHexTag(instanceId, "PID_", 4);
        if (!productId) productId = BluetoothHidPath::ReadId(path, "_PID&");
        if (!productId) productId = BluetoothHidPath::ReadId(instanceId, "_PID&");

        // Unless inspecting everything, a collection of this family passes only if its ids match a
        // known model and, when the model names an interface number, that number matches too.
        if (!InspectAll && Adapters::DomesticMouseStatus::IsFamily(vendorId)) {
            const auto* model = Adapters::DomesticMouseStatus::Find(vendorId, productId);
            if (!model) return;
            if (model->InterfaceNumber && InterfaceNumberOf(path, instanceId) != model->InterfaceNumber) return;
        }
        const bool wanted = Filter ? Filter(vendorId, productId) : true;
        // Unwanted collections are still described in inspect-all mode, but InspectHid drops them
        // if opening fails.
        if (!wanted && !InspectAll) return;
        if (auto entry = InspectHid(set, node, path, instanceId, vendorId, productId, wanted))
            Collections.push_back(std::move(*entry));
    }

    // Reads the two hex digits after MI_, trying the path before the instance id.
    static std::optional<std::uint8_t> InterfaceNumberOf(const std::string& path, const std::string& instanceId) {
        auto number = HidBusClassifier::ReadHexTag(path, "MI_", 2);
        if (!number) number = HidBusClassifier::ReadHexTag(instanceId, "MI_", 2);
        if (!number) return std::nullopt;
        return static_cast<std::uint8_t>(*number);
    }

    // On success builds the entry from the device's own attributes and capabilities; on a
    // TransportException, a wanted collection still gets an entry with the path-derived ids and
    // the failure recorded, and the capability fields are left at their defaults.
    std::optional<HidInterface> InspectHid(DeviceInfoSet set, DeviceData& node, const std::string& path,
                                           const std::string& instanceId, std::optional<std::uint16_t> vendorId,
                                           std::optional<std::uint16_t> productId, bool wanted) {
        const auto interfaceNumber = InterfaceNumberOf(path, instanceId);
        std::optional<std::string> product;
        std::shared_ptr<OwnedHandle> handle;
        // Closes the handle on every return path; it is null when Open itself threw.
        const auto release = [&] {
            if (handle) handle->Close();
        };
        try {
            // Opened with zero access and shared read/write, so the device is only queried.
            handle = WindowsReceiverTransport::Open(N, path, 0, WindowsReceiverTransport::ShareReadWrite, 0, false);
            ThrowIfStopRequested(Stop);
            const auto attributes = WindowsReceiverTransport::ReadAttributes(N, *handle);
            // The ids the device reports replace those parsed from the path for everything after
            // this point.
            vendorId = attributes.VendorId;
            productId = attributes.ProductId;
            const auto* model = Adapters::DomesticMouseStatus::Find(vendorId, productId);
            const auto caps = WindowsReceiverTransport::ReadCapsForDiscovery(N, *handle, model, interfaceNumber,
                                                                            attributes, InspectAll, ListReportIds);
            // A known model whose capabilities do not declare its status report is left out
            // entirely, unless inspecting everything or listing report ids.
            if (model && !caps.StatusDeclared && !InspectAll && !ListReportIds) {
                release();
                return std::nullopt;
            }
            // The product string is read only for wanted collections on a vendor-defined usage
            // page (0xFF00 and above in HID) or for one particular vendor and product pair.
            if (wanted && (caps.Caps.UsagePage >= 0xFF00 || (*vendorId == 0x046D && *productId == 0x0AC4)))
                product = ReadProduct(*handle);
            ThrowIfStopRequested(Stop);
            const auto ancestors = DeviceNodes::ReadAncestors(N, node.DevInst);
            const auto bus = HidBusClassifier::Classify(path, instanceId, ancestors);
            HidInterface entry{
                .ReceiverId = DeviceNodes::ReadReceiverId(N, set, node, instanceId, path, ancestors),
                .Path = path,
                .VendorId = attributes.VendorId,
                .ProductId = attributes.ProductId,
                .Product = product,
                .UsagePage = caps.Caps.UsagePage,
                .Usage = caps.Caps.Usage,
                .InputLength = caps.Caps.InputReportByteLength,
                .OutputLength = caps.Caps.OutputReportByteLength,
                .FeatureLength = caps.Caps.FeatureReportByteLength,
                .InterfaceNumber = interfaceNumber,
                .MetadataIssue = ReadIssue::None,
                .MetadataError = std::nullopt,
                .FirmwareVersion = attributes.VersionNumber,
                .InputReportIds = caps.InputReportIds,
                .OutputReportIds = caps.OutputReportIds,
                .FeatureReportIds = caps.FeatureReportIds,
                .Bus = bus,
            };
            entry.BluetoothHid = bus == HidBus::Bluetooth;
            // Only this one vendor, usage page and usage combination gets a Bluetooth address,
            // looked up among the node's ancestors.
            if (attributes.VendorId == 0x046D && caps.Caps.UsagePage == 0xFF43 && caps.Caps.Usage == 0x0202)
                entry.BluetoothAddress = BluetoothHidPath::FindBluetoothAddress(ancestors);
            release();
            return entry;
        } catch (const TransportException& failure) {
            release();
            if (!wanted) return std::nullopt;
            const auto ancestors = DeviceNodes::ReadAncestors(N, node.DevInst);
            const auto bus = HidBusClassifier::Classify(path, instanceId, ancestors);
            HidInterface entry{
                .ReceiverId = DeviceNodes::ReadReceiverId(N, set, node, instanceId, path, ancestors),
                .Path = path,
                .VendorId = vendorId,
                .ProductId = productId,
                .Product = product,
                .InterfaceNumber = interfaceNumber,
                .MetadataIssue = failure.Issue(),
                .MetadataError = std::string(failure.what()),
                .Bus = bus,
            };
            entry.BluetoothHid = bus == HidBus::Bluetooth;
            return entry;
        } catch (...) {
            release();
            throw;
        }
    }

    // A firmware's product string becomes a display name: cleaned like every device-reported name.
    std::optional<std::string> ReadProduct(OwnedHandle& handle) {
        // The call is given 252 bytes (126 units), so the last two units of the 128-unit array
        // stay zero, and reading stops at 126 units.
        std::array<char16_t, 128> buffer{};
        if (!N.GetProductString(handle, buffer, 252) || buffer[0] == 0) return std::nullopt;
        return CleanDisplayName(Utf16ToUtf8(TextUpToNul(buffer.data(), 126)));
    }

    // A port is kept only the first time its device node is seen.
    void VisitComPort(DeviceInfoSet set, DeviceData& node, const std::string& path) {
        auto port = InspectSerial(set, node, path);
        if (port && SerialNodes.insert(node.DevInst).second) Ports.push_back(std::move(*port));
    }

    std::optional<UsbSerialPort> InspectSerial(DeviceInfoSet set, DeviceData& node,
                                               const std::optional<std::string>& interfacePath) {
        auto hardwareIds = ReadHardwareIds(set, node);
        const auto instanceId = DeviceNodes::ReadInstanceId(N, node.DevInst);
        const auto isUsb = [](const std::string& id) { return StartsWithIgnoreCase(id, "USB\\"); };
        const bool usb = std::any_of(hardwareIds.begin(), hardwareIds.end(), isUsb) || isUsb(instanceId) ||
                         HidBusClassifier::FindUsbAncestor(DeviceNodes::ReadAncestors(N, node.DevInst)).has_value();
        if (!usb) return std::nullopt;
        const auto portName = ReadPortName(set, node);
        const std::string path = interfacePath ? *interfacePath : portName ? "\\\\.\\" + *portName : std::string();
        // A port without a valid COM name is still listed, with MetadataError explaining why.
        UsbSerialPort port{
            .ReceiverId = DeviceNodes::ReadReceiverId(N, set, node, instanceId,
                                                      interfacePath ? *interfacePath : instanceId, std::nullopt),
            .Path = path,
            .PortName = portName,
            .HardwareIds = std::move(hardwareIds),
            .MetadataError = portName ? std::nullopt : std::optional<std::string>("设备未公布有效的 COM 号"),
        };
        return port;
    }

    // Returns an empty list on any failure, a size outside 2..65536 bytes, or a type other than a
    // multi-string.
    std::vector<std::string> ReadHardwareIds(DeviceInfoSet set, DeviceData& node) {
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        const bool first = N.GetRegistryProperty(set, node, 1, type, {}, size);
        if (!first && N.LastError() != kErrorInsufficientBuffer) return {};
        if (size <= 1 || size > 65536) return {};
        std::vector<std::uint8_t> buffer(size);
        std::uint32_t returned = 0;
        if (!N.GetRegistryProperty(set, node, 1, type, buffer, returned) || type != kRegMultiSz || returned > size)
            return {};
        // An odd trailing byte is dropped by the division.
        std::vector<char16_t> units(returned / 2);
        std::memcpy(units.data(), buffer.data(), units.size() * 2);
        std::vector<std::string> ids;
        std::u16string current;
        // Splits on NUL and skips empty pieces: units A,0,B,0,0 give the list A and B, and a last
        // piece without a NUL is still kept.
        for (char16_t unit : units) {
            if (unit == 0) {
                if (!current.empty()) ids.push_back(Utf16ToUtf8(current));
                current.clear();
            } else {
                current += unit;
            }
        }
        if (!current.empty()) ids.push_back(Utf16ToUtf8(current));
        return ids;
    }

    // Returns the upper-cased COM name only for COM followed by one or more digits: com3 gives
    // COM3, while COM and COMX1 give nothing.
    std::optional<std::string> ReadPortName(DeviceInfoSet set, DeviceData& node) {
        auto key = N.OpenDeviceKey(set, node, 1, 0, 1, 1);
        if (!key || !key->IsValid()) return std::nullopt;
        std::array<char16_t, 32> buffer{};
        std::uint32_t type = 0;
        // The registry read is limited to the 64-byte buffer.
        std::uint32_t size = sizeof buffer;
        const auto status =
            N.GetRegistryValue(*key, u"PortName", 2, type, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), sizeof buffer), size);
        // The key is closed before the status is checked, so a failed read does not leave it open.
        key->Close();
        if (status != 0) return std::nullopt;
        const auto name = Utf16ToUtf8(TextUpToNul(buffer.data(), buffer.size()));
        if (name.size() < 4 || !StartsWithIgnoreCase(name, "COM")) return std::nullopt;
        if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        return ToUpperInvariant(name);
    }

    // Catches ports whose node published no COM-port interface, skipping every node the interface
    // walk already listed.
    void ScanPortsClass() {
        InfoList list{N, N.GetClassDevs(kPortsClass, kDigcfPresent)};
        if (!list.IsValid()) {
            Warnings.push_back(Warning(N, N.LastError(), "枚举 Ports 类"));
            return;
        }
        for (std::uint32_t index = 0;; ++index) {
            ThrowIfStopRequested(Stop);
            DeviceData node{.Size = kDeviceDataSize};
            if (!N.EnumDevices(list.Set, index, node)) {
                const auto error = N.LastError();
                if (error != kErrorNoMoreItems) Warnings.push_back(Warning(N, error, "枚举串口节点"));
                return;
            }
            if (SerialNodes.contains(node.DevInst)) continue;
            if (auto port = InspectSerial(list.Set, node, std::nullopt)) {
                // Recorded here as well, though each node appears once in this list.
                SerialNodes.insert(node.DevInst);
                Ports.push_back(std::move(*port));
            }
        }
    }
};

// A string property: 512 zeroed bytes, the right type, 4..512 even bytes ending in NUL.
std::optional<std::u16string> ReadStringProperty(Native& native, DeviceInfoSet set, DeviceData& node,
                                                 const DevicePropertyKey& key, bool acceptList) {
    // The buffer is zeroed, so any bytes the call does not write read as NUL.
    std::array<char16_t, 256> buffer{};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (!native.GetDeviceProperty(set, node, key, type, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), 512),
                                  size))
        return std::nullopt;
    if (type != kTypeString && !(acceptList && type == kTypeStringList)) return std::nullopt;
    // Size 10 means 5 units, and buffer[4] must be NUL; odd sizes, sizes under 4 and sizes over
    // 512 are rejected.
    if (size < 4 || size > 512 || size % 2 != 0 || buffer[size / 2 - 1] != 0) return std::nullopt;
    return std::u16string(buffer.data(), size / 2);
}

std::optional<std::string> ReadDeviceString(Native& native, DeviceInfoSet set, DeviceData& node,
                                            const DevicePropertyKey& key) {
    const auto raw = ReadStringProperty(native, set, node, key, false);
    if (!raw) return std::nullopt;
    return Utf16ToUtf8(TextUpToNul(raw->data(), raw->size()));
}

// Walks the NUL-separated category entries and returns the first kind that is not Other; an empty
// entry ends the walk.
DeviceKind ReadDeviceCategoryKind(Native& native, DeviceInfoSet set, DeviceData& node) {
    const auto raw = ReadStringProperty(native, set, node, kContainerCategory, true);
    if (!raw) return DeviceKind::Other;
    std::size_t start = 0;
    while (start < raw->size()) {
        const auto entry = TextUpToNul(raw->data() + start, raw->size() - start);
        if (entry.empty()) break;
        const auto kind = BluetoothBattery::KindFromCategory(Utf16ToUtf8(entry));
        if (kind != DeviceKind::Other) return kind;
        start += entry.size() + 1;
    }
    return DeviceKind::Other;
}

std::optional<std::uint8_t> ReadByteProperty(Native& native, DeviceInfoSet set, DeviceData& node,
                                             const DevicePropertyKey& key, std::uint32_t expectedType) {
    std::array<std::uint8_t, 1> value{};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The type must match and exactly one byte must come back, or the property is treated as
    // absent.
    if (!native.GetDeviceProperty(set, node, key, type, value, size) || type != expectedType || size != 1)
        return std::nullopt;
    return value[0];
}

// Groups nodes whose keys match ignoring case and merges each group into one device.
template <typename Key>
std::vector<BluetoothDevice> Regroup(const std::vector<BluetoothDevice>& nodes, Key key) {
    std::vector<BluetoothDevice> combined;
    for (const auto& group : GroupIgnoringCase(nodes, key)) combined.push_back(BluetoothBattery::CombineNodes(group));
    return combined;
}

}  // namespace

// Walk order matters: the COM-interface walk must come before the Ports-class walk so ports carry
// their interface path and duplicates are skipped by node id.
DeviceInventory WindowsDeviceDiscovery::ScanDevices(Native& native, const ReceiverFilter& filter, bool inspectAll,
                                                    bool listReportIds, std::stop_token stop) {
    Scanner scanner{native, filter, inspectAll, listReportIds, std::move(stop)};
    scanner.ScanInterfaces(native.GetHidGuid(), &Scanner::VisitHid);
    scanner.ScanInterfaces(kComPortInterface, &Scanner::VisitComPort);
    scanner.ScanPortsClass();
    return DeviceInventory{.Hid = std::move(scanner.Collections),
                           .Serial = std::move(scanner.Ports),
                           .Warnings = std::move(scanner.Warnings)};
}

BluetoothScanResult WindowsDeviceDiscovery::ScanBluetoothNodes(Native& native, std::stop_token stop) {
    BluetoothScanResult result;
    std::vector<BluetoothDevice> nodes;
    // A list that cannot be opened for one enumerator becomes a warning, and the other enumerators
    // still run.
    for (const char* enumerator : {"BTHENUM", "BTHLE", "BTHLEDEVICE"}) {
        ThrowIfStopRequested(stop);
        const std::string operation = std::string("枚举 Windows 蓝牙设备（") + enumerator + "）";
        InfoList list{native, native.GetAllClassDevs(Utf8ToUtf16(enumerator), kDigcfPresent | kDigcfAllClasses)};
        if (!list.IsValid()) {
            result.Warnings.push_back(Warning(native, native.LastError(), operation));
            continue;
        }
        for (std::uint32_t index = 0;; ++index) {
            ThrowIfStopRequested(stop);
            DeviceData node{.Size = kDeviceDataSize};
            if (!native.EnumDevices(list.Set, index, node)) {
                const auto error = native.LastError();
                if (error != kErrorNoMoreItems) result.Warnings.push_back(Warning(native, error, operation));
                break;
            }
            const auto instanceId = DeviceNodes::ReadInstanceId(native, node.DevInst);
            const auto address = BluetoothHidPath::ParseBluetoothAddress(instanceId);
            int battery = -1;  // none
            if (const auto level = ReadByteProperty(native, list.Set, node, kBatteryLevel, kTypeByte)) battery = *level;
            // Nodes with neither a parsable address nor a battery level are skipped.
            if (!address && battery < 0) continue;
            std::uint32_t status = 0;
            std::uint32_t problem = 0;
            // A level above 100, or a level on a node whose status (when the query returns 0)
            // shows a problem flag, is discarded.
            if (battery > 100 || (battery >= 0 && native.GetDevNodeStatus(status, problem, node.DevInst) == 0 &&
                                  (status & kDnHasProblem) != 0))
                battery = -1;
            BluetoothDevice device;
            device.Container =
                DeviceNodes::ReadReceiverId(native, list.Set, node, instanceId, instanceId, std::nullopt);
            const auto connected = ReadByteProperty(native, list.Set, node, kConnected, kTypeBoolean);
            // Only 0 and 0xFF are understood; any other value, or a missing property, leaves
            // Connected untouched.
            if (connected == 0) device.Connected = false;
            else if (connected == 0xFF) device.Connected = true;
            auto name = ReadDeviceString(native, list.Set, node, kFriendlyName);
            if (!name) name = ReadDeviceString(native, list.Set, node, kDeviceDescription);
            device.Name = name.value_or(std::string());
            device.Kind = ReadDeviceCategoryKind(native, list.Set, node);
            if (battery >= 0) device.Percentage = battery;
            // Marks the device-level node itself, recognised by its BTHENUM\DEV_ or BTHLE\DEV_
            // prefix.
            device.DeviceNode =
                StartsWithIgnoreCase(instanceId, "BTHENUM\\DEV_") || StartsWithIgnoreCase(instanceId, "BTHLE\\DEV_");
            device.Address = address ? address : DeviceNodes::FindBluetoothAddress(native, node.DevInst);
            nodes.push_back(std::move(device));
        }
    }
    // Merges first by container, then by Bluetooth address, so nodes of one device in different
    // containers end up together; nodes without an address keep their container as the key.
    const auto byContainer = Regroup(nodes, [](const BluetoothDevice& d) { return d.Container; });
    result.Devices = Regroup(byContainer, [](const BluetoothDevice& d) {
        if (!d.Address) return d.Container;
        char text[20];
        // Keeps the low 48 bits as 12 hex digits: address 0x1A2B3C4D5E6F gives bt:1A2B3C4D5E6F,
        // which fits the 20-byte buffer with room to spare.
        std::snprintf(text, sizeof text, "bt:%012llX", static_cast<unsigned long long>(*d.Address & 0xFFFFFFFFFFFFull));
        return std::string(text);
    });
    return result;
}

DeviceInventory WindowsDeviceDiscovery::Scan(std::stop_token stop, ReceiverFilter filter, bool inspectAll,
                                             bool includeBluetooth, bool listReportIds) const {
    // The lambda holds its own reference to Native, since a scan past its deadline goes on in the
    // background after this call returns.
    auto native = native_;
    return OperationDeadline::Run(
        [native, filter = std::move(filter), inspectAll, includeBluetooth, listReportIds](std::stop_token token) {
            auto& lock = ScanLock::Instance();
            // The token here is the deadline-linked one, so waiting for the lock also ends at the
            // deadline.
            lock.Acquire(token);
            Held held{lock};
            auto inventory = ScanDevices(*native, filter, inspectAll, listReportIds, token);
            if (!includeBluetooth) return inventory;
            auto bluetooth = ScanBluetoothNodes(*native, token);
            // HID warnings come first, then Bluetooth warnings.
            std::vector<std::string> warnings(inventory.Warnings.begin(), inventory.Warnings.end());
            warnings.insert(warnings.end(), bluetooth.Warnings.begin(), bluetooth.Warnings.end());
            return DeviceInventory{.Hid = inventory.Hid,
                                   .Serial = inventory.Serial,
                                   .Warnings = std::move(warnings),
                                   .Bluetooth = std::move(bluetooth.Devices)};
        },
        scanDeadline_, std::move(stop));
}

BluetoothScanResult WindowsDeviceDiscovery::ScanBluetooth(std::stop_token stop) const {
    auto native = native_;
    return OperationDeadline::Run(
        [native](std::stop_token token) {
            // A separate lock from Scan's, so a Bluetooth scan does not wait behind a HID scan.
            auto& lock = ScanLock::Bluetooth();
            lock.Acquire(token);
            Held held{lock};
            return ScanBluetoothNodes(*native, token);
        },
        bluetoothDeadline_, std::move(stop));
}

}  // namespace Tovra::Core
