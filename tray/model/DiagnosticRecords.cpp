/*
 * Writes diagnostic reading samples and device histories as single-line text for the diagnostic
 * report.
 */
#include "tray/model/DiagnosticRecords.h"

namespace Tovra::Core::Diagnostics {

std::string ToString(const DiagnosticReadingSample& value) {
    return "DiagnosticReadingSample { At = " + ToString(value.At) + ", Percentage = " + std::to_string(value.Percentage) +
           ", IsEstimated = " + (value.IsEstimated ? "True" : "False") +
           ", Charging = " + std::string(ToString(value.Charging)) + " }";
}

std::string ToString(const DiagnosticDeviceHistory& value) {
    std::string text = "DiagnosticDeviceHistory { Device = " + ToString(value.Device) +
                       ", FirstSeen = " + ToString(value.FirstSeen) + ", LastOnline = ";
    // A missing last-online time leaves the field empty.
    if (value.LastOnline) text += ToString(*value.LastOnline);
    text += ", RecentReadings = [";
    // Samples are separated by commas, and an empty list prints as an empty pair of brackets.
    bool first = true;
    for (const auto& sample : value.RecentReadings) {
        text += (first ? " " : ", ") + ToString(sample);
        first = false;
    }
    text += " ] }";
    return text;
}

}  // namespace Tovra::Core::Diagnostics
