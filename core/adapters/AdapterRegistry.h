#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Text.h"
#include "core/Transport.h"
#include "core/adapters/DetectedDevice.h"
#include "core/adapters/DeviceTarget.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"

namespace Tovra::Core::Adapters {

class PassiveMouseAdapter;

// Slot key (receiver device id, '/', slot 1 to 6) to the identity last seen in that slot.
using SavedLogitechSlots = std::unordered_map<std::string, DeviceIdentity, IgnoreCaseHash, IgnoreCaseEqual>;
// Device ids picked for a re-read.
using DeviceIdSelection = std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual>;

// Raised by an adapter or session used after it was closed; a read that meets it reports the
// device as gone (Disconnected) rather than as a bad reply.
class ObjectDisposedError : public std::runtime_error {
public:
    explicit ObjectDisposedError(const std::string& what) : std::runtime_error(what) {}
};

// The single door to devices. Holds the adapters in detection order and runs every read and
// presence probe under the lock of the target's receiver and a time budget. No device failure
// leaves as an exception: reads end in readings, probes in updates or nothing. Only the caller's
// own cancellation propagates (OperationCanceledError).
//
// The receiver locks are process-wide and shared by every registry, so the poller's reads and the
// diagnostic report's reads of one receiver never overlap. A read that outruns its budget is
// answered at once, but its work goes on holding the receiver's lock until the adapter returns;
// it owns the adapter, transport, target and trace until then.
class AdapterRegistry {
public:
    using AdapterList = std::vector<std::shared_ptr<IDeviceAdapter>>;
    using LogSink = std::function<void(std::string_view line)>;
    // Runs one read under a budget's token; owns everything it touches (it may be abandoned).
    using ReadFunction = std::function<std::vector<BatteryReading>(std::stop_token stop)>;

    static constexpr std::chrono::milliseconds kSingleReadBudget{7'000};
    static constexpr std::chrono::milliseconds kMultiReadBudget{13'500};
    static constexpr std::chrono::milliseconds kPresenceBudget{3'000};

    // `log` receives adapter failures that are not transport failures.
    explicit AdapterRegistry(AdapterList adapters, LogSink log = {});

    const AdapterList& Adapters() const noexcept { return adapters_; }

    // Every adapter's targets in adapter order, never-query devices left out. Each call runs the
    // adapters' detection again.
    std::vector<DetectedDevice> Detect(const DeviceInventory& inventory) const;

    // All readings of the device: one per device behind a multi-device receiver, otherwise one.
    std::vector<BatteryReading> ReadDevices(const DetectedDevice& device, const TransportPtr& transport,
                                            const FrameTrace& trace, std::stop_token stop) const;
    std::vector<BatteryReading> ReadSingle(const DetectedDevice& device, const TransportPtr& transport,
                                           const FrameTrace& trace, std::stop_token stop) const;
    BatteryReading Read(const DetectedDevice& device, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) const;

    // Probes Heartbeat adapters only; nullopt for every other kind, without touching the device.
    std::optional<PresenceUpdate> CheckPresence(const DetectedDevice& device, const TransportPtr& transport,
                                                std::stop_token stop) const;

    // Blocks while the adapter listens (no receiver lock, no budget); returns at once for
    // adapters that do not push and for never-query devices.
    void ListenPush(const DetectedDevice& device, const TransportPtr& transport, PresenceCallback callback,
                    std::stop_token stop) const;

    // The failure reading every adapter and the registry build: no percentage, charging Unknown,
    // link Busy for Busy, Offline for Disconnected, Unknown otherwise, stamped now (UTC).
    static BatteryReading Failure(const DeviceTarget& target, ReadIssue issue, std::string detail);

    static std::chrono::milliseconds ReadBudget(const IDeviceAdapter& adapter);

    // Runs `read` under the device's receiver lock within `budget` (ReadBudget of its adapter
    // when not given); every failure but the caller's cancellation becomes a one-element list.
    std::vector<BatteryReading> ReadWithDeadline(const DetectedDevice& device, ReadFunction read, std::stop_token stop,
                                                 std::optional<std::chrono::milliseconds> budget = std::nullopt) const;

    // Defined with the default adapter set.
    static AdapterRegistry CreateDefault(int sonyBaudRate, std::shared_ptr<SafetyGateStore> gate = nullptr,
                                         std::function<bool()> hubRunning = {},
                                         std::optional<SavedLogitechSlots> savedSlots = std::nullopt,
                                         std::shared_ptr<PassiveMouseAdapter> passiveAdapter = nullptr,
                                         LogSink log = {});
    // Defined with the default adapter set.
    void ResetPollingCaches() const;
    // Defined with the default adapter set.
    std::vector<BatteryReading> RefreshSleepingLogitech(const DetectedDevice& device, const TransportPtr& transport,
                                                        const DeviceIdSelection& selection,
                                                        std::stop_token stop) const;
    // Defined with the default adapter set.
    static bool IsKnownHidReceiver(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId);

private:
    std::optional<BatteryReading> NeverQueried(const DeviceTarget& target) const;

    AdapterList adapters_;
    LogSink log_;
};

}  // namespace Tovra::Core::Adapters
