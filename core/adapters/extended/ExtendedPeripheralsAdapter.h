#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"

// The mice, keyboard and headsets of the small makers' protocols in ExtendedPeripheralProtocol's
// table, each behind its receiver or on its charging cable. The kinds share four exchanges (a
// feature report pair, an output query, the Keychron feature-then-input query, the Scyrox query
// on the collection's own report ids); every request is one of the table's fixed frames and
// passes the whitelist before anything is opened. Keeps nothing between calls.
namespace Tovra::Core::Adapters {

class ExtendedPeripheralsAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr std::chrono::milliseconds kDefaultSettle{50};

    explicit ExtendedPeripheralsAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr,
                                        std::optional<std::chrono::milliseconds> settle = std::nullopt)
        : gate_(std::move(gate)), settle_(settle.value_or(kDefaultSettle)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    // The table row a collection of the right shape belongs to; nullptr for any other collection.
    static const ExtendedPeripheralModel* Match(const HidInterface& collection);
    // The kind's fixed request of that length; TransportException(IoError, "报文未通过只读白名单")
    // when the whitelist refuses it.
    static std::vector<std::uint8_t> VerifiedRequest(ExtendedProtocolKind kind, int length);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

private:
    struct Context;
    BatteryReading ReadFeatureKind(const Context& context) const;
    BatteryReading ReadOutputKind(const Context& context) const;
    BatteryReading ReadKeychron(const Context& context) const;
    BatteryReading ReadScyrox(const Context& context) const;

    std::shared_ptr<SafetyGateStore> gate_;
    std::chrono::milliseconds settle_;
};

}  // namespace Tovra::Core::Adapters
