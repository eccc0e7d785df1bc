#pragma once
#include <optional>
#include <string>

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
    std::optional<std::string> Detail{};
};

void ExpectReading(const Core::BatteryReading& reading, const ExpectedReading& expected);

}  // namespace Tovra::Testing
