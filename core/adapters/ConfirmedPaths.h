#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/DeviceRecords.h"
#include "core/Text.h"
#include "core/adapters/SafetyGateStore.h"

// What an adapter that reaches receivers by their shape alone remembers between polls: the
// collection paths (ignoring case) that already gave a valid reply. A malformed first reply of an
// unconfirmed collection blocks it in the safety gate; a confirmed one is never blocked, since a
// receiver that once answered properly is taken to speak the protocol.
//
// Guarded by its own lock, held only for one set operation and never across a query.
namespace Tovra::Core::Adapters {

class ConfirmedPaths {
public:
    using PathSet = std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual>;

    bool Contains(const std::string& path) const;
    void Add(const std::string& path);
    void Remove(const std::string& path);
    void Clear();
    // Forgets every path not in `present` (the targets of a detection over a complete inventory).
    void KeepOnly(const PathSet& present);

    // Blocks the collection with `reason` unless its path is confirmed; false when nothing was
    // blocked (no gate, confirmed, or already blocked).
    bool BlockUnlessConfirmed(SafetyGateStore* gate, const HidInterface& collection, std::string reason) const;

private:
    mutable std::mutex lock_;
    PathSet paths_;
};

}  // namespace Tovra::Core::Adapters
