#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "core/adapters/SafetyGateStore.h"

// What the diagnostic report knows of the running tray. Captured on the UI thread before the report
// is generated on a pool thread; apart from the safety gate (which guards itself) nothing in it is
// shared or changed afterwards.
namespace Tovra::Core::Diagnostics {

// The tray process's own resource use.
struct DiagnosticProcessMetrics {
    std::int64_t PrivateMemoryBytes = 0;
    std::int64_t WorkingSetBytes = 0;
    int HandleCount = 0;
    int GdiObjects = 0;
    int UserObjects = 0;
    Ticks TotalCpuTime{};
    Ticks Uptime{};

    bool operator==(const DiagnosticProcessMetrics&) const = default;
};

// The game-mode state as the report writes it: whether it is on and the state's own description
// ("通知状态=3，依据=进程名"), which the tray's game-mode record produces.
struct DiagnosticGameSummary {
    bool Active = false;
    std::string Description{};

    bool operator==(const DiagnosticGameSummary&) const = default;
};

// What the tray model hands over about the devices it has known (TrayModel::DiagnosticHistories).
struct DiagnosticReadingSample {
    DateTimeOffset At{};
    std::int32_t Percentage = 0;  // 0..100
    bool IsEstimated = false;
    ChargingState Charging = ChargingState::Unknown;

    bool operator==(const DiagnosticReadingSample&) const = default;
};

struct DiagnosticDeviceHistory {
    DeviceIdentity Device{};
    DateTimeOffset FirstSeen{};
    std::optional<DateTimeOffset> LastOnline{};  // none when never online
    SharedList<DiagnosticReadingSample> RecentReadings{};  // oldest first; the tray passes at most 5

    bool operator==(const DiagnosticDeviceHistory&) const = default;
};

struct DiagnosticSettingsSummary {
    std::string TrayMode{};
    int LowBatteryThreshold = 0;
    int PollSeconds = 0;
    int GamePollSeconds = 0;
    int HeartbeatSeconds = 0;
    int GameHeartbeatSeconds = 0;
    bool GameSilent = false;
    int CustomGameProcessCount = 0;
    bool StartWithWindows = false;
    int BlockedReceiverCount = 0;
    bool ShowBluetoothDevices = false;
    std::optional<std::string> ActualDisplayLocation{};
    std::optional<std::string> DisplayLocationReason{};
    bool AutoCheckUpdates = true;

    bool operator==(const DiagnosticSettingsSummary&) const = default;
};

struct DiagnosticContext {
    std::optional<std::vector<DiagnosticDeviceHistory>> DeviceHistories{};
    std::optional<DiagnosticProcessMetrics> ProcessMetrics{};
    std::optional<DiagnosticSettingsSummary> SettingsSummary{};
    std::shared_ptr<Adapters::SafetyGateStore> Gates{};  // the live store, not a snapshot
    std::optional<DiagnosticGameSummary> GameState{};

    bool operator==(const DiagnosticContext&) const = default;
};

namespace DiagnosticReport {

// "3h05m07s", "4m09s", "9s"; a negative duration counts as zero.
std::string FormatDuration(Ticks duration);

// The closing sections of a report (safety gate, device histories, process metrics, settings,
// game state), each only when the context has its data; nothing for no context. Every free text
// goes through SanitizeText and every device name through SafeDeviceLabel.
void AppendContextSections(std::string& report, const DiagnosticContext* context);

// "2025-03-01T08:15:30.1234567+00:00": the instant in UTC, round-trip form.
std::string FormatUtcRoundTrip(UtcTime time);

}  // namespace DiagnosticReport

}  // namespace Tovra::Core::Diagnostics
