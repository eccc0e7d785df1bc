/*
 * Builds the program's default adapter registry and provides two operations that act on particular
 * adapter types inside it. CreateDefault checks the serial baud rate, then builds every adapter in
 * a fixed detection order. Most adapters share the one SafetyGateStore, and the list and log sink
 * are handed to the registry. ResetPollingCaches walks the registry's adapters and clears the
 * remembered polling state of the four types that keep it. RefreshSleepingLogitech runs a fresh
 * selected read for a device served by LogitechHidppAdapter under the multi-read deadline, and
 * returns nothing for any other device.
 */
#include <memory>
#include <typeinfo>

#include "core/Errors.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"

// The one adapter set the program uses. The order is the detection order: when two adapters
// could claim a receiver, the earlier one serves it, so it must never be sorted or regrouped.
namespace Tovra::Core::Adapters {

AdapterRegistry AdapterRegistry::CreateDefault(int sonyBaudRate, std::shared_ptr<SafetyGateStore> gate,
                                               std::function<bool()> hubRunning,
                                               std::optional<SavedLogitechSlots> savedSlots,
                                               std::shared_ptr<PassiveMouseAdapter> passiveAdapter, LogSink log) {
    // The Sony INZONE serial bridge speaks at one of these two rates only.
    if (sonyBaudRate != 115200 && sonyBaudRate != 460800) {
        // The check runs before any adapter is constructed, so an unsupported rate produces no
        // registry at all and nothing is opened.
        throw ArgumentOutOfRangeError("baudRate", "115200 或 460800");
    }
    // The trailing index comments mark each adapter's position in the detection order.
    AdapterList adapters;
    adapters.push_back(std::make_shared<FinalmouseAdapter>(gate));                            //  0
    // hubRunning and, on the next line, savedSlots are moved into their adapters; the parameters
    // are empty afterwards and must not be read again in this function.
    adapters.push_back(std::make_shared<SonyInzoneAdapter>(sonyBaudRate, std::move(hubRunning)));  //  1
    adapters.push_back(std::make_shared<MouseReceiverAdapter>(gate));                         //  2
    adapters.push_back(std::make_shared<LogitechHidppAdapter>(gate, std::move(savedSlots)));  //  3
    adapters.push_back(std::make_shared<LogitechHeadsetAdapter>());                           //  4
    adapters.push_back(std::make_shared<RazerFeatureAdapter>());                              //  5
    adapters.push_back(std::make_shared<RazerHeadsetAdapter>(std::nullopt, gate));            //  6
    adapters.push_back(std::make_shared<AsusHidAdapter>(gate));                               //  7
    adapters.push_back(std::make_shared<AsusOmniAdapter>(gate));                              //  8
    adapters.push_back(std::make_shared<MchoseKbAdapter>(gate));                              //  9
    adapters.push_back(std::make_shared<MchoseMouseAdapter>(gate));                           // 10
    // The diagnostic report passes the running registry's instance, so both remember into one memory.
    adapters.push_back(passiveAdapter ? std::move(passiveAdapter) : std::make_shared<PassiveMouseAdapter>());  // 11
    // When the caller passes no PassiveMouseAdapter, a fresh one is built, so this slot is never
    // empty.
    adapters.push_back(std::make_shared<RapooVt9Adapter>());                                                   // 12
    adapters.push_back(std::make_shared<SteelSeriesAdapter>(gate));                           // 13
    adapters.push_back(std::make_shared<HyperXHeadsetAdapter>(gate));                         // 14
    adapters.push_back(std::make_shared<CorsairAdapter>(gate));                               // 15
    adapters.push_back(std::make_shared<SplitCompxAdapter>(gate));                            // 16
    adapters.push_back(std::make_shared<ExtendedPeripheralsAdapter>(gate));                   // 17
    // The registry takes ownership of the list and the log sink; adapters sharing the gate keep it
    // alive through their own shared_ptr copies.
    return AdapterRegistry(std::move(adapters), std::move(log));
}

void AdapterRegistry::ResetPollingCaches() const {
    for (const auto& adapter : adapters_) {
        // Null slots are skipped instead of dereferenced.
        if (!adapter) continue;
        // Exactly these kinds keep polling state.
        auto& kind = *adapter;
        // typeid equality matches only the exact dynamic type, so a class derived from one of
        // these adapters would not be reset. The static_cast is valid because the type has just
        // been confirmed.
        if (typeid(kind) == typeid(LogitechHidppAdapter)) {
            static_cast<LogitechHidppAdapter&>(kind).ResetCache();
        }
        if (typeid(kind) == typeid(SonyInzoneAdapter)) {
            static_cast<SonyInzoneAdapter&>(kind).ResetBackoff();
        }
        if (typeid(kind) == typeid(MouseReceiverAdapter)) {
            static_cast<MouseReceiverAdapter&>(kind).ResetPrimaryCache();
        }
        if (typeid(kind) == typeid(FinalmouseAdapter)) {
            static_cast<FinalmouseAdapter&>(kind).ResetCache();
        }
    }
}

// Three checks each return an empty vector: a device with no adapter, an adapter that is not
// exactly LogitechHidppAdapter, and a target that NeverQueried reports. Only a target that has
// been read before is refreshed.
std::vector<BatteryReading> AdapterRegistry::RefreshSleepingLogitech(const DetectedDevice& device,
                                                                     const TransportPtr& transport,
                                                                     const DeviceIdSelection& selection,
                                                                     std::stop_token stop) const {
    if (!device.Adapter) return {};
    const auto& kind = *device.Adapter;
    if (typeid(kind) != typeid(LogitechHidppAdapter)) return {};
    if (NeverQueried(device.Target)) return {};
    // static_pointer_cast shares ownership with device.Adapter, so the lambda below keeps the
    // adapter alive even if the registry drops it while the read runs.
    auto adapter = std::static_pointer_cast<LogitechHidppAdapter>(device.Adapter);
    // The read may be abandoned at its deadline: it owns copies of everything it touches.
    ReadFunction read = [adapter, target = device.Target, transport, selection](std::stop_token token) {
        // The pointer passed is to the lambda's own copy of selection, so it stays valid for as
        // long as the read itself. An empty FrameTrace means no frames are recorded.
        return adapter->ReadSelected(target, transport, FrameTrace{}, token, &selection);
    };
    // The caller's stop token and kMultiReadBudget both bound the read; whichever comes first ends
    // the wait.
    return ReadWithDeadline(device, std::move(read), stop, kMultiReadBudget);
}

}  // namespace Tovra::Core::Adapters
