#pragma once
#include <memory>

#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/asus/AsusHidProtocol.h"

// The ROG OMNI receiver (0B05:1ACE), which serves one mouse and one keyboard at once. The receiver
// is asked which product ids are paired to it, then each known device is read on its own vendor
// collection of the receiver (mouse on 0xFF01 with report id 3, keyboard on 0xFF00 with report id
// 2). One target per receiver; read in full polls only (no presence probe).
namespace Tovra::Core::Adapters {

class AsusOmniAdapter final : public IMultiDeviceAdapter {
public:
    static constexpr int kExchangeTimeoutMs = 500;

    explicit AsusOmniAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    // One of the receiver's vendor collections (control 0xFF02, keyboard 0xFF00, mouse 0xFF01).
    static bool IsOmniCollection(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // One reading per paired device that was read: mouse first, then keyboard; possibly none.
    // Transport failures and a refused device frame leave as TransportException.
    std::vector<BatteryReading> ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                            const FrameTrace& trace, std::stop_token stop) override;
    // The first reading, or Asleep/Timeout for the receiver when nothing paired was read.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;

private:
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
