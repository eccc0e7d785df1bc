#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Text.h"

namespace Tovra::Core::Adapters {

// One refusal of a collection, for the log and the diagnostic report.
struct SafetyGateRejection {
    std::string Signature{};
    std::optional<std::uint16_t> VendorId{};
    std::optional<std::uint16_t> ProductId{};
    std::optional<std::uint16_t> UsagePage{};
    std::optional<std::uint16_t> Usage{};
    // 1: detection refused an ambiguous receiver; 3: blocked after a malformed first reply.
    int Gate = 0;
    std::string Reason{};

    bool operator==(const SafetyGateRejection&) const = default;
};

// Blocked signatures and their reasons, oldest first: what the state file keeps (at most 64)
// and what the store is rebuilt from at start. Signatures are unique ignoring case.
using SafetyGateSnapshot = std::vector<std::pair<std::string, std::string>>;

// The one place that remembers collections that must never be queried again (their first reply
// was malformed) and the recent refusals of ambiguous receivers. One instance per application,
// shared by every adapter, the tray and the diagnostic report; safe to call from any thread.
//
// A collection is known by its signature: vendor, product, usage page and usage as four upper-case
// hex digits (an empty field when absent), then the input, output and feature lengths in decimal
// ("0" when absent), joined by ':' ("046D:C547:FF00:0002:20:20:0").
class SafetyGateStore {
public:
    using RejectedHandler = std::function<void(const SafetyGateRejection& rejection)>;
    using LogSink = std::function<void(std::string_view line)>;

    static constexpr std::size_t kSavedLimit = 64;
    static constexpr std::size_t kRecentLimit = 128;

    // `log` receives the failures of Rejected handlers, which are contained (never reach the
    // adapter that recorded the rejection).
    explicit SafetyGateStore(LogSink log = {});
    explicit SafetyGateStore(const SafetyGateSnapshot& saved, LogSink log = {});
    SafetyGateStore(const SafetyGateStore&) = delete;
    SafetyGateStore& operator=(const SafetyGateStore&) = delete;

    static std::string Signature(const HidInterface& collection);

    // The reason when the signature is blocked (ignoring case); the entry then counts as the most
    // recently seen, so it survives the next save.
    std::optional<std::string> IsBlocked(std::string_view signature);

    // Blocks the collection: true when it was not blocked yet (and records a gate-3 rejection),
    // false when it already was (nothing else happens).
    bool Block(const HidInterface& collection, std::string reason);

    // Keeps the last 128 rejections and raises Rejected on the calling thread, outside the lock.
    void RecordRejection(const HidInterface& collection, int gate, std::string reason);

    // Replaces the blocklist with the usable entries of a saved map (at most 64; keys trimmed and
    // upper-cased; bad signatures and blank reasons skipped). Rejections and Version stay.
    void Load(const SafetyGateSnapshot& saved);

    // The 64 most recently blocked or seen entries, oldest first.
    SafetyGateSnapshot Snapshot() const;
    std::vector<SafetyGateRejection> RecentRejections() const;

    // Empties the blocklist and the recent rejections; true when either held something.
    bool Clear();

    int BlockedCount() const;
    // Rises with every change of the blocklist, so the tray knows when to save.
    std::uint64_t Version() const;

    // Adding a handler takes no lock: the handler list is replaced atomically.
    void AddRejectedHandler(RejectedHandler handler);

private:
    struct Entry {
        std::string Reason;
        std::uint64_t Sequence = 0;
    };
    using HandlerList = std::vector<RejectedHandler>;

    void Raise(const SafetyGateRejection& rejection) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry, IgnoreCaseHash, IgnoreCaseEqual> blocklist_;
    std::deque<SafetyGateRejection> recent_;
    std::uint64_t sequence_ = 0;
    std::uint64_t version_ = 0;
    std::atomic<std::shared_ptr<const HandlerList>> handlers_;
    LogSink log_;
};

}  // namespace Tovra::Core::Adapters
