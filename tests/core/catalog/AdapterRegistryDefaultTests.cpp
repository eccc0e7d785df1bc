/*
 * Tests the adapter set built by AdapterRegistry::CreateDefault. It checks the concrete adapter
 * types and their detection order, and that the baud rate reaches the Sony adapter, with a low
 * rate rejected. It also checks that a caller-supplied passive adapter is shared rather than
 * replaced, and that ResetPollingCaches clears per-adapter state. Several tests reach adapters by
 * fixed index (Finalmouse at 0, Sony at 1), so they depend on the order asserted in the first
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

// The expected list fixes the detection order; later tests cast Adapters()[0] and Adapters()[1]
// directly, so reordering the default set breaks them as well.
TEST(AdapterRegistryDefault, ListsAllAdaptersInDetectionOrder) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    const std::vector<std::type_index> expected{
        typeid(FinalmouseAdapter),   typeid(SonyInzoneAdapter),      typeid(MouseReceiverAdapter),
        typeid(LogitechHidppAdapter), typeid(LogitechHeadsetAdapter), typeid(RazerFeatureAdapter),
        typeid(RazerHeadsetAdapter), typeid(AsusHidAdapter),          typeid(AsusOmniAdapter),
        typeid(MchoseKbAdapter),     typeid(MchoseMouseAdapter),      typeid(PassiveMouseAdapter),
        typeid(RapooVt9Adapter),     typeid(SteelSeriesAdapter),      typeid(HyperXHeadsetAdapter),
        typeid(CorsairAdapter),      typeid(SplitCompxAdapter),       typeid(ExtendedPeripheralsAdapter)};
    std::vector<std::type_index> built;
    // typeid on a dereferenced polymorphic pointer yields the dynamic type, so this compares
    // concrete adapter classes rather than IDeviceAdapter.
    for (const auto& adapter : registry.Adapters()) built.emplace_back(typeid(*adapter));
    EXPECT_EQ(built, expected);
    // Index 1 is SonyInzoneAdapter per the expected list; a fresh registry built with 460800 shows
    // the baud rate is forwarded unchanged.
    EXPECT_EQ(static_cast<SonyInzoneAdapter&>(*AdapterRegistry::CreateDefault(460800).Adapters()[1]).BaudRate(), 460800);
    // 115200 and 460800 are accepted while 9600 throws ArgumentOutOfRangeError from the factory
    // itself.
    EXPECT_THROW(AdapterRegistry::CreateDefault(9600), ArgumentOutOfRangeError);
}

TEST(AdapterRegistryDefault, RefreshOfSleepingDevicesIgnoresOtherAdapters) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    auto adapter = std::make_shared<Testing::FakeAdapter>();
    // The device is attributed to a FakeAdapter that belongs to no adapter in the registry.
    const DetectedDevice other{.Adapter = adapter, .Target = Testing::TestTarget(HidInterface{.ReceiverId = "r", .Path = "p"})};
    // An empty result together with zero ReadCalls shows the refresh returned without reading
    // through the foreign adapter.
    EXPECT_TRUE(registry.RefreshSleepingLogitech(other, nullptr, {}, {}).empty());
    EXPECT_EQ(adapter->ReadCalls.load(), 0);
    EXPECT_NO_THROW(registry.ResetPollingCaches());
}

TEST(AdapterRegistryDefault, CacheResetForgetsTheSonyBackoff) {
    const auto registry = AdapterRegistry::CreateDefault(115200, nullptr, [] { return false; });
    auto& sony = static_cast<SonyInzoneAdapter&>(*registry.Adapters()[1]);
    // Two recorded timeouts on the same port are enough to put it into backoff; querying "com7"
    // shows the port name is matched regardless of case.
    sony.RecordTimeout("COM7");
    sony.RecordTimeout("COM7");
    ASSERT_TRUE(sony.IsBackedOff("com7"));
    registry.ResetPollingCaches();
    EXPECT_FALSE(sony.IsBackedOff("COM7"));
}

TEST(AdapterRegistryDefault, SharesTheGivenPassiveAdapter) {
    auto passive = std::make_shared<PassiveMouseAdapter>();
    // The passive adapter is the fifth argument; the others are passed as null, empty callable and
    // nullopt.
    const auto registry = AdapterRegistry::CreateDefault(115200, nullptr, {}, std::nullopt, passive);
    // std::find compares shared_ptr values by the pointer they hold, so a hit means the registry
    // holds this very object.
    const auto found = std::find(registry.Adapters().begin(), registry.Adapters().end(),
                                 std::static_pointer_cast<IDeviceAdapter>(passive));
    EXPECT_NE(found, registry.Adapters().end());
}

TEST(AdapterRegistryDefault, ResetForgetsReceiverConfirmations) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    auto& finalmouse = static_cast<FinalmouseAdapter&>(*registry.Adapters()[0]);
    finalmouse.Confirm("ulx-path");
    // dynamic_cast picks out every receiver adapter in the set, so each one gets a confirmed
    // primary for path "p".
    for (const auto& adapter : registry.Adapters())
        if (auto* receiver = dynamic_cast<MouseReceiverAdapter*>(adapter.get())) receiver->ConfirmPrimary("p");
    registry.ResetPollingCaches();
    for (const auto& adapter : registry.Adapters()) {
        if (auto* receiver = dynamic_cast<MouseReceiverAdapter*>(adapter.get())) {
            EXPECT_FALSE(receiver->IsProtocolConfirmed("p"));
        }
    }
    // The same reset also clears the Finalmouse confirmation made before it.
    EXPECT_FALSE(finalmouse.IsConfirmed("ULX-PATH"));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
