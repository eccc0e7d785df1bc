/*
 * Tests for the Bluetooth battery helpers: ids digested from an address or a container, kinds from
 * a category string, a reading from one Windows property node, folding the nodes of one container,
 * and Merge, which pairs adapter readings with Windows nodes by container. Node and AdapterReading
 * build the two inputs with fixed names, so each test sets only what it checks.
 */
#include <gtest/gtest.h>

#include "core/BluetoothBattery.h"
#include "core/crypto/Sha256.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

using namespace BluetoothBattery;

const DateTimeOffset kNow = DateTimeOffset::FromUtc(UtcTime(Ticks(638'000'000'000'000'000)));

BluetoothDevice Node(std::string container, std::optional<int> percentage, std::optional<bool> connected,
                     std::optional<std::uint64_t> address = std::nullopt) {
    return BluetoothDevice{.Container = std::move(container), .Name = "MX Master 3", .Kind = DeviceKind::Mouse,
                           .Connected = connected, .Percentage = percentage, .DeviceNode = true, .Address = address};
}

BatteryReading AdapterReading(std::string container, std::optional<int> percentage, LinkState link) {
    DeviceIdentity device{.Id = "logitech-hidpp-direct:x", .Name = "MX Master 3S", .Kind = DeviceKind::Other,
                          .Connection = DeviceConnection::Bluetooth, .NameFromHidpp = true};
    BatteryReading reading(device, percentage, false, ChargingState::NotCharging, link, kNow, ReadIssue::None);
    reading.BluetoothContainer = std::move(container);
    return reading;
}

TEST(BluetoothBattery, IdsAreTruncatedDigestsOfAddressOrContainer) {
    // With an address, the digest input is bt: plus the address as 12 upper-case hex digits,
    // zero-padded as the 0xAB case shows, and the container is ignored. Without an address, the
    // input is the upper-cased container.
    EXPECT_EQ(DeviceId("ignored", 0xD0BCC1234567ull), "bluetooth:" + Crypto::Sha256HexPrefix("bt:D0BCC1234567", 12));
    EXPECT_EQ(DeviceId("abc-def", std::nullopt), "bluetooth:" + Crypto::Sha256HexPrefix("ABC-DEF", 12));
    EXPECT_EQ(DeviceId("x", 0xABull), "bluetooth:" + Crypto::Sha256HexPrefix("bt:0000000000AB", 12));
    // The length is the 10 characters of the bluetooth: prefix plus 24 hex characters for the
    // argument 12.
    EXPECT_EQ(DeviceId("x", 1).size(), 10u + 24u);
}

TEST(BluetoothBattery, KindsFromCategories) {
    EXPECT_EQ(KindFromCategory("Input.Mouse"), DeviceKind::Mouse);
    EXPECT_EQ(KindFromCategory("input.mouse"), DeviceKind::Other);
    EXPECT_EQ(KindFromCategory("Communication.Headset.Bluetooth"), DeviceKind::Headset);
    EXPECT_EQ(KindFromCategory("Audio.Headphones"), DeviceKind::Headset);
    EXPECT_EQ(KindFromCategory(std::nullopt), DeviceKind::Other);
}

TEST(BluetoothBattery, WindowsReadingFollowsTheNode) {
    // A node that reports disconnection gives Offline and drops its level. A node with neither a
    // connection state nor a level gives Asleep.
    auto reading = FromProperty(Node("c1", 50, false), kNow);
    EXPECT_EQ(reading.Link, LinkState::Offline);
    EXPECT_EQ(reading.Percentage, std::nullopt);
    reading = FromProperty(Node("c1", 50, true, 0xD0BCC1234567ull), kNow);
    EXPECT_EQ(reading.Link, LinkState::Online);
    EXPECT_EQ(reading.Percentage, 50);
    EXPECT_EQ(reading.Device.Id, DeviceId("c1", 0xD0BCC1234567ull));
    // The container key is the id computed without the address, so readings of one container can
    // be joined even though the id comes from the address.
    EXPECT_EQ(reading.Device.BluetoothContainerKey, DeviceId("c1", std::nullopt));
    EXPECT_EQ(reading.Device.SourceLabel, "Windows 蓝牙");
    EXPECT_EQ(reading.Device.Source, AdaptationSource::Generic);
    EXPECT_EQ(reading.ProtocolSummary, "蓝牙属性（由 Windows 提供）；HID++ —；功能索引 —；电量属性 50");
    reading = FromProperty(Node("c1", std::nullopt, std::nullopt), kNow);
    EXPECT_EQ(reading.Link, LinkState::Asleep);
    EXPECT_EQ(reading.ProtocolSummary, "蓝牙属性（由 Windows 提供）；HID++ —；功能索引 —；电量属性 —");
    auto spoofed = Node("c1", 10, true);
    // The override character is stripped. A name left with nothing but a space and a control
    // character falls back to the default device name.
    spoofed.Name = "\u202Egnp.exe";
    EXPECT_EQ(FromProperty(spoofed, kNow).Device.Name, "gnp.exe");
    spoofed.Name = "\u202E \u0001";
    EXPECT_EQ(FromProperty(spoofed, kNow).Device.Name, "蓝牙设备");
}

TEST(BluetoothBattery, CombinesTheNodesOfOneDevice) {
    auto device = Node("c1", 80, true, 0xD0BCC1234567ull);
    device.Name = "";
    BluetoothDevice service{.Container = "c1", .Name = "MX Master 3", .Kind = DeviceKind::Other, .Connected = false};
    BluetoothDevice other{.Container = "c1", .Name = " ", .Percentage = 30};
    // The name comes from a non-blank node, while level, connection, address and kind come from
    // the node marked DeviceNode. So the other node's level of 30 and the service's false
    // connection are both passed over.
    const auto combined = CombineNodes({service, device, other});
    EXPECT_TRUE(combined.DeviceNode);
    EXPECT_EQ(combined.Name, "MX Master 3");
    EXPECT_EQ(combined.Percentage, 80);
    EXPECT_EQ(combined.Connected, true);
    EXPECT_EQ(combined.Address, 0xD0BCC1234567ull);
    EXPECT_EQ(combined.Kind, DeviceKind::Mouse);
    EXPECT_EQ(CombineNodes({BluetoothDevice{.Container = "c"}}).Name, "蓝牙设备");
}

TEST(BluetoothBattery, MergeKeepsTheBetterOfAdapterAndWindowsReadings) {
    const auto node = Node("C1", 55, true);
    // Containers match regardless of case (c1 against C1). The adapter's level of 40 beats the
    // node's 55, the id becomes the container id, the adapter's name stays, and the kind is taken
    // from the node.
    auto merged = Merge({AdapterReading("c1", 40, LinkState::Online)}, {node}, kNow);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].Percentage, 40);
    EXPECT_EQ(merged[0].Device.Id, DeviceId("C1", std::nullopt));
    EXPECT_EQ(merged[0].Device.Name, "MX Master 3S");  // learnt over HID++
    EXPECT_EQ(merged[0].Device.Kind, DeviceKind::Mouse);

    merged = Merge({AdapterReading("c1", std::nullopt, LinkState::Asleep)}, {node}, kNow);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].Percentage, 55);
    EXPECT_EQ(merged[0].Link, LinkState::Online);
    EXPECT_EQ(merged[0].Device.Name, "MX Master 3S");

    // Without a matching node, an Offline adapter reading with no level is reported as Asleep, and
    // one with a level keeps Online.
    merged = Merge({AdapterReading("zz", std::nullopt, LinkState::Offline)}, {}, kNow);
    EXPECT_EQ(merged[0].Link, LinkState::Asleep);
    merged = Merge({AdapterReading("zz", 20, LinkState::Online)}, {}, kNow);
    EXPECT_EQ(merged[0].Link, LinkState::Online);
    EXPECT_EQ(merged[0].Percentage, 20);
}

TEST(BluetoothBattery, ReadingsOfOneContainerCollapse) {
    DeviceIdentity wired{.Id = "razer-90b:r", .Connection = DeviceConnection::Receiver};
    const BatteryReading passThrough(wired, 70, false, ChargingState::Unknown, LinkState::Online, kNow, ReadIssue::None);
    auto first = AdapterReading("", std::nullopt, LinkState::Offline);
    first.Device.BluetoothContainerKey = "bluetooth:K";
    auto second = first;
    second.Device.Id = "other";
    second.Link = LinkState::Online;
    second.Percentage = 10;
    // The two readings that share a container key collapse to the Online one with a level. The
    // reading without a key passes through unchanged, ahead of it.
    auto merged = Merge({first, passThrough, second}, {}, kNow);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], passThrough);
    EXPECT_EQ(merged[1].Percentage, 10);
    EXPECT_EQ(merged[1].Device.Id, "other");
    // A node that paired with nothing adds its own reading.
    merged = Merge({}, {Node("c9", 33, true)}, kNow);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].Percentage, 33);
}

}  // namespace
}  // namespace Tovra::Core
