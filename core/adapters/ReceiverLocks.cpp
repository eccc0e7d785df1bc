#include "core/adapters/ReceiverLocks.h"

namespace Tovra::Core::Adapters {

namespace {
// std::timed_mutex cannot be woken by a stop request, so a waiter looks at its token between
// short waits. An unlock still wakes a waiter at once; only giving up can lag by one slice.
constexpr std::chrono::milliseconds kWaitSlice{5};
}  // namespace

ReceiverLocks& ReceiverLocks::Shared() {
    // Never destroyed: abandoned reads may still leave their receivers while the process exits.
    static auto* locks = new ReceiverLocks();
    return *locks;
}

std::size_t ReceiverLocks::EntryCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<ReceiverLocks::Entry> ReceiverLocks::Join(const std::string& receiverId) {
    std::lock_guard lock(mutex_);
    auto& entry = entries_[receiverId];
    if (!entry) entry = std::make_shared<Entry>();
    ++entry->References;
    return entry;
}

void ReceiverLocks::Leave(const std::string& receiverId) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(receiverId);
    if (it != entries_.end() && --it->second->References == 0) entries_.erase(it);
}

ReceiverLocks::Held::Held(ReceiverLocks& owner, const std::string& receiverId, const std::stop_token& stop)
    : owner_(owner), receiverId_(receiverId), entry_(owner.Join(receiverId)) {
    try {
        while (!entry_->Mutex.try_lock_for(kWaitSlice)) {
            if (stop.stop_requested()) throw OperationCanceledError();
        }
    } catch (...) {
        owner_.Leave(receiverId_);
        throw;
    }
    if (stop.stop_requested()) {
        entry_->Mutex.unlock();
        owner_.Leave(receiverId_);
        throw OperationCanceledError();
    }
}

ReceiverLocks::Held::~Held() {
    entry_->Mutex.unlock();
    owner_.Leave(receiverId_);
}

}  // namespace Tovra::Core::Adapters
