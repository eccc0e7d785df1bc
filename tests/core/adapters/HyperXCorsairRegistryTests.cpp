/*
 * Checks that the registry from AdapterRegistry::CreateDefault routes simulated collections to
 * HyperXHeadsetAdapter and CorsairAdapter, and that its Read and CheckPresence reach the
 * simulators through one shared SimulatedTransport. The SafetyGateStore passed to CreateDefault
 * stays shared with the caller, so blocks added afterwards change what Detect returns. A second
 * test makes a companion collection fail to open and expects that failure to come back inside the
 * reading.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedCorsair.h"
#include "tests/support/SimulatedHyperXHeadset.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::SimulatedCorsair;
using Testing::SimulatedHyperXHeadset;
using Testing::SimulatedTransport;

// The default set hands the application's gate to both adapters and reads their devices end to end.
TEST(HyperXCorsairRegistry, DefaultSetDetectsAndReadsBothMakers) {
    // Held by shared pointer so the blocks added at the end land in the same store the registry
    // consults.
    auto gate = std::make_shared<SafetyGateStore>();
    const auto registry = AdapterRegistry::CreateDefault(115200, gate);
    const auto hyperx = SimulatedHyperXHeadset::Collection("h", HyperXProtocolKind::CloudAlpha);
    const auto corsair = SimulatedCorsair::Collection("c", 0x1BDC);
    const DeviceInventory inventory{.Hid = {corsair, hyperx}};

    auto transport = std::make_shared<SimulatedTransport>();
    // The simulators answer on this transport; no level is set, so the expected 80 and 55 are
    // their default answers.
    SimulatedHyperXHeadset headset(*transport, hyperx);
    SimulatedCorsair mouse(*transport, corsair);
    const auto detected = registry.Detect(inventory);
    ASSERT_EQ(detected.size(), 2u);
    EXPECT_EQ(typeid(*detected[0].Adapter), typeid(HyperXHeadsetAdapter));  // detection order, not inventory order
    EXPECT_EQ(typeid(*detected[1].Adapter), typeid(CorsairAdapter));
    EXPECT_EQ(registry.Read(detected[0], transport, {}, {}).Percentage, 80);
    EXPECT_EQ(registry.Read(detected[1], transport, {}, {}).Percentage, 55);
    EXPECT_EQ(registry.CheckPresence(detected[1], transport, {})->Connection, DeviceConnection::Receiver);

    // Blocking both collections by the HidInterface values they were detected from leaves nothing
    // for the next Detect, so detection consults the gate on each call, not only at creation.
    gate->Block(hyperx, "回复异常");
    gate->Block(corsair, "回复异常");
    EXPECT_TRUE(registry.Detect(inventory).empty());
}

// A dongle that vanishes part-way through a Cloud III S read becomes a reading, not an escape.
TEST(HyperXCorsairRegistry, VanishedCloud3SDongleBecomesAReading) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    const auto main = SimulatedHyperXHeadset::Collection("s", HyperXProtocolKind::Cloud3S);
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedHyperXHeadset headset(*transport, main);
    // Only the companion fails, with a Disconnected issue; the main collection still opens.
    headset.Companion().FailOpen(ReadIssue::Disconnected, "设备已断开");
    // The main collection and its companion together make one target, not two.
    const auto detected = registry.Detect(DeviceInventory{.Hid = {main, SimulatedHyperXHeadset::CompanionOf(main)}});
    ASSERT_EQ(detected.size(), 1u);
    // The failed open must arrive as data: the issue carries through, the link is Offline and
    // there is no percentage.
    const auto reading = registry.Read(detected[0], transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::Disconnected);
    EXPECT_EQ(reading.Link, LinkState::Offline);
    EXPECT_EQ(reading.Percentage, std::nullopt);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
