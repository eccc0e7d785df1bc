#include "core/adapters/AdapterRegistry.h"

namespace Tovra::Core::Adapters {

namespace {
LinkState LinkOfFailure(ReadIssue issue) {
    switch (issue) {
        case ReadIssue::Busy:
            return LinkState::Busy;
        case ReadIssue::Disconnected:
            return LinkState::Offline;
        default:
            return LinkState::Unknown;
    }
}
}  // namespace

AdapterRegistry::AdapterRegistry(AdapterList adapters, LogSink log)
    : adapters_(std::move(adapters)), log_(std::move(log)) {}

BatteryReading AdapterRegistry::Failure(const DeviceTarget& target, ReadIssue issue, std::string detail) {
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkOfFailure(issue),
                          DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), issue, std::move(detail));
}

std::chrono::milliseconds AdapterRegistry::ReadBudget(const IDeviceAdapter& adapter) {
    return dynamic_cast<const IMultiDeviceAdapter*>(&adapter) ? kMultiReadBudget : kSingleReadBudget;
}

}  // namespace Tovra::Core::Adapters
