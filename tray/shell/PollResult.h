#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/adapters/DeviceTopologyCache.h"
#include "tray/shell/PollSchedule.h"

namespace Tovra::Tray {

// The result of one poll as it travels from the poll task to the UI thread.
struct PollResult {
    std::vector<Core::BatteryReading> Readings{};
    bool ScanFailed = false;
    int UnknownReceivers = 0;
    Core::SharedList<Core::Adapters::ReceiverChange> ReceiverChanges{};  // since the previous complete scan
    Core::SharedList<Core::Adapters::UnknownReceiverInfo> Unknowns{};    // vendor collections no adapter claimed
    bool HasHeartbeatDevices = false;
    bool Scanned = false;                        // a fresh device scan was made
    std::optional<IdSet> LiveTargets{};          // ids of the polled targets that were not gone
    bool Complete = false;                       // every target was read (a full poll)
    std::optional<IdSet> IncompleteReceivers{};  // multi-device receivers whose batch fell short

    // A receiver answered for some of its devices only: one of them failed in a way that says
    // nothing about the device (time-out, busy, refused, I/O) with no link known.
    static bool IsIncompleteMultiDeviceBatch(const std::vector<Core::BatteryReading>& readings, std::string_view id);

    bool operator==(const PollResult&) const = default;
};

std::string ToString(const PollResult& value);

}  // namespace Tovra::Tray
