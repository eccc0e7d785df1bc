#include <gtest/gtest.h>

#include <typeinfo>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/CorsairAdapter.h"
#include "core/adapters/HyperXHeadsetAdapter.h"
#include "core/adapters/LogitechHeadsetAdapter.h"
#include "core/adapters/LogitechHidppAdapter.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

TEST(AdapterRegistryDefault, ListsTheBuiltAdaptersInDetectionOrder) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    ASSERT_EQ(registry.Adapters().size(), 4u);
    EXPECT_EQ(typeid(*registry.Adapters()[0]), typeid(LogitechHidppAdapter));
    EXPECT_EQ(typeid(*registry.Adapters()[1]), typeid(LogitechHeadsetAdapter));
    EXPECT_EQ(typeid(*registry.Adapters()[2]), typeid(HyperXHeadsetAdapter));
    EXPECT_EQ(typeid(*registry.Adapters()[3]), typeid(CorsairAdapter));
    EXPECT_NO_THROW(AdapterRegistry::CreateDefault(460800));
    EXPECT_THROW(AdapterRegistry::CreateDefault(9600), ArgumentOutOfRangeError);
}

TEST(AdapterRegistryDefault, RefreshOfSleepingDevicesIgnoresOtherAdapters) {
    const auto registry = AdapterRegistry::CreateDefault(115200);
    auto adapter = std::make_shared<Testing::FakeAdapter>();
    const DetectedDevice other{.Adapter = adapter, .Target = Testing::TestTarget(HidInterface{.ReceiverId = "r", .Path = "p"})};
    EXPECT_TRUE(registry.RefreshSleepingLogitech(other, nullptr, {}, {}).empty());
    EXPECT_EQ(adapter->ReadCalls.load(), 0);
    EXPECT_NO_THROW(registry.ResetPollingCaches());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
