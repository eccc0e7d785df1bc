#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"

// Adapters for driving the registry in tests and benchmarks.
namespace Tovra::Testing {

using Core::BatteryReading;
using Core::DeviceInventory;
using Core::FrameTrace;
using Core::PresenceUpdate;
using Core::Adapters::DeviceTarget;
using Core::Adapters::PresenceCallback;
using Core::Adapters::TransportPtr;

// A target of a made-up device on collection `collection` ("test:" + receiver id).
DeviceTarget TestTarget(const Core::HidInterface& collection, std::string name = "Test Device");

// Detects the given targets and reads them with OnRead (an Online 50 % reading when unset).
class FakeAdapter : public Core::Adapters::IDeviceAdapter {
public:
    using ReadFunction = std::function<BatteryReading(const DeviceTarget&, const TransportPtr&, const FrameTrace&,
                                                      std::stop_token)>;
    std::vector<DeviceTarget> Targets;
    ReadFunction OnRead;
    mutable std::atomic<int> DetectCalls{0};
    std::atomic<int> ReadCalls{0};

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
};

class FakeMultiAdapter final : public Core::Adapters::IMultiDeviceAdapter {
public:
    using ReadDevicesFunction = std::function<std::vector<BatteryReading>(const DeviceTarget&, const TransportPtr&,
                                                                          std::stop_token)>;
    std::vector<DeviceTarget> Targets;
    ReadDevicesFunction OnReadDevices;

    std::vector<DeviceTarget> Detect(const DeviceInventory&) const override { return Targets; }
    BatteryReading Read(const DeviceTarget& target, const TransportPtr&, const FrameTrace&, std::stop_token) override;
    std::vector<BatteryReading> ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                            const FrameTrace& trace, std::stop_token stop) override;
};

// A FakeAdapter that can be probed; OnProbe answers (nullopt when unset).
class FakePresenceAdapter : public FakeAdapter, public Core::Adapters::IPresenceAdapter {
public:
    using ProbeFunction =
        std::function<std::optional<PresenceUpdate>(const DeviceTarget&, const TransportPtr&, std::stop_token)>;
    explicit FakePresenceAdapter(Core::PresenceProbeKind kind) : kind_(kind) {}
    ProbeFunction OnProbe;
    std::atomic<int> ProbeCalls{0};

    Core::PresenceProbeKind PresenceKind() const override { return kind_; }
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    Core::PresenceProbeKind kind_;
};

// A FakeAdapter that listens: OnListen runs as the listener.
class FakePushAdapter final : public FakeAdapter, public Core::Adapters::IPushPresenceAdapter {
public:
    using ListenFunction = std::function<void(const DeviceTarget&, const TransportPtr&, PresenceCallback, std::stop_token)>;
    ListenFunction OnListen;

    Core::PresenceProbeKind PresenceKind() const override { return Core::PresenceProbeKind::PushListener; }
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget&, const TransportPtr&, std::stop_token) override {
        return std::nullopt;
    }
    void ListenPush(const DeviceTarget& target, const TransportPtr& transport, PresenceCallback callback,
                    std::stop_token stop) override;
};

// "Acme": a made-up maker whose adapter follows the common adapter steps, so tests can run them
// against simulated receivers. Vendor 0xACE1; its vendor collection has usage page 0xFF00,
// usage 0x0001 and 20-byte input and output reports.
//   query   "51 01" then zeros      reply "51 01 <level> <charging>"
//   level 0xFF: the mouse is asleep; above 100: a malformed reply
// Product 0x1001 "Acme Air" asks with the whitelisted query; product 0x1002 "Acme Faulty" has a
// codec fault that builds "51 E1" (a mode switch), which the whitelist must refuse.
// A receiver with more than one vendor collection is refused (gate 1).
class AcmeAdapter final : public Core::Adapters::IDeviceAdapter, public Core::Adapters::IPresenceAdapter {
public:
    static constexpr std::uint16_t kVendorId = 0xACE1;
    static constexpr int kTimeLimitMs = 500;

    explicit AcmeAdapter(std::shared_ptr<Core::Adapters::SafetyGateStore> gate = nullptr,
                         int timeLimitMs = kTimeLimitMs)
        : gate_(std::move(gate)), timeLimitMs_(timeLimitMs) {}

    // A collection this adapter serves (receiver id, path and product given).
    static Core::HidInterface Collection(std::string receiverId, std::string path, std::uint16_t productId = 0x1001);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    Core::PresenceProbeKind PresenceKind() const override { return Core::PresenceProbeKind::Heartbeat; }
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    std::shared_ptr<Core::Adapters::SafetyGateStore> gate_;
    int timeLimitMs_;
};

}  // namespace Tovra::Testing
