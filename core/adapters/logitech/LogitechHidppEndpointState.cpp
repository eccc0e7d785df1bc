/*
 * Maps a device index to its slot memory and keeps each slot's cached battery query in the shared
 * Queries map, keyed by query key and device index, so that slot and map always change together.
 */
#include "core/adapters/logitech/LogitechHidppEndpointState.h"

namespace Tovra::Core::Adapters {

LogitechSlotState& LogitechEndpointState::Slot(std::uint8_t deviceIndex) {
    // Indexes 1..6 pick their own entry; any other index, such as 0xFF, falls to entry 0.
    return Slots[deviceIndex >= 1 && deviceIndex <= 6 ? deviceIndex : 0];
}

std::optional<BatteryQuery> LogitechEndpointState::Query(std::uint8_t deviceIndex) {
    const auto& slot = Slot(deviceIndex);
    if (!slot.QueryKey) return std::nullopt;
    const auto found = Queries.find({*slot.QueryKey, deviceIndex});
    if (found == Queries.end()) return std::nullopt;
    return found->second;
}

void LogitechEndpointState::SetQuery(std::uint8_t deviceIndex, std::optional<std::string> key,
                                     std::optional<BatteryQuery> query) {
    auto& slot = Slot(deviceIndex);
    if (slot.QueryKey) Queries.erase({*slot.QueryKey, deviceIndex});
    slot.QueryKey = key;
    if (key && query) Queries.insert_or_assign({*key, deviceIndex}, *query);
}

}  // namespace Tovra::Core::Adapters
