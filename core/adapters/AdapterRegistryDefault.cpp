#include <memory>
#include <typeinfo>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/AsusHidAdapter.h"
#include "core/adapters/AsusOmniAdapter.h"
#include "core/adapters/CorsairAdapter.h"
#include "core/adapters/HyperXHeadsetAdapter.h"
#include "core/adapters/LogitechHeadsetAdapter.h"
#include "core/adapters/LogitechHidppAdapter.h"
#include "core/adapters/MouseReceiverAdapter.h"
#include "core/adapters/PassiveMouseAdapter.h"
#include "core/adapters/RapooVt9Adapter.h"
#include "core/adapters/RazerFeatureAdapter.h"
#include "core/adapters/RazerHeadsetAdapter.h"
#include "core/adapters/SonyInzoneAdapter.h"
#include "core/adapters/SteelSeriesAdapter.h"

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
    AdapterList adapters;
    //  0 FinalmouseAdapter(gate)                                   -- not built yet
    adapters.push_back(std::make_shared<SonyInzoneAdapter>(sonyBaudRate, std::move(hubRunning)));  //  1
    adapters.push_back(std::make_shared<MouseReceiverAdapter>(gate));                         //  2
    adapters.push_back(std::make_shared<LogitechHidppAdapter>(gate, std::move(savedSlots)));  //  3
    adapters.push_back(std::make_shared<LogitechHeadsetAdapter>());                           //  4
    adapters.push_back(std::make_shared<RazerFeatureAdapter>());                              //  5
    adapters.push_back(std::make_shared<RazerHeadsetAdapter>(std::nullopt, gate));            //  6
    adapters.push_back(std::make_shared<AsusHidAdapter>(gate));                               //  7
    adapters.push_back(std::make_shared<AsusOmniAdapter>(gate));                              //  8
    //  9 MchoseKbAdapter(gate)                                     -- not built yet
    // 10 MchoseMouseAdapter(gate, 120 ms)                          -- not built yet
    // The diagnostic report passes the running registry's instance, so both remember into one memory.
    adapters.push_back(passiveAdapter ? std::move(passiveAdapter) : std::make_shared<PassiveMouseAdapter>());  // 11
    adapters.push_back(std::make_shared<RapooVt9Adapter>());                                                   // 12
    adapters.push_back(std::make_shared<SteelSeriesAdapter>(gate));                           // 13
    adapters.push_back(std::make_shared<HyperXHeadsetAdapter>(gate));                         // 14
    adapters.push_back(std::make_shared<CorsairAdapter>(gate));                               // 15
    // 16 SplitCompxAdapter(gate)                                   -- not built yet
    // 17 ExtendedPeripheralsAdapter(gate, 50 ms)                   -- not built yet
    return AdapterRegistry(std::move(adapters), std::move(log));
}

void AdapterRegistry::ResetPollingCaches() const {
    for (const auto& adapter : adapters_) {
        // Exactly these kinds keep polling state; the Finalmouse cache joins here with its adapter.
        if (adapter && typeid(*adapter) == typeid(LogitechHidppAdapter)) {
            static_cast<LogitechHidppAdapter&>(*adapter).ResetCache();
        }
        if (adapter && typeid(*adapter) == typeid(SonyInzoneAdapter)) {
            static_cast<SonyInzoneAdapter&>(*adapter).ResetBackoff();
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
