/*
 * Checks the registry that CreateDefault builds. It tests which concrete adapters the registry
 * holds and in what order, and which values of its first argument are accepted. It also checks
 * that a given passive mouse adapter is the same object the registry keeps, and that refreshing
 * sleeping devices skips devices owned by other adapters. Finally, resetting the polling caches
 * must clear the receiver adapters' protocol confirmations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/LogitechHeadsetAdapter.h"
#include "core/adapters/LogitechHidppAdapter.h"
#include "core/adapters/MouseReceiverAdapter.h"
#include "core/adapters/PassiveMouseAdapter.h"
#include "core/adapters/RapooVt9Adapter.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

// The positions of the adapters built so far, in the order they stand in the default set.
std::vector<std::string> BuiltOrder(const AdapterRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& adapter : registry.Adapters()) {
        // typeid on the dereferenced pointer gives the dynamic type. Types outside these five are
        // skipped, so the list shows only the relative order of these adapters.
        const auto& type = typeid(*adapter);
        if (type == typeid(MouseReceiverAdapter)) names.push_back("MouseReceiver");
        else if (type == typeid(LogitechHidppAdapter)) names.push_back("LogitechHidpp");
        else if (type == typeid(LogitechHeadsetAdapter)) names.push_back("LogitechHeadset");
        else if (type == typeid(PassiveMouseAdapter)) names.push_back("PassiveMouse");
        else if (type == typeid(RapooVt9Adapter)) names.push_back("RapooVt9");
    }
    return names;
}

TEST(AdapterRegistryDefault, ListsTheBuiltAdaptersInDetectionOrder) {
    // 115200 and 460800 are accepted, while 9600 throws ArgumentOutOfRangeError.
    const auto registry = AdapterRegistry::CreateDefault(115200);
    EXPECT_EQ(BuiltOrder(registry), (std::vector<std::string>{"MouseReceiver", "LogitechHidpp", "LogitechHeadset",
                                                              "PassiveMouse", "RapooVt9"}));
    EXPECT_NO_THROW(AdapterRegistry::CreateDefault(460800));
    EXPECT_THROW(AdapterRegistry::CreateDefault(9600), ArgumentOutOfRangeError);
}

TEST(AdapterRegistryDefault, RefreshOfSleepingDevicesIgnoresOtherAdapters) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    auto adapter = std::make_shared<Testing::FakeAdapter>();
    // This device belongs to a fake adapter, not to one of the built-in adapters.
    const DetectedDevice other{.Adapter = adapter, .Target = Testing::TestTarget(HidInterface{.ReceiverId = "r", .Path = "p"})};
    // The null transport goes unused: the call returns empty and the fake records no read.
    EXPECT_TRUE(registry.RefreshSleepingLogitech(other, nullptr, {}, {}).empty());
    EXPECT_EQ(adapter->ReadCalls.load(), 0);
    EXPECT_NO_THROW(registry.ResetPollingCaches());
}

TEST(AdapterRegistryDefault, SharesTheGivenPassiveAdapter) {
    auto passive = std::make_shared<PassiveMouseAdapter>();
    // The last argument supplies the passive adapter. The search below compares pointers, so the
    // registry must hold that very object.
    const auto registry = AdapterRegistry::CreateDefault(115200, nullptr, {}, std::nullopt, passive);
    const auto found = std::find(registry.Adapters().begin(), registry.Adapters().end(),
                                 std::static_pointer_cast<IDeviceAdapter>(passive));
    EXPECT_NE(found, registry.Adapters().end());
}

TEST(AdapterRegistryDefault, ResetForgetsReceiverConfirmations) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    // Confirms path p on every receiver adapter so that the reset has something to clear.
    for (const auto& adapter : registry.Adapters())
        if (auto* receiver = dynamic_cast<MouseReceiverAdapter*>(adapter.get())) receiver->ConfirmPrimary("p");
    registry.ResetPollingCaches();
    for (const auto& adapter : registry.Adapters()) {
        if (auto* receiver = dynamic_cast<MouseReceiverAdapter*>(adapter.get())) {
            // After the reset, no receiver adapter still counts p as confirmed.
            EXPECT_FALSE(receiver->IsProtocolConfirmed("p"));
        }
    }
}

}  // namespace
}  // namespace Tovra::Core::Adapters
