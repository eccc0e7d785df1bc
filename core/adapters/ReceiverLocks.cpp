#include "core/adapters/ReceiverLocks.h"

#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::Adapters {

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
        std::unique_lock lock(entry_->Mutex);
        if (!WaitUnlessStopped(entry_->Released, lock, stop, [this] { return !entry_->Busy; }) ||
            stop.stop_requested())
            throw OperationCanceledError();
        entry_->Busy = true;
    } catch (...) {
        owner_.Leave(receiverId_);
        throw;
    }
}

ReceiverLocks::Held::~Held() {
    {
        std::lock_guard lock(entry_->Mutex);
        entry_->Busy = false;
    }
    // Every waiter looks: one that has just given up must not swallow the wake-up of the next.
    entry_->Released.notify_all();
    owner_.Leave(receiverId_);
}

}  // namespace Tovra::Core::Adapters
