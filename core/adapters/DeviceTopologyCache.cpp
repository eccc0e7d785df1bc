/*
 * Caches one scan of the device inventory, together with the registry's detection over it, and
 * reports which receivers appeared or disappeared between complete scans. GetOrScan lets one
 * caller in at a time through a busy flag. It returns the cached snapshot while the generation is
 * unchanged; otherwise it runs the scanner and the registry's Detect, lists the unclaimed
 * vendor-page receivers, and diffs the receivers. ReceiverMap keeps receivers in first-seen order
 * with an index by id, so the change lists come out in a stable order. Only a complete scan, one
 * without inventory warnings, advances the cached generation and the diff baseline.
 */
#include "core/adapters/DeviceTopologyCache.h"

#include <regex>
#include <unordered_set>

#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/threading/StopAwareWait.h"
#include "core/adapters/SafetyGateStore.h"

namespace Tovra::Core::Adapters {
namespace {

// Keyed (product id << 16) | vendor id.
constexpr std::uint32_t kKnownNonBattery[] = {
    (0x5702u << 16) | 0x048D, (0x5711u << 16) | 0x048D, (0x8297u << 16) | 0x048D,
    (0x18F3u << 16) | 0x0B05, (0x1939u << 16) | 0x0B05, (0x01A2u << 16) | 0x26CE,
};

// Holds the cache's one scan slot until the call ends, however it ends.
struct Slot {
    std::mutex& Lock;
    std::condition_variable& Released;
    bool& Busy;
    Slot(std::mutex& lock, std::condition_variable& released, bool& busy, const std::stop_token& stop)
        : Lock(lock), Released(released), Busy(busy) {
        // An already cancelled call throws before taking the lock, without waiting.
        if (stop.stop_requested()) throw OperationCanceledError();
        std::unique_lock guard(Lock);
        // Waits until no other scan holds the slot. If a stop throws here, Busy is untouched, and
        // because the constructor threw, the destructor does not run and clear it.
        if (!WaitUnlessStopped(Released, guard, stop, [&] { return !Busy; })) throw OperationCanceledError();
        Busy = true;
    }
    // Clears Busy on every exit from GetOrScan, including exceptions from the scanner or Detect,
    // and wakes all waiters so they re-check Busy.
    ~Slot() {
        {
            std::lock_guard guard(Lock);
            Busy = false;
        }
        Released.notify_all();
    }
};

}  // namespace

// Returns the ids from the first hardware id that contains the VID_&PID_ pattern, ignoring case.
// For example, "USB\VID_1A2B&PID_3C4D" gives (0x1A2B, 0x3C4D), vendor first.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseSerialVidPid(const SharedList<std::string>& hardwareIds) {
    // Never destroyed: a poll abandoned at shut-down may still be here while the process exits.
    static const auto* pattern = new std::regex("VID_([0-9A-F]{4})&PID_([0-9A-F]{4})", std::regex::icase);
    for (const auto& id : hardwareIds) {
        std::smatch match;
        if (!std::regex_search(id, match, *pattern)) continue;
        // Each group is exactly four hex digits, so stoul cannot fail and the value fits in 16
        // bits.
        return std::pair(static_cast<std::uint16_t>(std::stoul(match[1].str(), nullptr, 16)),
                         static_cast<std::uint16_t>(std::stoul(match[2].str(), nullptr, 16)));
    }
    return std::nullopt;
}

DeviceTopologyCache::DeviceTopologyCache(std::shared_ptr<const AdapterRegistry> registry, Scanner scanner)
    : registry_(std::move(registry)), scanner_(std::move(scanner)) {}

bool DeviceTopologyCache::IsKnownNonBattery(const HidInterface& collection) {
    if (!collection.VendorId || !collection.ProductId) return false;
    // Builds the key the same way as the table. For example, vendor 0x1234 and product 0x5678 give
    // 0x56781234.
    const std::uint32_t key = (static_cast<std::uint32_t>(*collection.ProductId) << 16) | *collection.VendorId;
    for (auto known : kKnownNonBattery)
        if (known == key) return true;
    return false;
}

bool DeviceTopologyCache::IsUnknownReceiverCandidate(const HidInterface& collection) {
    // A candidate has a vendor-defined usage page (0xFF00 or above), sits on an external receiver
    // bus, and is not in the known non-battery list.
    return collection.UsagePage && *collection.UsagePage >= 0xFF00 && collection.IsExternalReceiverBus() &&
           !IsKnownNonBattery(collection);
}

void DeviceTopologyCache::ReceiverMap::Count(const std::string& receiverId, std::optional<std::uint16_t> vendorId,
                                             std::optional<std::uint16_t> productId) {
    // A new id gets the next index in Ordered and starts with a count of 1.
    auto [it, inserted] = Index.try_emplace(receiverId, Ordered.size());
    if (inserted) {
        Ordered.push_back({receiverId, Summary{1, vendorId, productId}});
        return;
    }
    auto& summary = Ordered[it->second].second;
    ++summary.Count;
    // The first ids seen win; later collections only fill in ids that are still missing.
    if (!summary.VendorId) summary.VendorId = vendorId;
    if (!summary.ProductId) summary.ProductId = productId;
}

const DeviceTopologyCache::Summary* DeviceTopologyCache::ReceiverMap::Find(const std::string& receiverId) const {
    auto it = Index.find(receiverId);
    // The pointer refers into Ordered, so a later Count that grows the vector can invalidate it.
    return it == Index.end() ? nullptr : &Ordered[it->second].second;
}

