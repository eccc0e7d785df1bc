#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/asus/AsusHidProtocol.h"

// ASUS ROG and TUF keyboards, mice and the ROG Strix Go 2.4 headset, each on its own receiver or
// cable with one battery (AsusHidProtocol). Keyboards and mice answer output reports; the headset
// answers feature reports and needs a pause between the write and the read. Stateless apart from
// its construction values.
namespace Tovra::Core::Adapters {

class AsusHidAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kExchangeTimeoutMs = 500;
    static constexpr std::chrono::milliseconds kDefaultFeatureDelay{35};
    static constexpr int kHeadsetAttempts = 3;

    explicit AsusHidAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr,
                            std::optional<std::chrono::milliseconds> featureDelay = std::nullopt)
        : gate_(std::move(gate)), featureDelay_(featureDelay.value_or(kDefaultFeatureDelay)) {}

    std::chrono::milliseconds FeatureDelay() const noexcept { return featureDelay_; }
    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    // The model the collection belongs to, or nullptr.
    static const AsusKeyboardModel* MatchKeyboard(const HidInterface& collection);
    static const AsusMouseModel* MatchMouse(const HidInterface& collection);
    static const AsusHeadsetModel* MatchHeadset(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures are not caught here: the registry turns them into readings.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    BatteryReading ReadKeyboard(const DeviceTarget& target, const HidInterface& collection,
                                const AsusKeyboardModel& model, IReceiverTransport& transport, const FrameTrace& trace,
                                std::stop_token stop) const;
    BatteryReading ReadMouse(const DeviceTarget& target, const HidInterface& collection, const AsusMouseModel& model,
                             IReceiverTransport& transport, const FrameTrace& trace, std::stop_token stop) const;
    BatteryReading ReadHeadset(const DeviceTarget& target, const HidInterface& collection,
                               const AsusHeadsetModel& model, IReceiverTransport& transport, const FrameTrace& trace,
                               std::stop_token stop) const;

    std::shared_ptr<SafetyGateStore> gate_;
    std::chrono::milliseconds featureDelay_;
};

}  // namespace Tovra::Core::Adapters
