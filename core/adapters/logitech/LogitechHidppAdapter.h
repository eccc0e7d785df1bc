#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Text.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "core/adapters/logitech/LogitechHidppEndpointState.h"

// Logitech devices that speak HID++: up to six wireless devices paired to one receiver (Unifying,
// Bolt, Nano, LIGHTSPEED, or an unlisted receiver whose product string says it is one), a device
// on a USB cable, a device on Bluetooth, and the HID++ headsets the catalog lists.
//
// One receiver target yields one reading per paired device. The adapter opens the 20-byte "long"
// collection and, when there is one, the 7-byte "short" collection of the same receiver, and waits
// for a reply on both (HID++ 1.0 errors to long requests come back as short reports). It learns
// each device's identity over the protocol, caches how its battery is read, and keeps that memory
// per endpoint between polls, shared with the push listener.
namespace Tovra::Core::Adapters {

class LogitechHidppAdapter final : public IMultiDeviceAdapter, public IPushPresenceAdapter {
public:
    using Frame = LogitechHidppProtocol::Frame;
    using Acceptance = std::function<bool(std::span<const std::uint8_t> frame)>;

    static constexpr std::uint16_t LogitechVendorId = 0x046D;
    static constexpr std::chrono::milliseconds kEndpointBudget{12'000};

    explicit LogitechHidppAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr,
                                  std::optional<SavedLogitechSlots> savedSlots = std::nullopt);

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::PushListener; }
    // The registry never asks this adapter for heartbeats: its devices report by themselves.
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget&, const TransportPtr&, std::stop_token) override {
        return std::nullopt;
    }

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::vector<BatteryReading> ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                            const FrameTrace& trace, std::stop_token stop) override;
    // Reads only the slots whose devices are selected (all slots without a selection); opens
    // nothing when no slot is selected. Used by the refresh of sleeping devices.
    std::vector<BatteryReading> ReadSelected(const DeviceTarget& target, const TransportPtr& transport,
                                             const FrameTrace& trace, std::stop_token stop,
                                             const DeviceIdSelection* selection);
    // Blocks until `stop`, until the long collection's input channel closes (normal end) or until
    // a channel fails (thrown after both channels stopped).
    void ListenPush(const DeviceTarget& target, const TransportPtr& transport, PresenceCallback callback,
                    std::stop_token stop) override;
    // Forgets every endpoint state (learnt slots, cached queries, verification).
    void ResetCache();

    // Collection tests.
    static bool IsLong(const HidInterface& collection);
    static bool IsShort(const HidInterface& collection);
    static bool ReceiverLabel(const std::optional<std::string>& product);
    static bool UsesReceiverName(const HidInterface& collection);
    static bool IsBluetooth(const HidInterface& collection);
    static bool IsHeadset(const HidInterface& collection);
    static bool SameReceiver(const HidInterface& a, const HidInterface& b);
    static bool OptionalChannelUnavailable(const TransportException& failure);

    // Every reading this adapter makes, stamped now.
    static BatteryReading Reading(const DeviceIdentity& device, std::optional<int> percentage, bool isEstimated,
                                  ChargingState charging, LinkState link, std::optional<std::string> summary,
                                  const HidInterface& endpoint, ReadIssue issue);

    // Writes `request` on `output` and waits for the first frame `accept` takes, on the long input
    // session (20-byte reports) or on the short one (7-byte reports) when given. nullopt when none
    // came within `timeout`. A closed channel fails with Disconnected, except on the collection
    // that does not carry this request's report type while the other is still being read.
    static std::optional<Frame> QueryCollections(const std::shared_ptr<IHidSession>& output,
                                                 const std::shared_ptr<IHidSession>& longInput,
                                                 const std::shared_ptr<IHidSession>& shortInput,
                                                 std::span<const std::uint8_t> request, Acceptance accept,
                                                 const FrameTrace& trace, std::stop_token stop,
                                                 std::chrono::milliseconds timeout);

    // "unit-" + 24 hex digits from the device-info reply, or nullopt when it has no usable unit id.
    static std::optional<std::string> UnitDigest(std::span<const std::uint8_t> reply);
    // "model-" + 24 hex digits from the device's kind and name.
    static std::string ModelDigest(const DeviceIdentity& device);

    // Internal: shared by the slot reading and the push listener.
    std::shared_ptr<LogitechEndpointState> State(const HidInterface& endpoint, const DeviceTarget& target);
    void Forget(const HidInterface& endpoint);
    std::optional<PresenceUpdate> HandleEvent(const DeviceTarget& target, LogitechEndpointState& state,
                                              std::span<const std::uint8_t> report, bool batteryEvents);
    static bool NeedsFirstPingCheck(const HidInterface& endpoint, const DeviceTarget& target);

private:
    std::vector<BatteryReading> ReadEndpoint(const DeviceTarget& target, const HidInterface& endpoint,
                                             const TransportPtr& transport, const FrameTrace& trace,
                                             std::stop_token stop, const DeviceIdSelection* selection);
    using FrameHandler = std::function<void(std::span<const std::uint8_t> frame)>;
    // Reads one collection's input reports until `stop` or until its channel closes, handing each
    // to `handle`. Static: a reader left running after its listener returned must not need the
    // adapter.
    static void ListenChannel(const HidInterface& collection, std::uint8_t reportId, const TransportPtr& transport,
                              const FrameHandler& handle, std::stop_token stop);

    std::shared_ptr<SafetyGateStore> gate_;
    mutable std::mutex statesLock_;
    mutable std::unordered_map<std::string, std::shared_ptr<LogitechEndpointState>, IgnoreCaseHash, IgnoreCaseEqual>
        endpointStates_;
    SavedLogitechSlots savedSlots_;  // consumed when an endpoint state is first created; under statesLock_
};

}  // namespace Tovra::Core::Adapters
