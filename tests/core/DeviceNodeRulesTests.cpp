/*
 * Tests for the rules that read Windows instance ids and interface paths: finding the USB node
 * above a HID collection, choosing a receiver id when that walk fails, classifying the bus,
 * reading hex tags, and taking Bluetooth addresses from instance ids. Ancestor lists run from the
 * nearest parent upward.
 */
#include <gtest/gtest.h>

#include "core/HidBusClassifier.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

using Ancestors = std::vector<std::string>;

TEST(HidBusClassifier, FindsTheReceiverAboveItsCollections) {
    struct Case {
        const char* Name;
        Ancestors Chain;
        std::optional<std::string> Expected;
    };
    // The walk moves from an interface node to its composite parent only when vendor and product
    // match. It skips non-USB nodes, accepts a lower-case usb prefix, and stops with no result at
    // a Bluetooth enumerator node.
    const Case cases[] = {
        {"CompositeDeviceAboveInterface",
         {"USB\\VID_046D&PID_C539&MI_02\\6&1", "USB\\VID_046D&PID_C539\\5&2"},
         "USB\\VID_046D&PID_C539\\5&2"},
        {"ParentOfOtherProductKeepsInterface",
         {"USB\\VID_046D&PID_C539&MI_02\\6&1", "USB\\VID_046D&PID_C53A\\5&2"},
         "USB\\VID_046D&PID_C539&MI_02\\6&1"},
        {"NonUsbNodesPassedOver", {"HID\\X\\1", "usb\\vid_1234&pid_0001\\9"}, "usb\\vid_1234&pid_0001\\9"},
        {"BluetoothEndsTheWalk", {"BTHENUM\\{00001124-0000-1000-8000-00805f9b34fb}\\7", "USB\\VID_0A12&PID_0001\\1"},
         std::nullopt},
        {"NoUsbNode", {"ACPI\\PNP0303\\0", "HTREE\\ROOT\\0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HidBusClassifier::FindUsbAncestor(c.Chain), c.Expected);
    }
}

TEST(HidBusClassifier, ResolvesFallbackReceiverIds) {
    // A USB instance id is its own receiver id, and a HID node takes its USB ancestor when the
    // walk finds one.
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId("USB\\VID_054C&PID_0E53\\1", "path", {}),
              "USB\\VID_054C&PID_0E53\\1");
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId(
                  "HID\\VID_046D&PID_C539&MI_02\\7&1", "path",
                  {"USB\\VID_046D&PID_C539&MI_02\\6&1", "USB\\VID_046D&PID_C539\\5&2"}),
              "USB\\VID_046D&PID_C539\\5&2");
    // A Bluetooth HID node keeps its own id: the radio above it is shared by every device.
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId("HID\\{00001124}_VID&0002046D_PID&B023\\8", "path",
                                                          {"BTHENUM\\{00001124-0000-1000-8000-00805f9b34fb}\\7"}),
              "HID\\{00001124}_VID&0002046D_PID&B023\\8");
    // An htree root ancestor is passed over and the node keeps its own id, while an ACPI ancestor
    // is returned. An empty instance id falls back to the path.
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId("HID\\X\\1", "path", {"htree\\root\\0"}), "HID\\X\\1");
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId("HID\\X\\1", "path", {"ACPI\\PNP\\0"}), "ACPI\\PNP\\0");
    EXPECT_EQ(HidBusClassifier::ResolveFallbackReceiverId("", "path", {}), "path");
}

TEST(HidBusClassifier, ClassifiesBuses) {
    // Bluetooth follows from an enumerator ancestor or from the service id in the path alone. A
    // USB instance id or any USB ancestor gives Usb, and other ancestors give NonUsb.
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#x", "HID\\X\\1", {"BTHENUM\\DEV_D0BCC1234567\\8"}), HidBus::Bluetooth);
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#vid_046d&pid_c539#1", "HID\\VID_046D&PID_C539\\1", {}), HidBus::Usb);
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#x", "HID\\X\\1", {"ACPI\\PNP0303\\0"}), HidBus::NonUsb);
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#x", "USB\\VID_1&PID_2\\1", {}), HidBus::Usb);
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#x", "HID\\X\\1", {"HID\\Y\\2", "USB\\VID_1\\3"}), HidBus::Usb);
    EXPECT_EQ(HidBusClassifier::Classify("\\\\?\\hid#{00001812-0000-1000-8000-00805f9b34fb}_dev_vid&02046d_pid&b023",
                                         "HID\\X\\1", {}),
              HidBus::Bluetooth);
}

