/*
 * Implements the set of confirmed collection paths; each operation holds the lock for just its one
 * set call.
 */
#include "core/adapters/ConfirmedPaths.h"

namespace Tovra::Core::Adapters {

bool ConfirmedPaths::Contains(const std::string& path) const {
    std::lock_guard lock(lock_);
    return paths_.contains(path);
}

void ConfirmedPaths::Add(const std::string& path) {
    std::lock_guard lock(lock_);
    paths_.insert(path);
}

void ConfirmedPaths::Remove(const std::string& path) {
    std::lock_guard lock(lock_);
    paths_.erase(path);
}

void ConfirmedPaths::Clear() {
    std::lock_guard lock(lock_);
    paths_.clear();
}

void ConfirmedPaths::KeepOnly(const PathSet& present) {
    std::lock_guard lock(lock_);
    // Keeps only the paths that are in present. An empty present set forgets every path.
    std::erase_if(paths_, [&](const std::string& path) { return !present.contains(path); });
}

bool ConfirmedPaths::BlockUnlessConfirmed(SafetyGateStore* gate, const HidInterface& collection,
                                          std::string reason) const {
    // The gate is called outside our lock: it takes its own and raises its event synchronously.
    if (!gate || Contains(collection.Path)) return false;
    // The gate is reached only when one exists and the path is unconfirmed; the gate's own result
    // says whether it blocked.
    return gate->Block(collection, std::move(reason));
}

}  // namespace Tovra::Core::Adapters
