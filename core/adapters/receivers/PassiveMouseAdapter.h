#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Text.h"
#include "core/Time.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"

// The 2.4 GHz receivers whose mouse sends its status as an input report by itself (the input rows
// of DomesticMouseStatus). Nothing is ever written to them: a full poll listens for a short
// window, the push listener for as long as the shell runs it.
//
// Every report that arrives is also remembered, masked, at most 12 per collection, so the
// diagnostic report can list what the receiver actually sent. The memory outlives one registry:
// the diagnostic report's registry shares the running registry's instance.
namespace Tovra::Core::Adapters {

// One remembered report: its masked bytes in upper-case hex, and whether it decoded.
struct PassiveMouseFrame {
    std::string Hex{};
    bool Valid = false;

    bool operator==(const PassiveMouseFrame&) const = default;
};

class PassiveMouseAdapter final : public IDeviceAdapter, public IPushPresenceAdapter {
public:
    static constexpr std::chrono::milliseconds kDefaultListenWindow{350};
    static constexpr std::size_t kFramesPerCollection = 12;

    // No window: 350 ms; no clock: the system clock.
    explicit PassiveMouseAdapter(std::optional<std::chrono::milliseconds> listenWindow = std::nullopt,
                                 std::shared_ptr<const IClock> clock = nullptr);

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::PushListener; }
    // These mice are heard, not asked: their link comes from the listener and from full polls.
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget&, const TransportPtr&, std::stop_token) override {
        return std::nullopt;
    }

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // The first report that decodes within the window, else the waiting reading (Asleep, no issue).
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    // Calls back for every report that decodes; returns when `stop` is seen at the top of the loop
    // or the input channel closes; a transport failure escapes (no retry here).
    void ListenPush(const DeviceTarget& target, const TransportPtr& transport, PresenceCallback callback,
                    std::stop_token stop) override;

    // A copy of the frames remembered for the collection path (any letter case), oldest first.
    std::vector<PassiveMouseFrame> RecentFrames(const std::string& path) const;

    // The masked form of one report of the row.
    static PassiveMouseFrame DiagnosticFrame(const DomesticMouseStatus& row, std::span<const std::uint8_t> report,
                                             bool valid);

private:
    static const DomesticMouseStatus* InputRow(const DeviceTarget& target);
    std::unique_ptr<IHidSession> OpenInput(const HidInterface& endpoint, const DomesticMouseStatus& row,
                                           IReceiverTransport& transport, std::stop_token stop) const;
    BatteryReading Reading(const DeviceTarget& target, const DomesticStatusReport& status) const;
    void Remember(const std::string& path, const DomesticMouseStatus& row, std::span<const std::uint8_t> report,
                  bool valid);

    std::chrono::milliseconds listenWindow_;
    std::shared_ptr<const IClock> clock_;
    mutable std::mutex lock_;
    // Pruned by detection, which is const to the registry.
    mutable std::unordered_map<std::string, std::deque<PassiveMouseFrame>, IgnoreCaseHash, IgnoreCaseEqual> frames_;
};

}  // namespace Tovra::Core::Adapters
