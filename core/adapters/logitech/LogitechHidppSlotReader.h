#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/DeviceTarget.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "core/adapters/logitech/LogitechHidppEndpointState.h"

// Reads one device slot of a Logitech HID++ endpoint (1..6 behind a receiver, 0xFF for a device
// on a cable, on Bluetooth or a headset): whether a device answers, which HID++ generation it
// speaks, who it is, how its battery is read, and the battery itself. The way the battery is read
// is cached in the endpoint state, so later polls send one request. What to report for a device
// that sleeps, is switched off or is unknown is decided with the slot memory.
//
// One reader serves one endpoint read; slots are read one after another. Every access to the
// slot memory takes the endpoint state's lock, and the slot's generation counter makes a result
// computed while a connection report arrived give way to that report.
namespace Tovra::Core::Adapters {

class LogitechHidppSlotReader {
public:
    using Frame = LogitechHidppProtocol::Frame;
    // Sends one request and waits for its reply (nullopt: none in time, or a short request
    // without a short collection to send it on).
    using Exchange = std::function<std::optional<Frame>(const Frame& request, std::chrono::milliseconds timeout)>;

    static constexpr std::chrono::milliseconds kPingTimeout{1500};
    static constexpr std::chrono::milliseconds kCachedQueryTimeout{1500};
    static constexpr std::chrono::milliseconds kRequestTimeout{600};

    LogitechHidppSlotReader(DeviceTarget target, HidInterface endpoint, std::shared_ptr<LogitechEndpointState> state,
                            Exchange exchange);

    // nullopt: nothing to report (an empty slot, or a device that cannot be attributed).
    std::optional<BatteryReading> ReadSlot(std::uint8_t slot);

private:
    struct Context {
        std::uint8_t Slot = 0;
        std::optional<BatteryReading> Previous{};
        std::optional<DeviceIdentity> Learned{};
        std::optional<BatteryQuery> Cached{};
        std::optional<std::string> ModelKey{};
        std::int32_t Generation = 0;
        bool SlotOffline = false;
        bool EventSeen = false;
        DeviceIdentity Identity{};
        std::string SummaryPrefix{};
        std::string Version = "未知";
        std::vector<std::pair<HidppFeature, std::uint8_t>> Features{};  // in the order found
    };

    void Begin(std::uint8_t slot);
    std::optional<BatteryReading> ReadCached(const BatteryQuery& cached);
    std::optional<BatteryReading> Discover();
    std::optional<BatteryReading> ReadRegisters();
    void LearnName();

    std::optional<Frame> Query(const Frame& request, std::chrono::milliseconds timeout);
    std::uint8_t FindFeature(HidppFeature feature);
    std::optional<Frame> ReadFeature(HidppFeature feature, std::uint8_t function, std::uint8_t parameter);
    std::optional<BatteryReading> ParseBattery(const BatteryQuery& query, const std::optional<Frame>& reply,
                                               const std::optional<std::string>& summary);
    BatteryReading Unavailable(bool offline, std::optional<std::string> summary = std::nullopt,
                               std::optional<DeviceIdentity> identity = std::nullopt);
    BatteryReading OnlineWithoutLevel();
    std::optional<BatteryReading> HoldOnline();
    std::optional<BatteryReading> Remember(BatteryReading reading, std::optional<BatteryQuery> query);
    std::string Summary() const;
    std::optional<std::string> PreviousSummary() const;
    bool IsReceiver() const noexcept { return receiver_; }

    DeviceTarget target_;
    HidInterface endpoint_;
    std::shared_ptr<LogitechEndpointState> state_;
    Exchange exchange_;
    bool receiver_ = false;
    Context ctx_{};
};

}  // namespace Tovra::Core::Adapters