DeviceTopologyCache::ReceiverMap DeviceTopologyCache::CollectReceivers(const DeviceInventory& inventory,
                                                                       const std::vector<DetectedDevice>& detection) {
    ReceiverMap map;
    // The inventory and detection passes share this set, so each path (ignoring case) is counted
    // at most once.
    std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual> counted;
    for (const auto& collection : inventory.Hid) {
        if (!IsUnknownReceiverCandidate(collection)) continue;
        counted.insert(collection.Path);
        map.Count(collection.ReceiverId, collection.VendorId, collection.ProductId);
    }
    for (const auto& detected : detection) {
        const auto* collection = std::get_if<HidInterface>(&detected.Target.Endpoint);
        // Adds detected endpoints that are HID collections and were not counted as candidates;
        // serial ports are counted below from their hardware ids.
        if (!collection || !counted.insert(collection->Path).second) continue;
        map.Count(collection->ReceiverId, collection->VendorId, collection->ProductId);
    }
    for (const auto& port : inventory.Serial)
        if (const auto ids = ParseSerialVidPid(port.HardwareIds)) map.Count(port.ReceiverId, ids->first, ids->second);
    return map;
}

std::vector<ReceiverChange> DeviceTopologyCache::DiffReceivers(const std::optional<ReceiverMap>& previous,
                                                               const ReceiverMap& current) {
    std::vector<ReceiverChange> changes;
    // With no earlier complete scan there is nothing to compare, so the first complete scan only
    // becomes the baseline.
    if (!previous) return changes;
    // Appearances come first, in current order, then disappearances in previous order. Each
    // carries the count and ids from its own map.
    for (const auto& [id, summary] : current.Ordered)
        if (!previous->Find(id)) changes.push_back({true, summary.VendorId, summary.ProductId, summary.Count});
    for (const auto& [id, summary] : previous->Ordered)
        if (!current.Find(id)) changes.push_back({false, summary.VendorId, summary.ProductId, summary.Count});
    return changes;
}

TopologySnapshot DeviceTopologyCache::GetOrScan(bool force, std::stop_token stop) {
    Slot slot(lock_, released_, busy_, stop);
    // The generation is read before scanning, so a bump during the scan leaves the cache behind it
    // and the next call scans again.
    const int generation = generation_.load();
    // A cache hit needs no force, an unchanged generation and stored results; it reports no
    // changes and Scanned false.
    if (!force && generation == cachedGeneration_ && inventory_ && detection_)
        return TopologySnapshot{.Inventory = *inventory_,
                                .Detected = *detection_,
                                .UnknownCount = unknownCount_,
                                .Changes = {},
                                .Unknowns = unknowns_,
                                .Scanned = false};

    auto inventory = scanner_(stop);
    std::vector<DetectedDevice> detection = registry_->Detect(inventory);

    std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual> claimed;
    // A receiver with any detected endpoint counts as claimed.
    for (const auto& detected : detection) claimed.insert(ReceiverIdOf(detected.Target.Endpoint));
    std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual> unknownReceivers;
    std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual> signatures;
    std::vector<UnknownReceiverInfo> unknowns;
    for (const auto& collection : inventory.Hid) {
        if (!IsUnknownReceiverCandidate(collection) || claimed.contains(collection.ReceiverId) ||
            DeviceCatalog::FindDisabledPath(collection.VendorId, collection.ProductId))
            continue;
        // The receiver is counted before signatures are deduplicated. So UnknownCount counts
        // receivers, while Unknowns holds one entry per signature: two receivers of one model give
        // a count of 2 and one entry.
        unknownReceivers.insert(collection.ReceiverId);
        auto signature = SafetyGateStore::Signature(collection);
        if (!signatures.insert(signature).second) continue;
        unknowns.push_back({.Signature = std::move(signature),
                            .VendorId = collection.VendorId,
                            .ProductId = collection.ProductId,
                            .UsagePage = collection.UsagePage,
                            .Usage = collection.Usage,
                            .InputLength = collection.InputLength.value_or(0),
                            .OutputLength = collection.OutputLength.value_or(0),
                            .FeatureLength = collection.FeatureLength.value_or(0)});
    }

    std::vector<ReceiverChange> changes;
    const bool complete = inventory.Warnings.empty();
    if (complete) {
        auto current = CollectReceivers(inventory, detection);
        changes = DiffReceivers(previous_, current);
        // The baseline moves only on complete scans, so a receiver missing from a partial scan is
        // not reported as removed and then added again.
        previous_ = std::move(current);
    }
    inventory_ = inventory;
    detection_ = SharedList<DetectedDevice>(std::move(detection));
    unknownCount_ = static_cast<int>(unknownReceivers.size());
    unknowns_ = SharedList<UnknownReceiverInfo>(std::move(unknowns));
    // Only a complete scan marks this generation as cached; after a partial one, the next unforced
    // call scans again.
    if (complete) cachedGeneration_ = generation;
    // Changes hold only this scan's diff; cache hits never repeat them.
    return TopologySnapshot{.Inventory = std::move(inventory),
                            .Detected = *detection_,
                            .UnknownCount = unknownCount_,
                            .Changes = SharedList<ReceiverChange>(std::move(changes)),
                            .Unknowns = unknowns_,
                            .Scanned = true};
}

}  // namespace Tovra::Core::Adapters
