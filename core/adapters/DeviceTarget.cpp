/*
 * Prints endpoints and targets for logs, visiting whichever alternative the endpoint variant
 * holds.
 */
#include "core/adapters/DeviceTarget.h"

#include <variant>

namespace Tovra::Core::Adapters {

std::string ToString(const ReceiverEndpoint& endpoint) {
    return std::visit([](const auto& e) { return Core::ToString(e); }, endpoint);
}

std::string ToString(const DeviceTarget& target) {
    // Slot is appended as the text it holds.
    return "DeviceTarget { Device = " + Core::ToString(target.Device) + ", Endpoint = " + ToString(target.Endpoint) +
           ", Slot = " + target.Slot + " }";
}

}  // namespace Tovra::Core::Adapters
