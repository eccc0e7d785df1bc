#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "core/Errors.h"
#include "core/Text.h"

namespace Tovra::Core::Adapters {

// The process-wide locks of receivers, by receiver id ignoring case, shared by every registry so
// that no two exchanges with one receiver ever overlap. An entry lives only while someone holds
// or waits for its lock; the map is empty when no read is in progress.
class ReceiverLocks {
public:
    static ReceiverLocks& Shared();

    // Runs `work` while holding the receiver's lock. Throws OperationCanceledError when `stop` is
    // triggered before the lock is taken (the waiter gives up its place) or before work starts.
    template <typename Work>
    auto Run(const std::string& receiverId, const std::stop_token& stop, Work&& work) {
        Held held(*this, receiverId, stop);
        return work();
    }

    std::size_t EntryCount() const;

private:
    // A receiver's lock: a flag under a mutex, and a condition that announces its release. (A
    // std::timed_mutex would do the same; its timed wait is invisible to ThreadSanitizer, which then
    // takes every release for an unlock of an unlocked mutex.)
    struct Entry {
        std::mutex Mutex;
        std::condition_variable Released;
        bool Busy = false;  // guarded by Mutex
        int References = 0;  // guarded by the owner's mutex_
    };

    class Held {
    public:
        Held(ReceiverLocks& owner, const std::string& receiverId, const std::stop_token& stop);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        ReceiverLocks& owner_;
        std::string receiverId_;
        std::shared_ptr<Entry> entry_;
    };

    ReceiverLocks() = default;
    std::shared_ptr<Entry> Join(const std::string& receiverId);
    void Leave(const std::string& receiverId);

    mutable std::mutex mutex_;  // guards the map and References only; never held while waiting
    std::unordered_map<std::string, std::shared_ptr<Entry>, IgnoreCaseHash, IgnoreCaseEqual> entries_;
};

}  // namespace Tovra::Core::Adapters
