#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Enums.h"
#include "core/Time.h"
#include "tray/records/StringMap.h"

// What the program remembers between runs apart from the settings: the content of "state.json".
// Value records; times are UTC instants with the offset they were stamped with. A member that the
// file holds as null or leaves out reads as empty (a collection) or none (an optional).
namespace Tovra::Tray {

// The last valid reading of one device. A Percentage outside 0..100 marks the entry invalid.
struct SavedBattery {
    std::optional<Core::DeviceIdentity> Device{};  // none when the file held null
    std::int32_t Percentage = 0;
    bool IsEstimated = false;
    Core::DateTimeOffset ReadAt{};
    bool WasChargingOrFull = false;

    bool operator==(const SavedBattery&) const = default;
};

// Due from Due; no time means dismissed while the condition lasts.
struct SavedReminder {
    std::optional<Core::DateTimeOffset> Due{};

    bool operator==(const SavedReminder&) const = default;
};

struct SavedHistorySample {
    Core::DateTimeOffset At{};
    std::int32_t Percentage = 0;
    bool IsEstimated = false;
    Core::ChargingState Charging = Core::ChargingState::Unknown;

    bool operator==(const SavedHistorySample&) const = default;
};

struct SavedDeviceHistory {
    Core::DateTimeOffset FirstSeen{};
    std::optional<Core::DateTimeOffset> LastOnline{};  // none when never online
    std::vector<SavedHistorySample> RecentReadings{};  // at most 5, oldest first

    bool operator==(const SavedDeviceHistory&) const = default;
};

// An open discharge segment. Hours are fractional hours of use.
struct SavedRuntimeSegment {
    std::int32_t Level = 0;
    std::optional<std::int32_t> EdgePercent{};
    double EdgeHours = 0;
    double Hours = 0;
    std::optional<Core::DateTimeOffset> LastOnlineAt{};
    bool Paused = false;
    bool LongGap = false;
    bool PendingRise = false;
    Core::DeviceConnection Connection = Core::DeviceConnection::Receiver;
    bool Estimated = false;
    std::optional<Core::DateTimeOffset> SettleUntil{};
    double ChunkPercent = 0;
    double ChunkHours = 0;

    bool operator==(const SavedRuntimeSegment&) const = default;
};

// An open charge segment: the first six members of a discharge segment, for a rising level.
struct SavedChargeSegment {
    std::int32_t Level = 0;
    std::optional<std::int32_t> EdgePercent{};
    double EdgeHours = 0;
    double Hours = 0;
    std::optional<Core::DateTimeOffset> LastOnlineAt{};
    bool Paused = false;

    bool operator==(const SavedChargeSegment&) const = default;
};

// The learned drain and charge model of one device.
struct SavedRuntimeEstimate {
    double LearnedPercent = 0;
    double LearnedHours = 0;
    std::int32_t ShiftDirection = 0;  // +1 or -1 while a faster or slower drain is confirmed
    double ShiftPercent = 0;
    double ShiftHours = 0;
    std::int32_t MinStep = 0;
    std::optional<Core::DateTimeOffset> LearnedAt{};
    std::optional<SavedRuntimeSegment> Segment{};
    std::optional<std::string> UsageDay{};  // local date "yyyy-MM-dd"
    double UsageTodayHours = 0;
    double UsageDailyHours = 0;
    std::int32_t UsageDays = 0;
    std::optional<Core::DateTimeOffset> LastChargeAt{};
    std::optional<std::vector<double>> ChargePercent{};  // 4 charge bands when valid
    std::optional<std::vector<double>> ChargeHours{};
    std::optional<Core::DateTimeOffset> ChargeLearnedAt{};
    std::optional<SavedChargeSegment> ChargeSegment{};

    bool operator==(const SavedRuntimeEstimate&) const = default;
};

// The safety gate's blocked collections: signature -> reason, oldest first.
using BlockedReceiverList = std::vector<std::pair<std::string, std::string>>;

struct TrayState {
    StringMap<SavedBattery> Readings{};
    StringMap<SavedReminder> Reminders{};  // keyed by reminder key
    std::vector<std::string> RemovedOfflineDevices{};
    StringMap<SavedDeviceHistory> History{};
    BlockedReceiverList BlockedReceivers{};
    StringMap<SavedRuntimeEstimate> Runtime{};

    bool operator==(const TrayState&) const = default;
};

}  // namespace Tovra::Tray
