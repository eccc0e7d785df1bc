/*
 * Tests for the core value records: equality and hashing of identities, readings and HID
 * interfaces, the range check on a reading's percentage, the endpoint variant, shared lists
 * compared by identity, and the text form of a reading. Mouse gives a fixed identity that each
 * test changes one member of. At builds a time from seconds since the epoch, with an optional
 * offset in minutes.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/DeviceRecords.h"
#include "core/Errors.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

DeviceIdentity Mouse() {
    return DeviceIdentity{.Id = "hyperx:abc", .Name = "Pulsefire", .Kind = DeviceKind::Mouse,
                          .Source = AdaptationSource::Catalog, .Verification = VerificationTier::DocsOnly,
                          .Connection = DeviceConnection::Receiver};
}

DateTimeOffset At(std::int64_t seconds, std::int32_t offsetMinutes = 0) {
    return DateTimeOffset{UtcTime{std::chrono::seconds(seconds)}, offsetMinutes};
}

TEST(DeviceIdentity, AnyMemberDifferenceMakesAnotherDevice) {
    const DeviceIdentity base = Mouse();
    std::vector<std::pair<const char*, DeviceIdentity>> variants;
    // Each variant copies the base and changes one member through the lambda, so every member, the
    // Id's letter case included, must take part in equality.
    auto add = [&](const char* name, auto change) {
        DeviceIdentity copy = base;
        change(copy);
        variants.emplace_back(name, copy);
    };
    add("Id case", [](DeviceIdentity& d) { d.Id = "HyperX:abc"; });
    add("Name", [](DeviceIdentity& d) { d.Name = "Other"; });
    add("Kind", [](DeviceIdentity& d) { d.Kind = DeviceKind::Headset; });
    add("Source", [](DeviceIdentity& d) { d.Source = AdaptationSource::Generic; });
    add("Verification", [](DeviceIdentity& d) { d.Verification = VerificationTier::HardwareVerified; });
    add("Connection", [](DeviceIdentity& d) { d.Connection = DeviceConnection::Bluetooth; });
    add("Passive", [](DeviceIdentity& d) { d.UsesPassiveBatteryReports = true; });
    add("NameFromHidpp", [](DeviceIdentity& d) { d.NameFromHidpp = true; });
    add("ContainerKey", [](DeviceIdentity& d) { d.BluetoothContainerKey = "bluetooth:00"; });
    add("SourceLabel", [](DeviceIdentity& d) { d.SourceLabel = "USB 充电线"; });
    for (const auto& [name, variant] : variants) {
        SCOPED_TRACE(name);
        EXPECT_NE(variant, base);
    }
    DeviceIdentity same = base;
    EXPECT_EQ(same, base);
    // Equal identities must hash alike so they can serve as keys in hashed containers.
    EXPECT_EQ(std::hash<DeviceIdentity>{}(same), std::hash<DeviceIdentity>{}(base));
}

TEST(BatteryReading, RefusesPercentagesOutsideZeroToHundred) {
    // Both ends, 0 and 100, and a missing level are accepted. For -1 and 101 the constructor must
    // throw ArgumentOutOfRangeError naming Percentage, and FAIL catches a constructor that returns
    // normally.
    for (std::optional<int> ok : {std::optional<int>(0), std::optional<int>(100), std::optional<int>()}) {
        EXPECT_NO_THROW(BatteryReading(Mouse(), ok, false, ChargingState::Unknown, LinkState::Online, At(0),
                                       ReadIssue::None));
    }
    for (int bad : {-1, 101}) {
        SCOPED_TRACE(bad);
        try {
            BatteryReading(Mouse(), bad, false, ChargingState::Unknown, LinkState::Online, At(0), ReadIssue::None);
            FAIL() << "accepted " << bad;
        } catch (const ArgumentOutOfRangeError& e) {
            EXPECT_EQ(e.ParamName(), "Percentage");
        }
    }
}

TEST(BatteryReading, SameInstantWithOtherOffsetIsEqual) {
    const BatteryReading utc(Mouse(), 50, false, ChargingState::Charging, LinkState::Online, At(1000, 0),
                             ReadIssue::None, "ok");
    const BatteryReading beijing(Mouse(), 50, false, ChargingState::Charging, LinkState::Online, At(1000, 480),
                                 ReadIssue::None, "ok");
    // Equality and the hash compare the instant, not the offset: 1000 s at offset 0 and at offset
    // 480 minutes are the same reading. One second later, or an added Bluetooth address, makes a
    // different reading.
    EXPECT_EQ(utc, beijing);
    EXPECT_EQ(std::hash<BatteryReading>{}(utc), std::hash<BatteryReading>{}(beijing));

    BatteryReading later = utc;
    later.ReadAt = At(1001);
    EXPECT_NE(later, utc);
    BatteryReading withAddress = utc;
    withAddress.BluetoothAddress = 0x112233445566ull;
    EXPECT_NE(withAddress, utc);
}

TEST(HidInterface, OpenFlagsAndRequiredIdsTakePartInEquality) {
    const HidInterface found{.ReceiverId = "r", .Path = "p", .VendorId = 0x046D, .ProductId = 0xC539};
    HidInterface readOnly = found;
    readOnly.ReadOnly = true;
    HidInterface withId = found;
    withId.RequiredFeatureReportId = 0x05;
    EXPECT_NE(readOnly, found);
    EXPECT_NE(withId, found);
    // The hash must also take ReadOnly into account, not just equality.
    EXPECT_NE(std::hash<HidInterface>{}(readOnly), std::hash<HidInterface>{}(found));
}

TEST(HidInterface, ExternalReceiverBus) {
    struct Case {
        HidBus Bus;
        bool BluetoothHid;
        bool Expected;
    };
    // In these cases, USB and Bluetooth buses are external regardless of the flag, while a non-USB
    // bus is external only when the interface is Bluetooth HID.
    for (const Case c : {Case{HidBus::Usb, false, true}, Case{HidBus::Usb, true, true},
                         Case{HidBus::Bluetooth, false, true}, Case{HidBus::NonUsb, false, false},
                         Case{HidBus::NonUsb, true, true}}) {
        HidInterface h;
        h.Bus = c.Bus;
        h.BluetoothHid = c.BluetoothHid;
        EXPECT_EQ(h.IsExternalReceiverBus(), c.Expected) << ToString(c.Bus) << " " << c.BluetoothHid;
    }
}

TEST(ReceiverEndpoint, KindComesFirstInEquality) {
    // Variants holding different alternatives differ even with equal receiver ids and paths, and
    // ReceiverIdOf and PathOf read from either alternative.
    const ReceiverEndpoint hid = HidInterface{.ReceiverId = "r", .Path = "p"};
    const ReceiverEndpoint port = UsbSerialPort{.ReceiverId = "r", .Path = "p"};
    EXPECT_NE(hid, port);
    EXPECT_EQ(ReceiverIdOf(port), "r");
    EXPECT_EQ(PathOf(hid), "p");
}

TEST(SharedLists, CompareByIdentityNotContents) {
    const SharedList<std::string> ids{"USB\\VID_054C&PID_0E53"};
    const UsbSerialPort a{.ReceiverId = "r", .Path = "\\\\.\\COM3", .PortName = "COM3", .HardwareIds = ids};
    UsbSerialPort sameList = a;
    UsbSerialPort equalContents = a;
    equalContents.HardwareIds = SharedList<std::string>{"USB\\VID_054C&PID_0E53"};
    // A copy shares the list and compares equal, while a fresh list holding the same string
    // compares unequal. DeviceInventory behaves the same for its Hid list, and a default inventory
    // has an empty Bluetooth list.
    EXPECT_EQ(sameList, a);
    EXPECT_NE(equalContents, a);

    const DeviceInventory inventory{.Hid = {HidInterface{}}};
    DeviceInventory copy = inventory;
    DeviceInventory rebuilt{.Hid = {HidInterface{}}};
    EXPECT_EQ(copy, inventory);
    EXPECT_NE(rebuilt, inventory);
    EXPECT_TRUE(DeviceInventory{}.Bluetooth.empty());
}

TEST(TextForms, NameTheRecordAndItsPublicMembers) {
    const auto text = ToString(BatteryReading(Mouse(), 42, true, ChargingState::Charging, LinkState::Online,
                                              At(86400), ReadIssue::None));
    // The text starts with the record name and the nested identity, and ReadAt prints as UTC with
    // seven fractional digits: At(86400) is one day after the epoch.
    EXPECT_EQ(text.rfind("BatteryReading { Device = DeviceIdentity { Id = hyperx:abc", 0), 0u) << text;
    EXPECT_NE(text.find("ReadAt = 1970-01-02T00:00:00.0000000Z"), std::string::npos) << text;
    EXPECT_NE(text.find("Percentage = 42 }"), std::string::npos) << text;
}

}  // namespace
}  // namespace Tovra::Core
