#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Native.h"
#include "core/Text.h"
#include "core/Time.h"
#include "core/adapters/IDeviceAdapter.h"

// The Sony INZONE H9 headset read through its first receiver's serial port (USB 054C:0E53,
// interface MI_06). Probed by full polls only. It stands aside while Sony's INZONE Hub runs (the
// hub holds the same port and the two would steal each other's replies), and after two and three
// silent reads in a row it leaves the port alone for 120 s and 300 s: a headset that is off keeps
// the receiver silent, and every read of it would otherwise cost the whole query time.
namespace Tovra::Core::Adapters {

class SonyInzoneAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    using HubCheck = std::function<bool()>;

    static constexpr std::chrono::milliseconds kDefaultOpenDelay{500};
    static constexpr std::chrono::milliseconds kPreambleQueryTimeout{700};
    static constexpr std::chrono::milliseconds kBatteryQueryTimeout{1500};
    static constexpr std::chrono::seconds kShortBackoff{120};  // after two silent reads
    static constexpr std::chrono::seconds kLongBackoff{300};   // after three or more
    static constexpr std::array<std::string_view, 3> HubProcessNames{"INZONEHub", "INZONE Hub", "INZONEHubService"};

    // `baudRate` 115200 or 460800 (ArgumentOutOfRangeError naming "baudRate"); the hub check
    // defaults to DefaultInzoneHubCheck, the clock to the system clock, the open delay to 500 ms.
    // `queryTimeout` replaces the per-query limits (700 ms, 1500 ms for the battery).
    explicit SonyInzoneAdapter(int baudRate, HubCheck hubCheck = {}, std::shared_ptr<const IClock> clock = nullptr,
                               std::optional<std::chrono::milliseconds> openDelay = std::nullopt,
                               std::optional<std::chrono::milliseconds> queryTimeout = std::nullopt);

    int BaudRate() const noexcept { return baudRate_; }

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::FullPollOnly; }
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget&, const TransportPtr&, std::stop_token) override {
        return std::nullopt;
    }

    // "USB\VID_054C&PID_0E53&…" with an "MI_06" part, ignoring case.
    static bool IsControlInterface(std::string_view hardwareId);

    // One target per receiver; also forgets the back-off of ports gone from a clean scan.
    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // A back-off or hub refusal opens nothing. With a trace (the diagnostic report) the back-off
    // is neither consulted nor fed. Transport failures leave to the registry.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;

    bool IsBackedOff(const std::string& path) const;
    void RecordTimeout(const std::string& path);
    void ClearBackoff(const std::string& path);
    void ResetBackoff();

    // Whether a hub process runs, asked of the machine's bindings (false without any).
    static bool DefaultInzoneHubCheck();
    // The tool-help walk, or the platform's process list when no snapshot can be taken.
    static bool DefaultInzoneHubCheck(Native& native);
    static bool FallbackProcessCheck(Native& native);
    // The name without a trailing ".exe" (any case) equals one of `names`, ignoring case.
    static bool MatchesProcessName(std::string_view name, std::span<const std::string_view> names);

private:
    struct Backoff {
        std::int64_t LastSilentMs = 0;
        int Count = 0;
    };
    struct ReadState;
    std::optional<std::vector<std::uint8_t>> Exchange(ReadState& state, int query, std::stop_token stop) const;

    int baudRate_;
    HubCheck hubCheck_;
    std::shared_ptr<const IClock> clock_;
    std::chrono::milliseconds openDelay_;
    std::optional<std::chrono::milliseconds> queryTimeout_;
    mutable std::mutex backoffMutex_;
    mutable std::unordered_map<std::string, Backoff, IgnoreCaseHash, IgnoreCaseEqual> backoff_;
};

}  // namespace Tovra::Core::Adapters
