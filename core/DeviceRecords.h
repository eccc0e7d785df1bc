#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Enums.h"
#include "core/Time.h"

// The value types the device side exchanges. All are immutable in use: a change is a copy with
// the named members replaced (internal members included in the copy).
namespace Tovra::Core {

// One device as the rest of the program knows it. Saved whole in the state file, so two
// identities are the same device only when all ten members match (strings case-sensitively).
struct DeviceIdentity {
    std::string Id{};    // adapter prefix, ':', key ("hyperx:…", "bluetooth:" + 24 hex digits)
    std::string Name{};  // display name
    DeviceKind Kind = DeviceKind::Other;
    AdaptationSource Source = AdaptationSource::Catalog;
    VerificationTier Verification = VerificationTier::DocsOnly;
    DeviceConnection Connection = DeviceConnection::Receiver;
    bool UsesPassiveBatteryReports = false;  // reports its battery unasked; read by listening
    bool NameFromHidpp = false;              // name read from the device over HID++ on Bluetooth
    std::optional<std::string> BluetoothContainerKey{};  // "bluetooth:" id from the container alone
    std::optional<std::string> SourceLabel{};            // how it was found, shown to the user

    bool operator==(const DeviceIdentity&) const = default;
};

// One observation of a device's battery. A percentage outside 0..100 is refused at construction
// (ArgumentOutOfRangeError naming "Percentage"); producers clamp or drop bad values first.
struct BatteryReading {
    BatteryReading() = default;
    BatteryReading(DeviceIdentity device, std::optional<int> percentage, bool isEstimated, ChargingState charging,
                   LinkState link, DateTimeOffset readAt, ReadIssue issue, std::optional<std::string> detail = {});

    DeviceIdentity Device{};
    bool IsEstimated = false;
    ChargingState Charging = ChargingState::Unknown;
    LinkState Link = LinkState::Unknown;
    DateTimeOffset ReadAt{};
    ReadIssue Issue = ReadIssue::None;
    std::optional<std::string> Detail{};
    // Set only by the producers that know them; not constructor arguments.
    std::optional<std::string> BluetoothContainer{};  // compared ignoring case by the Bluetooth merge
    std::optional<std::uint64_t> BluetoothAddress{};
    std::optional<std::string> ProtocolSummary{};
    std::optional<int> Percentage{};

    bool operator==(const BatteryReading&) const = default;
};

// A link change pushed or probed for one device.
struct PresenceUpdate {
    std::string ReceiverId{};
    std::optional<std::uint8_t> Slot{};  // HID++ device index behind a multi-device receiver
    std::string DeviceId{};
    LinkState Link = LinkState::Unknown;
    ReadIssue Issue = ReadIssue::None;
    std::optional<BatteryReading> Battery{};  // given by probes only when the link is Online
    std::optional<DeviceConnection> Connection{};

    bool operator==(const PresenceUpdate&) const = default;
};

// One HID top-level collection. Lengths include the report-id byte. Discovery fills the public
// members and Bus/BluetoothHid/BluetoothAddress; adapters open only modified copies that say how
// (ReadOnly, FeatureOnly, required report ids), and the transport checks those at every open.
//
// Report-id lists: the declared ids as two upper-case hex digits, ascending, joined by ","
// ("03,05"); "00(raw)" when the collection declares none; absent when unknown.
struct HidInterface {
    std::string ReceiverId{};  // groups the collections of one physical receiver; compare ignoring case
    std::string Path{};
    std::optional<std::uint16_t> VendorId{};
    std::optional<std::uint16_t> ProductId{};
    std::optional<std::string> Product{};
    std::optional<std::uint16_t> UsagePage{};
    std::optional<std::uint16_t> Usage{};
    std::optional<std::uint16_t> InputLength{};
    std::optional<std::uint16_t> OutputLength{};
    std::optional<std::uint16_t> FeatureLength{};
    std::optional<std::uint8_t> InterfaceNumber{};
    ReadIssue MetadataIssue = ReadIssue::None;
    std::optional<std::string> MetadataError{};
    std::optional<std::uint16_t> FirmwareVersion{};
    std::optional<std::string> InputReportIds{};
    std::optional<std::string> OutputReportIds{};
    std::optional<std::string> FeatureReportIds{};
    HidBus Bus = HidBus::Usb;
    // internal
    std::optional<std::uint64_t> BluetoothAddress{};
    bool BluetoothHid = false;
    bool ReadOnly = false;
    bool FeatureOnly = false;
    std::optional<std::uint8_t> RequiredInputReportId{};
    std::optional<std::uint8_t> RequiredOutputReportId{};
    std::optional<std::uint8_t> RequiredFeatureReportId{};

