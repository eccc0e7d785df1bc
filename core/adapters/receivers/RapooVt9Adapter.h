#pragma once
#include "core/adapters/IDeviceAdapter.h"

// The Rapoo VT9 Pro receiver: its mouse status is one feature report (0x2A) read without writing
// anything. Stateless; read by full polls only, never probed in between.
namespace Tovra::Core::Adapters {

class RapooVt9Adapter final : public IDeviceAdapter {
public:
    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
};

}  // namespace Tovra::Core::Adapters
