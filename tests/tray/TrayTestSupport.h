/*
 * ModelHarness owns a zone, a manual clock and the model built over them. Each merge sets the
 * clock to the merge time first, and every link change is appended to `changes` in order. Start
 * and At give fixed instants, and Device, Level and Link build identities and readings.
 */
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/model/TrayModel.h"

// Builders and a controlled clock for the tray model's scenario tests.
namespace Tovra::Tray::Testing {

using namespace std::chrono_literals;
using Core::BatteryReading;
using Core::ChargingState;
using Core::DateTimeOffset;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::DeviceKind;
using Core::LinkState;
using Core::ReadIssue;

// Monday 2 March 2026, 08:00 UTC.
inline DateTimeOffset Start() {
    // sys_days gives midnight UTC of that date, and adding 8h makes it 08:00.
    return DateTimeOffset::FromUtc(Core::UtcTime(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2}) + 8h);
}
// At(0) equals Start(). Offsets count from it, so At(5min) is 08:05 UTC.
inline DateTimeOffset At(Core::Ticks offset) { return DateTimeOffset::FromUtc(Start().Utc + offset); }

class ManualClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override { return now_.Utc; }
    // TickMs always returns 0, so no tick time ever passes. Only UtcNow moves, and only through
    // Set.
    std::int64_t TickMs() const override { return 0; }
    void Set(DateTimeOffset now) { now_ = now; }

private:
    DateTimeOffset now_ = Start();
};

inline DeviceIdentity Device(std::string id, std::string name = "Test Mouse",
                             DeviceConnection connection = DeviceConnection::Receiver,
                             DeviceKind kind = DeviceKind::Mouse) {
    DeviceIdentity device{};
    device.Id = std::move(id);
    device.Name = std::move(name);
    device.Kind = kind;
    device.Connection = connection;
    return device;
}

inline BatteryReading Level(const DeviceIdentity& device, int percentage, DateTimeOffset at,
                            ChargingState charging = ChargingState::NotCharging, bool estimated = false) {
    // Always Online with no issue. Link below gives the same reading without a percentage.
    return BatteryReading(device, percentage, estimated, charging, LinkState::Online, at, ReadIssue::None);
}

inline BatteryReading Link(const DeviceIdentity& device, LinkState link, DateTimeOffset at,
                           ChargingState charging = ChargingState::Unknown) {
    return BatteryReading(device, std::nullopt, false, charging, link, at, ReadIssue::None);
}

struct LinkChange {
    std::string Id;
    std::optional<LinkState> Previous;
    LinkState Current;
    // Equality is defaulted so a test can compare the whole `changes` vector with an expected one.
    bool operator==(const LinkChange&) const = default;
};

// A model over a fixed UTC zone and a manual clock, with the shell's three ways of merging.
struct ModelHarness {
    explicit ModelHarness(TraySettings settings = {}, const TrayState& state = {})
        : model(std::move(settings), state, clock, zone) {}

    // A complete full poll.
    bool Poll(const std::vector<BatteryReading>& readings, DateTimeOffset now, const IdSet* liveTargets = nullptr,
              const IdSet* incompleteReceivers = nullptr, bool scanFailed = false) {
        // The clock is set first so the model's own clock agrees with the `now` given to the
        // merge.
        clock.Set(now);
        return model.ApplyReadings(readings, now,
                                   {.ScanFailed = scanFailed,
                                    .OnLinkChange = Record(),
                                    .LiveTargets = liveTargets,
                                    .MergeCables = true,
                                    .Complete = true,
                                    .IncompleteReceivers = incompleteReceivers});
    }
    // A targeted poll, or one pushed reading.
    bool Targeted(const std::vector<BatteryReading>& readings, DateTimeOffset now) {
        clock.Set(now);
        // Carries over the model's current scan-failure flag and unknown receivers, and leaves
        // Complete and MergeCables unset, unlike Poll.
        return model.ApplyReadings(readings, now,
                                   {.ScanFailed = model.ScanFailed(),
                                    .UnknownReceivers = model.UnknownReceivers(),
                                    .OnLinkChange = Record()});
    }
    LinkChangeCallback Record() {
        // Captures `this`, so the callback is only valid while the harness stays at the same
        // address.
        return [this](const DeviceIdentity& device, std::optional<LinkState> previous, LinkState current) {
            changes.push_back({device.Id, previous, current});
        };
    }
    const DeviceStatus& Status(std::string_view id) const {
        const auto* status = model.Find(id);
        // Throws with the id, so a missing status fails the test with a message instead of a null
        // dereference.
        if (!status) throw std::runtime_error("no status for " + std::string(id));
        return *status;
    }

    FixedTimeZone zone{0};
    ManualClock clock;
    TrayModel model;
    std::vector<LinkChange> changes;
};

}  // namespace Tovra::Tray::Testing
