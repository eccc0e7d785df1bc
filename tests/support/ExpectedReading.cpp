/*
 * Compares a reading with one table row member by member, so a failure names the member; the
 * expected Detail view becomes an optional string to compare with the reading's.
 */
#include "tests/support/ExpectedReading.h"

#include <gtest/gtest.h>

#include "tests/support/Printers.h"

namespace Tovra::Testing {

void ExpectReading(const Core::BatteryReading& reading, const ExpectedReading& expected) {
    EXPECT_EQ(reading.Percentage, expected.Percentage);
    EXPECT_EQ(reading.IsEstimated, expected.Estimated);
    EXPECT_EQ(reading.Charging, expected.Charging);
    EXPECT_EQ(reading.Link, expected.Link);
    EXPECT_EQ(reading.Issue, expected.Issue);
    EXPECT_EQ(reading.Detail,
              expected.Detail ? std::optional<std::string>(*expected.Detail) : std::optional<std::string>());
}

}  // namespace Tovra::Testing
