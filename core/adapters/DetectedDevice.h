#pragma once
#include <memory>
#include <string>

#include "core/adapters/DeviceTarget.h"
#include "core/adapters/IDeviceAdapter.h"

namespace Tovra::Core::Adapters {

// A target with the adapter that serves it: the unit the poller reads, probes and listens to.
// Equal when the adapter is the same object and the targets are equal.
struct DetectedDevice {
    std::shared_ptr<IDeviceAdapter> Adapter{};
    DeviceTarget Target{};

    bool IsMultiDevice() const noexcept;
    // The adapter's own kind when it can be probed, FullPollOnly otherwise.
    PresenceProbeKind PresenceKind() const;

    bool operator==(const DetectedDevice&) const = default;
};

// Prints Adapter, Target, IsMultiDevice and PresenceKind.
std::string ToString(const DetectedDevice& detected);

}  // namespace Tovra::Core::Adapters
