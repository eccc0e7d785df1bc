#pragma once
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/corsair/CorsairProtocol.h"

// Corsair headsets, mice and a keyboard through their vendor collection, behind the receiver or on
// the USB cable (CorsairProtocol). Keeps only its gate; each read opens one session and closes it
// before it returns.
namespace Tovra::Core::Adapters {

class CorsairAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kVoidEliteMs = 800;
    static constexpr int kFramedMs = 1500;
    static constexpr int kBareLevelMs = 900;
    static constexpr int kBareChargingMs = 700;
    static constexpr int kWarmUpMs = 250;

    explicit CorsairAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    // The model a collection serves as, or nullptr: vendor 0x1B1C, a vendor usage page, a listed
    // product id and the collection shape its protocol needs.
    static const CorsairModel* Match(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures and the caller's cancellation are not caught here: the registry turns
    // them into readings.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    // The warm-up some Bragi headsets need before they answer a level request: three get-property
    // requests on the caller's open session, answers ignored. Only transport failures and
    // cancellation end it early.
    static void SendReadOnlySession(IHidSession& session, int outputLength, int inputLength, const FrameTrace& trace,
                                    std::stop_token stop);

private:
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
