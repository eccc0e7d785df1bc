#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/DeviceRecords.h"

namespace Tovra::Tray {

// The maker whose outline is drawn beside a device. Every member but Unknown has an outline of
// its own in the drawing layer (Bluetooth included): keep the numbers in step with that table.
enum class DeviceBrand : std::int32_t {
    Unknown = 0,
    Bluetooth = 1,
    Razer = 2,
    AsusRog = 3,
    AsusTuf = 4,
    GWolves = 5,
    Logitech = 6,
    LogitechG = 7,
    Astro = 8,
    SonyInzone = 9,
    SteelSeries = 10,
    HyperX = 11,
    Corsair = 12,
    Finalmouse = 13,
    Pulsar = 14,
    Hitscan = 15,
    Glorious = 16,
    EndgameGear = 17,
    Cougar = 18,
    Redragon = 19,
    Audeze = 20,
    Keychron = 21,
    Atk = 22,
    Vxe = 23,
    Vgn = 24,
    Scyrox = 25,
    Lamzu = 26,
    WLmouse = 27,
    Mchose = 28,
    Dareu = 29,
    Ajazz = 30,
    Eweadn = 31,
    Aula = 32,
    AttackShark = 33,
    Delux = 34,
    Inphic = 35,
    Rapoo = 36,
    Incott = 37,
};

inline constexpr int DeviceBrandCount = 38;

// Member name as written in code ("LogitechG"); "Unknown" for a value outside the enumeration.
std::string_view ToString(DeviceBrand value) noexcept;

// Picks the maker from the identity alone: the adapter prefix of the id first, then brand and model
// words of the name (and, for Logitech, of the source label). The order of the name tests settles
// names that carry two brands (a Compx receiver sold as "VXE / VGN" gets no maker's tile).
namespace DeviceBrandResolver {

DeviceBrand Resolve(const Core::DeviceIdentity& device);
DeviceBrand Resolve(const std::optional<Core::DeviceIdentity>& device);

// True when `word` occurs in `text` (ASCII letters compared ignoring case) with no ASCII letter or
// digit right before or after it. Anything else, Chinese characters and punctuation included, is a
// boundary. An empty word never matches.
bool ContainsWord(std::string_view text, std::string_view word) noexcept;

}  // namespace DeviceBrandResolver

}  // namespace Tovra::Tray
