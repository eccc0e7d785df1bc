/*
 * Runs the long and the short collection's readers as tasks on the shared thread pool. Each task
 * stores its Outcome in the Shared block under its mutex and notifies Changed. The owner collects
 * finished readers with WaitNext and Take, then StopAndWait stops both, waits a bounded time and
 * shuts the owner gate. Shared is held by shared_ptr, so a task that outlives the pair still has
 * valid state to write into.
 */
#include "core/adapters/logitech/LogitechHidppChannels.h"

#include <algorithm>

#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"
#include "core/threading/ThreadPool.h"

namespace Tovra::Core::Adapters {

LogitechChannelPair::LogitechChannelPair(std::stop_token caller) : shared_(std::make_shared<Shared>()) {
    // A stop on the caller's token requests Shared::Stop; callerLink_ keeps that link alive.
    callerLink_ = LinkStop(std::move(caller), shared_->Stop);
}

LogitechChannelPair::~LogitechChannelPair() {
    // The link is dropped first; StopAndWait requests the stop itself, so the readers still stop.
    callerLink_.reset();
    StopAndWait();
}

std::stop_token LogitechChannelPair::Token() const noexcept { return shared_->Stop.get_token(); }

void LogitechChannelPair::Start(int index, Work work) {
    {
        std::lock_guard lock(shared_->Mutex);
        // Started is set before Submit, so a reader that ends at once is still counted by WaitNext
        // and StopAndWait.
        shared_->Started[index] = true;
    }
    try {
        ThreadPool::Shared().Submit([shared = shared_, index, work = std::move(work)] {
            Outcome outcome;
            try {
                outcome.Result = work(shared->Stop.get_token());
            } catch (...) {
                // A reader's exception is kept in its Outcome instead of escaping into the pool
                // thread.
                outcome.Error = std::current_exception();
            }
            outcome.Ended = true;
            {
                std::lock_guard lock(shared->Mutex);
                shared->Outcomes[index] = std::move(outcome);
            }
            shared->Changed.notify_all();
        });
    } catch (...) {
        std::lock_guard lock(shared_->Mutex);
        shared_->Started[index] = false;  // it never ran: nothing to wait for
        throw;
    }
}

std::optional<int> LogitechChannelPair::WaitNext(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(shared_->Mutex);
    const auto next = [&]() -> std::optional<int> {
        for (int i = 0; i < 2; ++i)
            if (shared_->Outcomes[i].Ended && !shared_->Returned[i]) return i;
        return std::nullopt;
    };
    const auto pendingLeft = [&] {
        for (int i = 0; i < 2; ++i)
            if (shared_->Started[i] && !shared_->Returned[i]) return true;
        return false;
    };
    // Once the readers are stopped, they get StopWait to end, whatever the deadline: one stuck in a
    // driver that ignores the stop must not hold the owner. A stop wakes this wait.
    const StopWakeup wakeup(shared_->Stop.get_token(), shared_->Changed, shared_->Mutex);
    while (!next() && pendingLeft()) {
        const auto now = std::chrono::steady_clock::now();
        if (!shared_->StoppedAt && shared_->Stop.stop_requested()) shared_->StoppedAt = now;
        const auto& stopped = shared_->StoppedAt;
        auto until = deadline;
        // Example: a deadline 5 s away, stopped at t, gives until = t + 1 s, the earlier of the
        // two.
        if (stopped && (!until || *stopped + StopWait < *until)) until = *stopped + StopWait;
        if (until && now >= *until) return std::nullopt;
        if (until)
            shared_->Changed.wait_until(lock, *until);
        else
            shared_->Changed.wait(lock);
    }
    const auto found = next();
    // Returned makes each index come back from WaitNext once only.
    if (found) shared_->Returned[*found] = true;
    return found;
}

bool LogitechChannelPair::HasEnded(int index) const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Outcomes[index].Ended;
}

LogitechChannelPair::Outcome LogitechChannelPair::Take(int index) {
    std::lock_guard lock(shared_->Mutex);
    return std::move(shared_->Outcomes[index]);
}

bool LogitechChannelPair::StopAndWait() {
    if (ended_) return *ended_;  // waited once already: the destructor after an explicit call
    RequestStop(shared_->Stop);
    bool ended = false;
    {
        std::unique_lock lock(shared_->Mutex);
        // One StopWait from the stop in all: what WaitNext already waited for it counts.
        if (!shared_->StoppedAt) shared_->StoppedAt = std::chrono::steady_clock::now();
        // With a predicate, wait_until yields true only when every started reader has ended.
        ended = shared_->Changed.wait_until(lock, *shared_->StoppedAt + StopWait, [&] {
            for (int i = 0; i < 2; ++i)
                if (shared_->Started[i] && !shared_->Outcomes[i].Ended) return false;
            return true;
        });
    }
    // Shut even when a reader is still running, so a late reader cannot call into the owner.
    gate_->Shut();
    ended_ = ended;
    return ended;
}

}  // namespace Tovra::Core::Adapters
