/*
 * Answers whether one receiver's multi-device batch fell short, judged from a poll's readings. It
 * also renders a poll result as one line of text, with id sets sorted so that equal sets print
 * alike.
 */
#include "tray/shell/PollResult.h"

#include <algorithm>

namespace Tovra::Tray {

bool PollResult::IsIncompleteMultiDeviceBatch(const std::vector<Core::BatteryReading>& readings, std::string_view id) {
    using Core::LinkState;
    using Core::ReadIssue;
    // One matching reading is enough: a device-neutral issue, a busy or unknown link, and an id
    // equal to the receiver's without regard to case.
    return std::any_of(readings.begin(), readings.end(), [&](const Core::BatteryReading& r) {
        const bool issue = r.Issue == ReadIssue::Timeout || r.Issue == ReadIssue::AccessDenied ||
                           r.Issue == ReadIssue::Busy || r.Issue == ReadIssue::IoError;
        return issue && (r.Link == LinkState::Busy || r.Link == LinkState::Unknown) &&
               Core::EqualsIgnoreCase(r.Device.Id, id);
    });
}

namespace {
std::string Ids(const std::optional<IdSet>& ids) {
    // An absent set prints as null, which keeps it apart from an empty set printing as [].
    if (!ids) return "null";
    std::vector<std::string> sorted = ids->ToVector();
    // Sorted because set order is not fixed: {b, a} and {a, b} both print as [a, b].
    std::sort(sorted.begin(), sorted.end());
    std::string text = "[";
    for (std::size_t i = 0; i < sorted.size(); ++i) text += (i ? ", " : "") + sorted[i];
    return text + "]";
}
}  // namespace

std::string ToString(const PollResult& value) {
    return "PollResult { Readings = " + std::to_string(value.Readings.size()) +
           ", ScanFailed = " + (value.ScanFailed ? "True" : "False") +
           ", UnknownReceivers = " + std::to_string(value.UnknownReceivers) +
           ", ReceiverChanges = " + std::to_string(value.ReceiverChanges.size()) +
           ", Unknowns = " + std::to_string(value.Unknowns.size()) +
           ", HasHeartbeatDevices = " + (value.HasHeartbeatDevices ? "True" : "False") +
           ", Scanned = " + (value.Scanned ? "True" : "False") + ", LiveTargets = " + Ids(value.LiveTargets) +
           ", Complete = " + (value.Complete ? "True" : "False") +
           ", IncompleteReceivers = " + Ids(value.IncompleteReceivers) + " }";
}

}  // namespace Tovra::Tray
