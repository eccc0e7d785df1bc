#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/SafetyGateStore.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedMachine.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::SimulatedMachine;
using Testing::SimulatedTransport;

struct DefaultSetMachine : ::testing::Test {
    std::shared_ptr<SimulatedTransport> transport = std::make_shared<SimulatedTransport>();
    SimulatedMachine desk{*transport, std::chrono::milliseconds(0)};
    AdapterRegistry registry =
        AdapterRegistry::CreateDefault(115200, std::make_shared<SafetyGateStore>(), [] { return false; });

    DeviceInventory Reversed() const {
        std::vector<HidInterface> hid(desk.Inventory().Hid.begin(), desk.Inventory().Hid.end());
        std::reverse(hid.begin(), hid.end());
        return DeviceInventory{.Hid = std::move(hid), .Serial = desk.Inventory().Serial};
    }

    // Receiver id -> the adapters that claimed it, in detection order.
    static std::map<std::string, std::vector<std::type_index>> Claims(const std::vector<DetectedDevice>& detected) {
        std::map<std::string, std::vector<std::type_index>> claims;
        for (const auto& device : detected)
            claims[ReceiverIdOf(device.Target.Endpoint)].emplace_back(typeid(*device.Adapter));
        return claims;
    }
};

// Every receiver on the desk is claimed by exactly the adapter that serves its maker, and by no
// other, whatever order discovery lists the collections in.
TEST_F(DefaultSetMachine, EachMakerIsDetectedByItsOwnAdapterOnly) {
    for (const auto& inventory : {desk.Inventory(), Reversed()}) {
        const auto claims = Claims(registry.Detect(inventory));
        EXPECT_EQ(claims.size(), desk.Members().size());
        for (const auto& member : desk.Members()) {
            SCOPED_TRACE(member.ReceiverId);
            const auto found = claims.find(member.ReceiverId);
            ASSERT_NE(found, claims.end());
            EXPECT_EQ(found->second, std::vector<std::type_index>{member.Adapter});
        }
    }
}

// Detection lists the devices in the default set's order, not in the inventory's.
TEST_F(DefaultSetMachine, DetectionFollowsTheAdapterOrder) {
    std::vector<std::string> order;
    for (const auto& device : registry.Detect(Reversed())) {
        const auto receiver = ReceiverIdOf(device.Target.Endpoint);
        if (order.empty() || order.back() != receiver) order.push_back(receiver);
    }
    std::vector<std::string> expected;
    for (const auto& member : desk.Members()) expected.push_back(member.ReceiverId);
    EXPECT_EQ(order, expected);
}

// A full poll of the desk: every device is read through the registry and is online with a level.
TEST_F(DefaultSetMachine, FullPollReadsEveryMaker) {
    desk.BeforePoll();
    const auto detected = registry.Detect(desk.Inventory());
    for (const auto& device : detected) {
        SCOPED_TRACE(ReceiverIdOf(device.Target.Endpoint));
        const auto readings = registry.ReadDevices(device, transport, {}, {});
        ASSERT_FALSE(readings.empty());
        for (const auto& reading : readings) {
            SCOPED_TRACE(reading.Device.Id);
            EXPECT_EQ(reading.Link, LinkState::Online) << reading.Detail.value_or("");
            EXPECT_TRUE(reading.Percentage.has_value());
        }
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