TEST(HidBusClassifier, ReadsHexTags) {
    // The tag matches in any case and needs the full count of hex digits after it, so too few
    // digits or non-hex ones give nothing.
    EXPECT_EQ(HidBusClassifier::ReadHexTag("\\\\?\\hid#vid_046d&pid_c539&mi_02#7", "VID_", 4), 0x046D);
    EXPECT_EQ(HidBusClassifier::ReadHexTag("x&mi_02#7", "MI_", 2), 0x02);
    EXPECT_EQ(HidBusClassifier::ReadHexTag("vid_04", "VID_", 4), std::nullopt);
    EXPECT_EQ(HidBusClassifier::ReadHexTag("vid_04zz&", "VID_", 4), std::nullopt);
    EXPECT_EQ(HidBusClassifier::ReadHexTag("no tag", "VID_", 4), std::nullopt);
}

TEST(BluetoothHidPath, RecognisesBluetoothTexts) {
    EXPECT_TRUE(BluetoothHidPath::IsBluetooth("\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_pid&b023#9"));
    EXPECT_TRUE(BluetoothHidPath::IsBluetooth("BTHLEDEVICE\\{00001812}_DEV_VID&02046D\\8"));
    EXPECT_TRUE(BluetoothHidPath::IsBluetooth("bthenum\\anything"));
    EXPECT_FALSE(BluetoothHidPath::IsBluetooth("USB\\VID_046D&PID_C539\\5"));
    // The vendor field is read from both padded forms, eight digits and six, with the id in the
    // last four. ReadId rejects a non-hex letter right after the id.
    EXPECT_EQ(BluetoothHidPath::UsbVendorId("x_vid&0002046d_pid&b023"), 0x046D);
    EXPECT_EQ(BluetoothHidPath::UsbVendorId("x_dev_vid&02046d_pid&b023"), 0x046D);
    EXPECT_EQ(BluetoothHidPath::ReadId("x_pid&b023", "_PID&"), 0xB023);
    EXPECT_EQ(BluetoothHidPath::ReadId("x_pid&b023&col01", "_PID&"), 0xB023);
    EXPECT_EQ(BluetoothHidPath::ReadId("x_pid&b023x", "_PID&"), std::nullopt);
}

TEST(BluetoothHidPath, ParsesAddressesFromInstanceIds) {
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress("BTHENUM\\DEV_D0BCC1234567\\8&1"), 0xD0BCC1234567ull);
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress("bthle\\dev_d0bcc1234567\\8&1"), 0xD0BCC1234567ull);
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress("BTHENUM\\DEV_000000000000\\8"), std::nullopt);
    // In the local-manufacturer form, the address is the 12 hex digits after the last ampersand,
    // ended by an underscore. A non-hex letter after them rejects it.
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress(
                  "BTHENUM\\{0000110b-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002\\7&2&D0BCC1234567_C00000000"),
              0xD0BCC1234567ull);
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress("BTHENUM\\{x}_LOCALMFG&0002\\7&2&D0BCC1234567Z"), std::nullopt);
    EXPECT_EQ(BluetoothHidPath::ParseBluetoothAddress("USB\\VID_1\\2"), std::nullopt);
    // The address is taken from whichever list entry parses, here the second.
    EXPECT_EQ(BluetoothHidPath::FindBluetoothAddress({"HID\\X\\1", "BTHENUM\\DEV_0000000000AB\\2"}), 0xABull);
}

}  // namespace
}  // namespace Tovra::Core
