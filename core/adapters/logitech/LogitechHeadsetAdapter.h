#pragma once
#include <optional>
#include <string_view>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetModels.h"

// Wireless Logitech and ASTRO headsets read over 64-byte vendor reports (LogitechHeadsetProtocol).
// Stateless; the registry builds it without a safety gate, since its collections are matched by
// product id and exact collection shape.
namespace Tovra::Core::Adapters {

class LogitechHeadsetAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr int kExchangeTimeoutMs = 500;

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    static const LogitechHeadsetModel* Find(std::optional<std::uint16_t> productId);
    static std::optional<std::string_view> Model(std::optional<std::uint16_t> productId);
    static bool Matches(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures are not caught here: the registry turns them into readings.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;
};

}  // namespace Tovra::Core::Adapters
