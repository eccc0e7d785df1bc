#pragma once
#include <chrono>
#include <optional>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"

// Razer mice and keyboards read through the 90-byte feature report of their receiver or cable
// connection: write the query, wait the model's settle time, read the answer; repeat while the
// device says it is busy or another program's answer is in the way (Synapse and lighting tools
// talk on the same collection). Keeps nothing between calls and never uses the safety gate: the
// collections are matched by product id, interface and exact report length.
namespace Tovra::Core::Adapters {

class RazerFeatureAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kMaxAttempts = 4;
    static constexpr std::chrono::milliseconds kDefaultRetryDelay{80};

    // `settleOverride` replaces every model's own settle time (tests use zero).
    explicit RazerFeatureAdapter(std::optional<std::chrono::milliseconds> settleOverride = std::nullopt,
                                 std::chrono::milliseconds retryDelay = kDefaultRetryDelay)
        : settleOverride_(settleOverride), retryDelay_(retryDelay) {}

    // Vendor 0x1532, a 91-byte feature report, sound metadata, and a vendor page (0xFF00 and up)
    // or a mouse or keyboard usage. Also what the diagnostic report treats as a Razer collection.
    static bool IsFeatureCollection(const HidInterface& collection);
    // The model row the collection serves, or nullptr (never-queried, unknown, wrong shape or interface).
    static const RazerFeatureModel* Match(const HidInterface& collection);

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures of the open and of the level query leave to the registry; one of the
    // charging query is absorbed into the reading's detail.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    struct Exchange {
        std::uint8_t Status = 0;  // 0: no usable reply
        std::uint8_t Value = 0;   // for status 0x02
        bool Foreign = false;     // the last reply belonged to another program's traffic
        bool operator==(const Exchange&) const = default;
    };
    // At most four write/settle/read attempts; only busy and foreign replies are retried, and only
    // the last attempt decides between busy and foreign.
    Exchange QueryWithBusyRetry(IHidSession& session, const RazerFeatureModel& model, std::uint8_t command,
                                const FrameTrace& trace, std::stop_token stop) const;

private:
    std::optional<std::chrono::milliseconds> settleOverride_;
    std::chrono::milliseconds retryDelay_;
};

}  // namespace Tovra::Core::Adapters
