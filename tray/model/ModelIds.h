#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "core/Time.h"

// Id forms and time limits the tray model's rules share.
namespace Tovra::Tray::ModelIds {

inline constexpr std::string_view LogitechPrefix = "logitech-hidpp:";
inline constexpr std::string_view LogitechDirectPrefix = "logitech-hidpp-direct:";
inline constexpr std::string_view LogitechFamily = "logitech-hidpp";
// A receiver slot whose device did not say who it is; compared case-sensitively, as the adapter
// writes it.
inline constexpr std::string_view UnknownSlotSuffix = "/unknown";

// Device clocks drift and some receivers stamp nonsense; five minutes ahead is still believable.
inline constexpr auto FutureTolerance = std::chrono::minutes(5);
// An asleep device that stays asleep this long is shown as offline.
inline constexpr auto SleepLimit = std::chrono::minutes(10);

// The text before the first "/", or the whole id.
inline std::string ReceiverPart(std::string_view id) { return std::string(id.substr(0, id.find('/'))); }

inline Core::DateTimeOffset Plus(Core::DateTimeOffset at, Core::Ticks span) {
    return Core::DateTimeOffset{at.Utc + span, at.OffsetMinutes};
}

}  // namespace Tovra::Tray::ModelIds
