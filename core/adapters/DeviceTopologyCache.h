#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Text.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DetectedDevice.h"

namespace Tovra::Core::Adapters {

// A receiver that appeared (Inserted) or vanished since the previous complete scan.
struct ReceiverChange {
    bool Inserted = false;
    std::optional<std::uint16_t> VendorId{};
    std::optional<std::uint16_t> ProductId{};
    int CollectionCount = 0;  // counted collections and ports of the receiver

    bool operator==(const ReceiverChange&) const = default;
};

// A vendor collection on an external receiver that no adapter claimed.
struct UnknownReceiverInfo {
    std::string Signature{};
    std::optional<std::uint16_t> VendorId{};
    std::optional<std::uint16_t> ProductId{};
    std::optional<std::uint16_t> UsagePage{};
    std::optional<std::uint16_t> Usage{};
    std::uint16_t InputLength = 0;
    std::uint16_t OutputLength = 0;
    std::uint16_t FeatureLength = 0;

    bool operator==(const UnknownReceiverInfo&) const = default;
};

// What one call of the cache gives the poller. The three lists compare by identity.
struct TopologySnapshot {
    DeviceInventory Inventory{};
    SharedList<DetectedDevice> Detected{};
    int UnknownCount = 0;  // distinct receivers holding unknown collections
    SharedList<ReceiverChange> Changes{};
    SharedList<UnknownReceiverInfo> Unknowns{};
    bool Scanned = false;

    bool operator==(const TopologySnapshot&) const = default;
};

// Keeps the last inventory and detection, and rescans only when the owner marks the topology
// stale (Invalidate, on device arrival or removal) or forces it, so periodic polls do not walk the
// device tree. A scan whose inventory carries warnings is incomplete: it is returned but never
// reused, and it neither reports nor absorbs receiver changes.
class DeviceTopologyCache {
public:
    using Scanner = std::function<DeviceInventory(std::stop_token stop)>;

    DeviceTopologyCache(std::shared_ptr<const AdapterRegistry> registry, Scanner scanner);

    // One call at a time per cache; a call waiting behind a scan gets its result when that scan
    // made the cache valid. Scanner failures (deadline, cancellation, any exception) propagate and
    // leave the cache as it was.
    TopologySnapshot GetOrScan(bool force, std::stop_token stop);

    // The owner marks the topology stale from any thread.
    void Invalidate() noexcept { generation_.fetch_add(1); }
    int Generation() const noexcept { return generation_.load(); }

    // Devices that are known to report no battery (a dongle's keyboard interface, a hub).
    static bool IsKnownNonBattery(const HidInterface& collection);
    // A vendor collection (page 0xFF00 and above) on an external receiver bus, not a known
    // battery-less device.
    static bool IsUnknownReceiverCandidate(const HidInterface& collection);

private:
    struct Summary {
        int Count = 0;
        std::optional<std::uint16_t> VendorId{};
        std::optional<std::uint16_t> ProductId{};
    };
    // Receiver id (ignoring case) to summary, in the order receivers were first counted.
    struct ReceiverMap {
        std::vector<std::pair<std::string, Summary>> Ordered{};
        std::unordered_map<std::string, std::size_t, IgnoreCaseHash, IgnoreCaseEqual> Index{};
        void Count(const std::string& receiverId, std::optional<std::uint16_t> vendorId,
                   std::optional<std::uint16_t> productId);
        const Summary* Find(const std::string& receiverId) const;
    };

    static ReceiverMap CollectReceivers(const DeviceInventory& inventory, const std::vector<DetectedDevice>& detection);
    static std::vector<ReceiverChange> DiffReceivers(const std::optional<ReceiverMap>& previous,
                                                     const ReceiverMap& current);

    std::shared_ptr<const AdapterRegistry> registry_;
    Scanner scanner_;
    std::atomic<int> generation_{1};

    std::mutex lock_;
    std::condition_variable released_;
    bool busy_ = false;

    // Written only by the holder of the scan slot.
    std::optional<DeviceInventory> inventory_{};
    std::optional<SharedList<DetectedDevice>> detection_{};
    SharedList<UnknownReceiverInfo> unknowns_{};
    int unknownCount_ = 0;
    std::optional<ReceiverMap> previous_{};
    int cachedGeneration_ = 0;
};

// The first hardware id carrying "VID_xxxx&PID_xxxx" (any case).
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseSerialVidPid(const SharedList<std::string>& hardwareIds);

}  // namespace Tovra::Core::Adapters
