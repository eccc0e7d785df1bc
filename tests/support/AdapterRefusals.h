#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "tests/support/SimulatedTransport.h"

// The refusals every gated maker adapter shares: a blocked collection leaves detection and makes a
// read return the gate's failure; a target whose endpoint no longer matches (another shape, or not
// a HID collection at all) fails with the maker's text. None of them opens anything.
namespace Tovra::Testing {

template <typename Adapter>
void ExpectGateAndMismatchRefusals(const Core::HidInterface& collection, const Core::HidInterface& mismatched,
                                   const std::string& mismatchText) {
    using Core::ReadIssue;
    auto gate = std::make_shared<Core::Adapters::SafetyGateStore>();
    Adapter adapter(gate);
    const auto targets = adapter.Detect(Core::DeviceInventory{.Hid = {collection}});
    ASSERT_EQ(targets.size(), 1u);
    const auto& target = targets[0];
    gate->Block(collection, "回复异常");
    EXPECT_TRUE(adapter.Detect(Core::DeviceInventory{.Hid = {collection}}).empty());

    auto transport = std::make_shared<SimulatedTransport>();
    auto reading = adapter.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Detail, "安全门已拦截：回复异常");
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);

    auto changed = target;
    for (const auto& endpoint : {Core::ReceiverEndpoint(mismatched),
                                 Core::ReceiverEndpoint(Core::UsbSerialPort{.ReceiverId = "r", .Path = "COM3"})}) {
        changed.Endpoint = endpoint;
        reading = Adapter().Read(changed, transport, {}, {});
        EXPECT_EQ(reading.Issue, ReadIssue::IoError);
        EXPECT_EQ(reading.Link, Core::LinkState::Unknown);
        EXPECT_EQ(reading.Detail, mismatchText);
        EXPECT_EQ(Adapter().CheckPresence(changed, transport, {}), std::nullopt);
    }
    EXPECT_TRUE(transport->OpenedPaths().empty());
}

}  // namespace Tovra::Testing
