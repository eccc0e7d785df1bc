/*
 * Builds simulated collections for seven devices on one transport, scripts each device's answer,
 * and checks that the default registry's Detect gives each device id exactly one adapter type and
 * that Read returns the scripted percentage. The split device is two collections, command and
 * reply, under one receiver id, and three devices share ExtendedPeripheralsAdapter under ids
 * prefixed ext:.
 */
#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedSmallMakers.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Hex;

// One receiver of each small maker, each behind its own receiver id: the default set routes each
// to exactly its adapter, and a full read of each writes only whitelisted frames.
TEST(SmallMakerRegistry, EachReceiverGoesToItsAdapter) {
    const auto ulx = Testing::UlxCollection("ulx", "p-ulx");
    const auto kb = Testing::MchoseKbCollection("kb", "p-kb");
    const auto mouse = Testing::MchoseMouseCollection("mouse", "p-mouse", 0x3837, 0x100B);
    // Command and reply share receiver id split and differ only in path, so they form one target.
    const auto command = Testing::SplitCommandCollection("split", "p-cmd", 0x260D, 0x1074);
    const auto reply = Testing::SplitReplyCollection("split", "p-rep", 0x260D, 0x1074);
    const auto v3 = Testing::ExtendedCollection("v3", "p-v3", 0x3837, 0x1014);
    const auto scyrox = Testing::ExtendedCollection("scyrox", "p-scyrox", 0x395A, 0x0004);
    const auto pulsar = Testing::ExtendedCollection("pulsar", "p-pulsar", 0x3710, 0x5403);

    auto transport = std::make_shared<Testing::SimulatedTransport>();
    // Each device is scripted by the request prefix it will see, by output or feature report, with
    // the reply its adapter should decode.
    Testing::SimulatedUlx::Answer(transport->AddHid(ulx), {.Percentage = 80, .Charging = 0});
    transport->AddHid(kb).OnOutput("13 4A", {Hex(Testing::MchoseKbReply(50, true))});
    transport->AddHid(mouse).OnSetFeature("11 F9", Hex(Testing::MchoseMouseReply(0x11, 21, 60, 0)));
    auto& commandDevice = transport->AddHid(command);
    // Requests written to the command collection are answered on the reply collection, at level
    // 70.
    Testing::SimulatedSplitCompx::Answer(commandDevice, transport->AddHid(reply), 70, 0);
    transport->AddHid(v3).OnOutput("4D 01", {Hex(Testing::MchoseV3Reply(88, 0))});
    transport->AddHid(scyrox).OnOutput("08 2E", {Hex(Testing::ScyroxReply(8, 66, 0, 4))});
    transport->AddHid(pulsar).OnSetFeature("00 00 08 81", Hex(Testing::PulsarReply(77)));

    const auto registry = AdapterRegistry::CreateDefault(115200);
    const auto detected =
        registry.Detect(DeviceInventory{.Hid = {ulx, kb, mouse, command, reply, v3, scyrox, pulsar}});
    // emplace keeps the first adapter seen for an id, so the separate size check catches a device
    // detected twice.
    std::map<std::string, std::type_index> routed;
    for (const auto& device : detected) routed.emplace(device.Target.Device.Id, typeid(*device.Adapter));
    const std::map<std::string, std::type_index> expected{
        {"ulx:ulx", typeid(FinalmouseAdapter)},        {"mchose-kb:kb", typeid(MchoseKbAdapter)},
        {"mchose-mouse:mouse", typeid(MchoseMouseAdapter)}, {"split-compx:split", typeid(SplitCompxAdapter)},
        {"ext:v3", typeid(ExtendedPeripheralsAdapter)}, {"ext:scyrox", typeid(ExtendedPeripheralsAdapter)},
        {"ext:pulsar", typeid(ExtendedPeripheralsAdapter)}};
    EXPECT_EQ(routed, expected);
    EXPECT_EQ(detected.size(), expected.size());

    // The levels scripted above: 80, 50, 60, 70, 88, 66 and 77.
    const std::map<std::string, int> percentages{{"ulx:ulx", 80},           {"mchose-kb:kb", 50},
                                                 {"mchose-mouse:mouse", 60}, {"split-compx:split", 70},
                                                 {"ext:v3", 88},            {"ext:scyrox", 66},
                                                 {"ext:pulsar", 77}};
    for (const auto& device : detected) {
        SCOPED_TRACE(device.Target.Device.Id);
        const auto reading = registry.Read(device, transport, {}, {});
        // at throws for an id missing from the map, and the reading's Detail is printed on a
        // mismatch to show why the read failed.
        EXPECT_EQ(reading.Percentage, percentages.at(device.Target.Device.Id)) << reading.Detail.value_or("");
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
