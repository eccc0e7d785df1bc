#pragma once
#include <optional>
#include <string>

#include "core/DeviceRecords.h"

namespace Tovra::Core::Adapters {

// One device an adapter will read. Built by the adapter's detection; the registry reads, probes
// and listens to it.
//
// The collection lists compare by identity (SharedList): two targets that both keep the shared
// empty default are equal, while a freshly built empty list makes a different target.
struct DeviceTarget {
    DeviceIdentity Device{};
    ReceiverEndpoint Endpoint{};
    // "0" for a receiver or a single device; "255" for a Logitech HID++ device connected directly.
    std::string Slot = "0";
    // internal
    // The short HID++ collection of a Logitech receiver, opened beside the long one.
    std::optional<HidInterface> CompanionCollection{};
    // Other vendor collections of the same receiver that a receiver family may pair with the endpoint.
    SharedList<HidInterface> SiblingCollections{};
    // Collections on which replies arrive when they do not arrive on the endpoint.
    SharedList<HidInterface> InputCollections{};

    bool operator==(const DeviceTarget&) const = default;
};

std::string ToString(const ReceiverEndpoint& endpoint);
// Prints Device, Endpoint and Slot.
std::string ToString(const DeviceTarget& target);

}  // namespace Tovra::Core::Adapters