    bool IsExternalReceiverBus() const noexcept { return Bus == HidBus::NonUsb ? BluetoothHid : true; }
    bool operator==(const HidInterface&) const = default;
};

// A read-only list shared by every copy of the record that holds it. Records compare such lists
// by identity (the same list object), not by contents.
template <typename T>
class SharedList {
public:
    SharedList() : items_(Empty()) {}
    SharedList(std::vector<T> items) : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    const std::vector<T>& operator*() const noexcept { return *items_; }
    const std::vector<T>* operator->() const noexcept { return items_.get(); }
    auto begin() const noexcept { return items_->begin(); }
    auto end() const noexcept { return items_->end(); }
    std::size_t size() const noexcept { return items_->size(); }
    bool empty() const noexcept { return items_->empty(); }
    const T& operator[](std::size_t i) const { return (*items_)[i]; }
    bool operator==(const SharedList& other) const noexcept { return items_ == other.items_; }

private:
    static const std::shared_ptr<const std::vector<T>>& Empty() {
        // Never destroyed: abandoned work may still copy it while the process exits.
        static const auto* empty = new std::shared_ptr<const std::vector<T>>(std::make_shared<const std::vector<T>>());
        return *empty;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

// One COM port of a USB device.
struct UsbSerialPort {
    std::string ReceiverId{};
    std::string Path{};  // interface path, or "\\.\" + port name
    std::optional<std::string> PortName{};  // "COM" and digits
    SharedList<std::string> HardwareIds{};
    std::optional<std::string> MetadataError{};  // "设备未公布有效的 COM 号" when no port name is published

    bool operator==(const UsbSerialPort&) const = default;
};

// The openable unit adapters match and open. Equality checks the kind first: a HID collection is
// never equal to a serial port.
using ReceiverEndpoint = std::variant<HidInterface, UsbSerialPort>;

const std::string& ReceiverIdOf(const ReceiverEndpoint& endpoint) noexcept;
const std::string& PathOf(const ReceiverEndpoint& endpoint) noexcept;

// One Windows Bluetooth device node.
struct BluetoothDevice {
    std::string Container{};
    std::string Name{};  // "蓝牙设备" when the node has none
    DeviceKind Kind = DeviceKind::Other;
    std::optional<bool> Connected{};
    std::optional<int> Percentage{};
    // internal
    bool DeviceNode = false;  // the device's own node ("BTHENUM\DEV_…", "BTHLE\DEV_…")
    std::optional<std::uint64_t> Address{};

    bool operator==(const BluetoothDevice&) const = default;
};

// The result of one scan. The lists compare by identity.
struct DeviceInventory {
    SharedList<HidInterface> Hid{};
    SharedList<UsbSerialPort> Serial{};
    SharedList<std::string> Warnings{};
    SharedList<BluetoothDevice> Bluetooth{};

    bool operator==(const DeviceInventory&) const = default;
};

// Debugging texts: the record's name, then its public members as "name = value" in braces.
std::string ToString(const DeviceIdentity& value);
std::string ToString(const BatteryReading& value);
std::string ToString(const PresenceUpdate& value);
std::string ToString(const HidInterface& value);
std::string ToString(const UsbSerialPort& value);
std::string ToString(const BluetoothDevice& value);
std::string ToString(const DateTimeOffset& value);

}  // namespace Tovra::Core

// Hashes combine exactly the members that equality compares.
template <>
struct std::hash<Tovra::Core::DeviceIdentity> {
    std::size_t operator()(const Tovra::Core::DeviceIdentity& value) const noexcept;
};
template <>
struct std::hash<Tovra::Core::BatteryReading> {
    std::size_t operator()(const Tovra::Core::BatteryReading& value) const noexcept;
};
template <>
struct std::hash<Tovra::Core::HidInterface> {
    std::size_t operator()(const Tovra::Core::HidInterface& value) const noexcept;
};
