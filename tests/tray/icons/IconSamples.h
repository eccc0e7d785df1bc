#pragma once
#include <array>

#include "tray/drawing/IconAppearance.h"

namespace Tovra::Tray::Testing {

struct IconSample {
    const char* Name;
    IconAppearance Appearance;
};

// The six appearances the self-check draws: light and dark inks, every kind, a charging fill, an
// unknown level and the dash.
inline const std::array<IconSample, 6> IconSamples{ {
    { "Mouse72Light", { 72, BatteryTone::Normal, { 0x1B1B1B, 255 }, Core::DeviceKind::Mouse, { 0x000000, 56 }, {} } },
    { "Keyboard80Dark", { 80, BatteryTone::Normal, { 0xFFFFFF, 255 }, Core::DeviceKind::Keyboard, { 0xFFFFFF, 71 }, {} } },
    { "Headset48Charging", { 48, BatteryTone::Charging, { 0x0F7B0F, 255 }, Core::DeviceKind::Headset, { 0x000000, 56 }, {} } },
    { "Other100Charging", { 100, BatteryTone::Charging, { 0x6CCB5F, 255 }, Core::DeviceKind::Other, { 0xFFFFFF, 71 }, {} } },
    { "KeyboardIdle", { {}, BatteryTone::Idle, { 0xF3F3F3, 140 }, Core::DeviceKind::Keyboard, { 0xFFFFFF, 71 }, {} } },
    { "DashIdle", { {}, BatteryTone::Idle, { 0xF3F3F3, 140 }, {}, { 0xFFFFFF, 71 }, {} } },
} };

inline constexpr std::array<int, 4> IconSizes{ 16, 24, 32, 48 };

}  // namespace Tovra::Tray::Testing
