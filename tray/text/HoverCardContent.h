#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceRecords.h"
#include "core/Enums.h"
#include "tray/records/BatteryTone.h"
#include "tray/records/DeviceBrand.h"

namespace Tovra::Tray {

enum class HoverCardKind : std::int32_t { Single = 0, List = 1, Empty = 2 };

// One device row of the list card (a 5-cell meter).
struct HoverCardRow {
    std::string DeviceId{};
    Core::DeviceKind Kind = Core::DeviceKind::Other;
    std::string Name{};
    std::string StatusText{};
    std::optional<int> Percentage{};
    bool IsEstimated = false;
    std::string ValueText{};
    BatteryTone Tone = BatteryTone::Normal;
    int FilledCells = 0;
    bool IsCharging = false;
    bool IsAsleep = false;
    DeviceBrand Brand = DeviceBrand::Unknown;

    bool operator==(const HoverCardRow&) const = default;
};

// Everything the hover card draws: one device in detail (a 10-cell meter), a list of the devices
// in use, or the empty hint. The card window lays it out by Height and redraws only when the
// content differs from what it drew last. Rows compare by list identity; the window compares the
// rows themselves when the lists differ.
struct HoverCardContent {
    HoverCardKind Kind = HoverCardKind::Empty;
    std::string Title{};
    Core::DeviceKind DeviceKind = Core::DeviceKind::Other;
    std::string DeviceName{};
    std::string ConnectionTag{};
    std::string SourceLabel{};
    std::optional<int> Percentage{};
    bool IsEstimated = false;
    std::string ValueText{};
    BatteryTone Tone = BatteryTone::Normal;
    int FilledCells = 0;
    bool IsCharging = false;
    std::string StatusLine{};
    Core::SharedList<HoverCardRow> Rows{};
    int TotalActiveCount = 0;
    int OverflowCount = 0;  // devices beyond the rows shown
    std::string RuntimeLine{};
    DeviceBrand Brand = DeviceBrand::Unknown;

    // "还有 2 台", or empty without overflow.
    std::string OverflowText() const;
    // In device-independent pixels: 126 for a single card (144 with an estimate line), 64 for the
    // empty card, 42 per row + 36 for a list (+ 24 with the overflow line).
    int Height() const;

    bool operator==(const HoverCardContent&) const = default;
};

// "HoverCardRow { DeviceId = …, … }" and "HoverCardContent { Kind = …, …, OverflowText = …, Height = … }".
std::string ToString(const HoverCardRow& value);
std::string ToString(const HoverCardContent& value);
std::string_view ToString(HoverCardKind value) noexcept;

}  // namespace Tovra::Tray

// Hashes combine exactly the members that equality compares (the rows by list identity).
template <>
struct std::hash<Tovra::Tray::HoverCardRow> {
    std::size_t operator()(const Tovra::Tray::HoverCardRow& value) const noexcept;
};
template <>
struct std::hash<Tovra::Tray::HoverCardContent> {
    std::size_t operator()(const Tovra::Tray::HoverCardContent& value) const noexcept;
};
