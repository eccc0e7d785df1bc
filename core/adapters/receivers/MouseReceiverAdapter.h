#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/adapters/ConfirmedPaths.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"

// The 2.4 GHz receiver families many small mouse brands share (Compx, BitMouse, XVI), routed
// through MouseReceiverCatalog. The guiding rule: a receiver is sent a request only when exactly
// one protocol family and one queryable row can be attributed to it. Every ambiguity is refused
// and recorded in the safety gate (gate 1) rather than resolved by guessing.
//
// Two sets of collection paths remember what a receiver proved: primary-confirmed (a battery
// reply came through the query session itself, so siblings need not be listened to) and
// protocol-confirmed (some valid reply came, so a later malformed reply never blocks it).
namespace Tovra::Core::Adapters {

class MouseReceiverAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    explicit MouseReceiverAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr);

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    // Never a battery reading: only whether the mouse is linked.
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    // The one row a read or probe of the collection may use; also used by the diagnostic report.
    static std::optional<MouseReceiver> AllowedRoute(const HidInterface& collection);
    // Another vendor collection of the same receiver that may carry the chosen one's replies.
    static bool IsSiblingInput(const HidInterface& chosen, const HidInterface& other);

    void ResetPrimaryCache();
    bool IsPrimaryConfirmed(const std::string& path) const;
    bool IsProtocolConfirmed(const std::string& path) const;
    void ConfirmPrimary(const std::string& path);
    void ConfirmProtocol(const std::string& path);
    void ClearPrimary(const std::string& path);

private:
    void Refuse(const HidInterface& collection, const char* reason) const;
    std::vector<HidInterface> QuerySiblings(const DeviceTarget& target, const HidInterface& collection,
                                            const IHidSession& session, bool traced) const;
    void BlockUnconfirmed(const HidInterface& collection, const MouseReceiver& route, const DeviceTarget& target,
                          const char* reason);

    std::shared_ptr<SafetyGateStore> gate_;
    // Every primary-confirmed path is protocol-confirmed too. Pruned by detection, which is const
    // to the registry.
    mutable ConfirmedPaths primary_;
    mutable ConfirmedPaths protocol_;
};

}  // namespace Tovra::Core::Adapters
