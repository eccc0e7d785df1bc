#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Tovra::Tray {

// Scanned in this order: every low-battery notice comes before any prediction.
enum class ReminderKind : std::int32_t { LowBattery = 0, Predicted = 1, FullCharge = 2 };

// The key of a device's reminder of one kind, as kept in the model and in the state file.
// The prefixes are case-sensitive on purpose: a device id may itself start with "full" in any case.
namespace ReminderKeys {

inline constexpr std::string_view PredictedPrefix = "predict|";
inline constexpr std::string_view FullChargePrefix = "full|";

inline std::string For(ReminderKind kind, std::string_view id) {
    switch (kind) {
        case ReminderKind::Predicted: return std::string(PredictedPrefix) + std::string(id);
        case ReminderKind::FullCharge: return std::string(FullChargePrefix) + std::string(id);
        case ReminderKind::LowBattery: break;
    }
    return std::string(id);
}

inline std::pair<std::string, ReminderKind> Parse(std::string_view key) {
    if (key.size() >= PredictedPrefix.size() && key.starts_with(PredictedPrefix))
        return {std::string(key.substr(PredictedPrefix.size())), ReminderKind::Predicted};
    if (key.size() >= FullChargePrefix.size() && key.starts_with(FullChargePrefix))
        return {std::string(key.substr(FullChargePrefix.size())), ReminderKind::FullCharge};
    return {std::string(key), ReminderKind::LowBattery};
}

}  // namespace ReminderKeys
}  // namespace Tovra::Tray
