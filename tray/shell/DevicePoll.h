#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/Time.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DeviceTopologyCache.h"
#include "core/devices/WindowsDeviceDiscovery.h"
#include "tray/shell/BluetoothScanThrottle.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray {

// The tray's entry into device access: full polls (topology, every target read one after the
// other, Windows Bluetooth batteries merged in), targeted polls and heartbeats. Every device
// failure becomes a value; only cancellation leaves as an exception. One operation at a time,
// on a background thread; InvalidateTopology may come from the UI thread meanwhile.
class DevicePoll final : public IDevicePoller {
public:
    using Scanner = std::function<Core::DeviceInventory(std::stop_token stop)>;
    using BluetoothScanner = std::function<Core::BluetoothScanResult(std::stop_token stop)>;

    struct Parts {
        std::shared_ptr<Core::Adapters::AdapterRegistry> Registry{};
        Core::Adapters::TransportPtr Transport{};
        Scanner Scan{};
        BluetoothScanner ScanBluetooth{};
        const Core::IClock* Clock = &Core::SystemClock::Instance();
        TrayLogSink Log{};
    };

    explicit DevicePoll(Parts parts);

    std::pair<PollResult, std::vector<Core::Adapters::DetectedDevice>> Run(bool force, bool includeBluetooth,
                                                                           std::stop_token stop) override;
    PollResult RunTargeted(const IdSet& deviceIds, bool includeBluetooth, std::stop_token stop) override;
    std::vector<Core::PresenceUpdate> RunHeartbeat(std::stop_token stop, const std::optional<IdSet>& wakeIds,
                                                   bool includeBluetooth) override;
    void ListenPush(const Core::Adapters::DetectedDevice& target,
                    const std::function<void(const Core::PresenceUpdate&)>& callback, std::stop_token stop) override;
    void InvalidateTopology() override;
    void ResetForForcedPoll() override;

    const Core::Adapters::AdapterRegistry& Registry() const noexcept { return *registry_; }

private:
    static bool Matches(const Core::Adapters::DetectedDevice& target, const IdSet& ids);
    static bool KeepForTargets(const Core::BatteryReading& reading, const IdSet& ids);
    std::vector<Core::BluetoothDevice> ScanBluetoothQuietly(std::stop_token stop) const;
    Core::BatteryReading FailureReading(const Core::Adapters::DetectedDevice& target) const;

    std::shared_ptr<Core::Adapters::AdapterRegistry> registry_;
    Core::Adapters::TransportPtr transport_;
    BluetoothScanner scanBluetooth_;
    const Core::IClock* clock_;
    TrayLogSink log_;
    Core::Adapters::DeviceTopologyCache topology_;
    BluetoothScanThrottle bluetoothThrottle_{};
    std::atomic<std::int64_t> lastWakeBluetoothScan_{-4611686018427387904LL};
};

}  // namespace Tovra::Tray
