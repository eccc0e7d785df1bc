#pragma once
#include <memory>

#include "core/adapters/HidQuery.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

// Receivers that speak the Compx query over two collections: the request goes out as feature
// report 8 on the command collection (FF02:0002), the answer comes back as input report 9 on the
// reply collection (FF01:0000) of the same receiver. Keeps nothing between calls.
namespace Tovra::Core::Adapters {

class SplitCompxAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kQueryMs = 500;
    static constexpr int kAttempts = 6;

    explicit SplitCompxAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    static bool IsCommandCollection(const HidInterface& collection);
    static bool IsReplyCollection(const HidInterface* collection);
    static bool SameReceiver(const HidInterface& a, const HidInterface& b);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    // One request and the reply `accept` takes; nullopt when none came within the attempts or time.
    static std::optional<std::vector<std::uint8_t>> Query(IHidSession& command, IHidSession& reply,
                                                          std::uint8_t commandCode,
                                                          const HidQuery::AcceptReply& accept,
                                                          const FrameTrace& trace, std::stop_token stop);

private:
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
