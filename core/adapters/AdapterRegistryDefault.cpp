#include <memory>
#include <typeinfo>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/LogitechHeadsetAdapter.h"
#include "core/adapters/LogitechHidppAdapter.h"
#include "core/adapters/MouseReceiverAdapter.h"
#include "core/adapters/PassiveMouseAdapter.h"
#include "core/adapters/RapooVt9Adapter.h"

// The one adapter set the program uses. The order is the detection order: when two adapters
// could claim a receiver, the earlier one serves it, so it must never be sorted or regrouped.
namespace Tovra::Core::Adapters {

AdapterRegistry AdapterRegistry::CreateDefault(int sonyBaudRate, std::shared_ptr<SafetyGateStore> gate,
                                               std::function<bool()> hubRunning,
                                               std::optional<SavedLogitechSlots> savedSlots,
                                               std::shared_ptr<PassiveMouseAdapter> passiveAdapter, LogSink log) {
    // The Sony INZONE serial bridge speaks at one of these two rates only.
    if (sonyBaudRate != 115200 && sonyBaudRate != 460800) {
        throw ArgumentOutOfRangeError("baudRate", "115200 或 460800");
    }
    (void)hubRunning;      // for the Sony adapter

    AdapterList adapters;
    //  0 FinalmouseAdapter(gate)                                   -- not built yet
    //  1 SonyInzoneAdapter(baud rate, hub check, clock, 500 ms)    -- not built yet
    adapters.push_back(std::make_shared<MouseReceiverAdapter>(gate));                        //  2
    adapters.push_back(std::make_shared<LogitechHidppAdapter>(gate, std::move(savedSlots)));  //  3
    adapters.push_back(std::make_shared<LogitechHeadsetAdapter>());                           //  4
    //  5 RazerFeatureAdapter(model settle, 80 ms retry)            -- not built yet
    //  6 RazerHeadsetAdapter(100 ms, gate)                         -- not built yet
    //  7 AsusHidAdapter(gate, 35 ms)                               -- not built yet
    //  8 AsusOmniAdapter(gate)                                     -- not built yet
    //  9 MchoseKbAdapter(gate)                                     -- not built yet
    // 10 MchoseMouseAdapter(gate, 120 ms)                          -- not built yet
    // The diagnostic report passes the running registry's instance, so both remember into one memory.
    adapters.push_back(passiveAdapter ? std::move(passiveAdapter) : std::make_shared<PassiveMouseAdapter>());  // 11
    adapters.push_back(std::make_shared<RapooVt9Adapter>());                                                   // 12
    // 13 SteelSeriesAdapter(gate)                                  -- not built yet
    // 14 HyperXHeadsetAdapter(gate)                                -- not built yet
    // 15 CorsairAdapter(gate)                                      -- not built yet
    // 16 SplitCompxAdapter(gate)                                   -- not built yet
    // 17 ExtendedPeripheralsAdapter(gate, 50 ms)                   -- not built yet
    return AdapterRegistry(std::move(adapters), std::move(log));
}

void AdapterRegistry::ResetPollingCaches() const {
    for (const auto& adapter : adapters_) {
        // Exactly these kinds keep polling state; the Sony back-off, the receiver-family primary
        // cache and the Finalmouse cache join here with their adapters.
        if (adapter && typeid(*adapter) == typeid(LogitechHidppAdapter)) {
            static_cast<LogitechHidppAdapter&>(*adapter).ResetCache();
        }
        if (adapter && typeid(*adapter) == typeid(MouseReceiverAdapter)) {
            static_cast<MouseReceiverAdapter&>(*adapter).ResetPrimaryCache();
        }
    }
}

std::vector<BatteryReading> AdapterRegistry::RefreshSleepingLogitech(const DetectedDevice& device,
                                                                     const TransportPtr& transport,
                                                                     const DeviceIdSelection& selection,
                                                                     std::stop_token stop) const {
    if (!device.Adapter || typeid(*device.Adapter) != typeid(LogitechHidppAdapter)) return {};
    if (NeverQueried(device.Target)) return {};
    auto adapter = std::static_pointer_cast<LogitechHidppAdapter>(device.Adapter);
    // The read may be abandoned at its deadline: it owns copies of everything it touches.
    ReadFunction read = [adapter, target = device.Target, transport, selection](std::stop_token token) {
        return adapter->ReadSelected(target, transport, FrameTrace{}, token, &selection);
    };
    return ReadWithDeadline(device, std::move(read), stop, kMultiReadBudget);
}

}  // namespace Tovra::Core::Adapters
