#pragma once
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/model/DeviceStatus.h"

namespace Tovra::Tray {

// What one observation did to a device's learned record: the new record and the hours of use
// (or of charging) it counted, 0 when it counted none.
struct EstimateObservation {
    SavedRuntimeEstimate Estimate{};
    double Hours = 0;
    bool operator==(const EstimateObservation&) const = default;
};

// Drain rate, daily use and remaining run time, learnt from nothing but the readings a device
// gives. Pure functions: every call returns a new record and never changes the one passed in.
namespace RuntimeEstimator {

// Validates a record read from the state file: none drops it whole, a bad open segment is dropped
// alone, and a kept segment is paused so no time is counted across the restart.
std::optional<SavedRuntimeEstimate> Restore(const std::optional<SavedRuntimeEstimate>& saved);

EstimateObservation Observe(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                            Core::DateTimeOffset now, Core::Ticks gapLimit, const ILocalTimeZone& zone);

// Never a charge time.
RuntimeEstimate Estimate(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                         Core::DateTimeOffset now);

// The learned daily use once three days are counted and it is at least ten minutes a day.
std::optional<double> DailyHours(const std::optional<SavedRuntimeEstimate>& saved);

double Rounded(double hours);
std::string Format(double hours);
std::string FormatDays(double days);
std::string ChargedAgo(Core::DateTimeOffset lastCharge, Core::DateTimeOffset now);

}  // namespace RuntimeEstimator

// Charge speed per band of the charge curve and the time to full.
namespace ChargeEstimator {

// The charge half of RuntimeEstimator::Restore, which calls it last.
SavedRuntimeEstimate Restore(SavedRuntimeEstimate saved);

EstimateObservation Observe(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                            Core::DateTimeOffset now, Core::Ticks gapLimit);

// Always a charge time when not None.
RuntimeEstimate Estimate(const std::optional<SavedRuntimeEstimate>& saved, const std::optional<DeviceStatus>& status,
                         Core::DateTimeOffset now);

double Rounded(double hours);
std::string Format(double hours, bool compact);

}  // namespace ChargeEstimator

}  // namespace Tovra::Tray
