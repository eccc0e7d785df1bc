#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"

// Razer BlackShark headsets behind their USB receivers: the V2 HyperSpeed and the V3s over
// MediaTek output/input frames, the V2 Pro (2020) over one feature request read back up to three
// times. Keeps nothing between calls but its settings; the V2 HyperSpeed's sequence numbers come
// from one process-wide counter.
namespace Tovra::Core::Adapters {

class RazerHeadsetAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr std::chrono::milliseconds kDefaultFeatureDelay{100};
    static constexpr int kQueryTimeoutMs = 500;
    static constexpr int kFeatureReads = 3;

    // `featureDelay`: the wait before each 2020 read (100 ms when absent).
    explicit RazerHeadsetAdapter(std::optional<std::chrono::milliseconds> featureDelay = std::nullopt,
                                 std::shared_ptr<SafetyGateStore> gate = nullptr)
        : featureDelay_(featureDelay.value_or(kDefaultFeatureDelay)), gate_(std::move(gate)) {}

    static bool IsV2HyperSpeed(const HidInterface& collection);
    static bool IsBlackSharkV3(const HidInterface& collection);  // V3 and V3 Pro
    static bool IsBlackShark2020(const HidInterface& collection);
    static bool Matches(const HidInterface& collection);

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    BatteryReading ReadBlackShark2020(const DeviceTarget& target, const HidInterface& endpoint,
                                      const TransportPtr& transport, const FrameTrace& trace,
                                      std::stop_token stop) const;
    // The V3s are left to full polls (none); the V2 HyperSpeed is probed with its link query only.
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    std::chrono::milliseconds featureDelay_;
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
