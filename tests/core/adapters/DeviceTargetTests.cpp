/*
 * Checks how device targets and detected devices compare, report their adapter's capabilities and
 * print. Every target comes from Testing::TestTarget over the one fixed collection that
 * Collection() builds. DetectedDevice pairs an adapter pointer with such a target and answers
 * IsMultiDevice and PresenceKind from that adapter. Targets compare their sibling list by
 * identity, and detected devices compare by adapter object.
 */
#include <gtest/gtest.h>

#include "core/adapters/DetectedDevice.h"
#include "tests/support/Printers.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::FakeAdapter;
using Testing::FakeMultiAdapter;
using Testing::FakePresenceAdapter;
using Testing::FakePushAdapter;

HidInterface Collection() {
    return HidInterface{.ReceiverId = "rx", .Path = "p", .VendorId = 0x1038, .ProductId = 0x12AD};
}

TEST(DeviceTarget, ComparesCollectionListsByIdentity) {
    const auto a = Testing::TestTarget(Collection());
    const auto b = Testing::TestTarget(Collection());
    EXPECT_EQ(a, b);  // both keep the shared empty default

    // A fresh empty list holds the same elements as the default yet compares unequal. So
    // comparison goes by which shared list a target holds, not by what it holds.
    auto freshList = b;
    freshList.SiblingCollections = SharedList<HidInterface>(std::vector<HidInterface>{});
    EXPECT_NE(a, freshList);

    // Each copy below changes one field from an equal target. Each inequality therefore proves
    // that field takes part in the comparison.
    auto otherSlot = b;
    otherSlot.Slot = "255";
    EXPECT_NE(a, otherSlot);
    auto companion = b;
    companion.CompanionCollection = Collection();
    EXPECT_NE(a, companion);
    auto serial = b;
    serial.Endpoint = UsbSerialPort{.ReceiverId = "rx", .Path = "p"};
    EXPECT_NE(a, serial);
}

TEST(DetectedDevice, KnowsItsAdaptersCapabilities) {
    const auto target = Testing::TestTarget(Collection());
    struct Case {
        const char* Name;
        std::shared_ptr<IDeviceAdapter> Adapter;
        bool Multi;
        PresenceProbeKind Kind;
    };
    // Each fake stands for one capability. The plain and multi fakes both report FullPollOnly and
    // differ only in IsMultiDevice.
    const Case cases[] = {
        {"plain", std::make_shared<FakeAdapter>(), false, PresenceProbeKind::FullPollOnly},
        {"multi", std::make_shared<FakeMultiAdapter>(), true, PresenceProbeKind::FullPollOnly},
        {"heartbeat", std::make_shared<FakePresenceAdapter>(PresenceProbeKind::Heartbeat), false,
         PresenceProbeKind::Heartbeat},
        {"push", std::make_shared<FakePushAdapter>(), false, PresenceProbeKind::PushListener},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DetectedDevice device{c.Adapter, target};
        EXPECT_EQ(device.IsMultiDevice(), c.Multi);
        EXPECT_EQ(device.PresenceKind(), c.Kind);
    }
}

// Two fakes of the same type are still different objects, so the devices differ. Equality compares
// the adapter pointer, not the adapter type.
TEST(DetectedDevice, EqualOnlyWithTheSameAdapterObject) {
    const auto target = Testing::TestTarget(Collection());
    auto one = std::make_shared<FakeAdapter>();
    auto another = std::make_shared<FakeAdapter>();
    EXPECT_EQ((DetectedDevice{one, target}), (DetectedDevice{one, target}));
    EXPECT_NE((DetectedDevice{one, target}), (DetectedDevice{another, target}));
}

TEST(DetectedDevice, TextFormNamesAdapterAndTarget) {
    const DetectedDevice device{std::make_shared<FakeMultiAdapter>(), Testing::TestTarget(Collection(), "Mouse")};
    const auto text = ToString(device);
    // rfind from position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(text.rfind("DetectedDevice { Adapter = FakeMultiAdapter, Target = DeviceTarget { Device = ", 0), 0u)
        << text;
    // The tail pins the default slot 0, the capitalised True, and the kind name of the multi fake.
    EXPECT_NE(text.find(", Slot = 0 }, IsMultiDevice = True, PresenceKind = FullPollOnly }"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace Tovra::Core::Adapters
