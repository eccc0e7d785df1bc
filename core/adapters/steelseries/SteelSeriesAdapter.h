#pragma once
#include <memory>
#include <optional>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

// SteelSeries wireless headsets and mice behind their USB receiver, one device per receiver, read
// through the receiver's vendor collection (SteelSeriesProtocol). Reads the safety gate but never
// adds to it: no reply of these receivers is a sign of a wrong collection.
namespace Tovra::Core::Adapters {

class SteelSeriesAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kExchangeTimeoutMs = 800;

    explicit SteelSeriesAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    // The model the collection belongs to, or nullptr (never-query ids, other vendor, bad metadata,
    // reports too short, a shape the model row does not allow).
    static const SteelSeriesModel* Match(const HidInterface& collection);

    // The decoder of the one-request kinds; recognises nothing for the two-step kinds.
    static SteelSeriesDecoded Decode(std::span<const std::uint8_t> reply, SteelSeriesProtocolKind kind);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures and a whitelist refusal are not caught here: the registry turns them into readings.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    BatteryReading ReadArctis7_2018(const DeviceTarget& target, const HidInterface& collection, int outputLength,
                                    int inputLength, IReceiverTransport& transport, const FrameTrace& trace,
                                    std::stop_token stop) const;
    BatteryReading ReadArctisPro(const DeviceTarget& target, const HidInterface& collection, int outputLength,
                                 int inputLength, IReceiverTransport& transport, const FrameTrace& trace,
                                 std::stop_token stop) const;

    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
