/*
 * Declares the keyboard-receiver adapter, which serves both full reads and heartbeat presence
 * checks. Its only state is an optional shared safety gate, which may be null. kQueryMs bounds the
 * wait for the single reply.
 */
#pragma once
#include <memory>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"

// The MCHOSE K87 keyboard receiver: one fixed 20-byte output report, answered with the percentage.
// Keeps nothing between calls.
namespace Tovra::Core::Adapters {

class MchoseKbAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    // The 500 ms limit is passed to HidQuery::Output as the time allowed for a decodable reply.
    static constexpr int kQueryMs = 500;

    explicit MchoseKbAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }
    static bool Matches(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
