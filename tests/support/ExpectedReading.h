#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/DeviceRecords.h"

// What a table of adapter cases expects of one reading, checked member by member so that a failure
// names the member that differs.
namespace Tovra::Testing {

struct ExpectedReading {
    std::optional<int> Percentage{};
    bool Estimated = false;
    Core::ChargingState Charging = Core::ChargingState::Unknown;
    Core::LinkState Link = Core::LinkState::Unknown;
    Core::ReadIssue Issue = Core::ReadIssue::None;
    // A view, not a string: tables of these stay trivially destructible, which keeps g++'s
    // maybe-uninitialized warning (a false alarm on optional<string> in const arrays) away.
    std::optional<std::string_view> Detail{};
};

void ExpectReading(const Core::BatteryReading& reading, const ExpectedReading& expected);

}  // namespace Tovra::Testing
