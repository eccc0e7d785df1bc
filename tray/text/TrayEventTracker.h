#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/DeviceRecords.h"
#include "core/Text.h"
#include "core/adapters/DeviceTopologyCache.h"
#include "core/adapters/SafetyGateStore.h"
#include "tray/records/DiagnosticGameState.h"

namespace Tovra::Tray {

// Writes the tray's event lines to the log: receivers coming and going, device link changes,
// collections nobody claimed, safety-gate refusals, read failures, game mode and update checks.
// Repeating events are written once (unclaimed collections per run, refusals until the user asks
// for re-detection) and read failures only as an hourly summary, so a device that fails every poll
// does not flood the log.
//
// What it writes never names a device by a name the user gave it: devices appear by their public
// model name or a generic label, free texts pass the log-safe filter (paths and addresses masked).
//
// Thread safety: LogSafetyGateRejection arrives on device read threads and LogUpdateCheck on
// update tasks; the de-duplication sets and failure counts are guarded by one lock, released
// before the sink is called. LogGameMode is for the UI thread only. The sink must accept calls from
// several threads at once.
class TrayEventTracker {
public:
    using LogSink = std::function<void(const std::string& line)>;

    explicit TrayEventTracker(LogSink log);
    TrayEventTracker(const TrayEventTracker&) = delete;
    TrayEventTracker& operator=(const TrayEventTracker&) = delete;

    // One line per receiver plugged in or pulled out since the previous scan, in list order.
    void LogReceiverChanges(std::span<const Core::Adapters::ReceiverChange> changes);

    // Only changes to Online, Asleep and Offline are written; a repeat of the same state is not.
    void LogDeviceLinkChange(const Core::DeviceIdentity& device, std::optional<Core::LinkState> previous,
                             Core::LinkState current);

    // Vendor collections no adapter claimed: each signature once per run of the program.
    void LogUnknownReceivers(std::span<const Core::Adapters::UnknownReceiverInfo> receivers);

    // Once per rejection (gate, signature and reason) until ResetSafetyGateLog.
    void LogSafetyGateRejection(const Core::Adapters::SafetyGateRejection& rejection);
    void ResetSafetyGateLog();

    // nowMs: the caller's millisecond tick count. The first failure of a run is summarised at once,
    // later ones at most once an hour, or when a flush is forced.
    void RecordReadFailure(Core::ReadIssue issue, std::int64_t nowMs);
    void FlushReadFailuresIfDue(std::int64_t nowMs, bool force);

    // UI thread only. Writes entering and leaving; nothing for a first state that is inactive.
    void LogGameMode(const DiagnosticGameState& state);

    void LogUpdateCheck(std::string_view text);

    static std::string_view LinkLabel(Core::LinkState link) noexcept;

private:
    using IgnoreCaseSet = std::set<std::string, Core::IgnoreCaseLess>;
    static constexpr std::int64_t kSummaryIntervalMs = 3'600'000;
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

    void Write(const std::string& line) const;

    LogSink log_;
    std::mutex lock_;
    IgnoreCaseSet unknownReceivers_;
    IgnoreCaseSet rejections_;
    std::map<Core::ReadIssue, int> readFailures_;
    std::int64_t lastSummaryMs_ = kNever;
    bool gameModeLogged_ = false;
    bool gameModeActive_ = false;
};

}  // namespace Tovra::Tray
