/*
 * Implements a completion handle whose copies all share one State. Finish is the only place that
 * marks the state completed, records failure, wakes waiters and runs the callbacks queued by
 * OnCompleted. Run and ContinueWith reach Finish from pool threads, and Manual hands the caller a
 * function that does the same. WhenAll is built from Manual plus OnCompleted. Callers can poll,
 * wait with or without a deadline, or register continuations before or after completion.
 */
#include "tray/base/BackgroundTask.h"

#include <atomic>

#include "core/threading/ThreadPool.h"

namespace Tovra::Tray {

BackgroundTask BackgroundTask::Completed() {
    auto state = std::make_shared<State>();
    state->Completed = true;
    return BackgroundTask(std::move(state));
}

std::pair<BackgroundTask, std::function<void(bool)>> BackgroundTask::Manual() {
    auto state = std::make_shared<State>();
    // The lambda holds its own reference to the state, so completing still works after every task
    // copy is gone.
    return {BackgroundTask(state), [state](bool failed) { Finish(state, failed); }};
}

void BackgroundTask::Finish(const std::shared_ptr<State>& state, bool failed) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(state->Mutex);
        // A second completion, such as a Manual function called twice, is ignored. The first
        // outcome stands and each callback runs once.
        if (state->Completed) return;
        state->Completed = true;
        state->Failed = failed;
        // Callbacks are taken out under the lock but called after it is released, so a callback
        // may query or wait on this task without deadlocking. Their exceptions are swallowed
        // below.
        callbacks.swap(state->Callbacks);
    }
    state->Done.notify_all();
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            // A continuation's failure belongs to the continuation's own task.
        }
    }
}

BackgroundTask BackgroundTask::Run(std::function<void()> work) {
    auto state = std::make_shared<State>();
    Core::ThreadPool::Shared().Submit([state, work = std::move(work)] {
        bool failed = false;
        try {
            work();
        } catch (...) {
            failed = true;
        }
        Finish(state, failed);
    });
    return BackgroundTask(std::move(state));
}

BackgroundTask BackgroundTask::WhenAll(std::vector<BackgroundTask> tasks) {
    auto [all, complete] = Manual();
    if (tasks.empty()) {
        // With no tasks, the combined task is already completed when it is returned.
        complete(false);
        return all;
    }
    // Each completion decrements the count, and only the one taking it from 1 to 0 completes: with
    // three tasks, the third to finish does it. Failures are not passed on, because the combined
    // task always ends with failed false.
    auto left = std::make_shared<std::atomic<std::size_t>>(tasks.size());
    for (const auto& task : tasks) {
        task.OnCompleted([left, complete = complete] {
            if (left->fetch_sub(1) == 1) complete(false);
        });
    }
    return all;
}

BackgroundTask BackgroundTask::ContinueWith(BackgroundTask first, std::function<void()> then) {
    auto [next, complete] = Manual();
    first.OnCompleted([then = std::move(then), complete = complete] {
        // Resubmitting keeps then off the thread that finished first, and off the caller when
        // first has already completed.
        Core::ThreadPool::Shared().Submit([then, complete] {
            bool failed = false;
            try {
                then();
            } catch (...) {
                failed = true;
            }
            complete(failed);
        });
    });
    return next;
}

bool BackgroundTask::IsCompleted() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Completed;
}

bool BackgroundTask::IsFailed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Failed;
}

bool BackgroundTask::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->Mutex);
    // A zero or negative timeout only reports the current state, without blocking.
    if (timeout.count() <= 0) return state_->Completed;
    return state_->Done.wait_for(lock, timeout, [this] { return state_->Completed; });
}

void BackgroundTask::Wait() const {
    std::unique_lock lock(state_->Mutex);
    state_->Done.wait(lock, [this] { return state_->Completed; });
}

void BackgroundTask::OnCompleted(std::function<void()> callback) const {
    {
        std::lock_guard lock(state_->Mutex);
        // The check and the push happen under the same lock Finish uses. A callback is therefore
        // either queued before Finish swaps the list out, or it sees Completed and runs here, so
        // none is lost.
        if (!state_->Completed) {
            state_->Callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

}  // namespace Tovra::Tray
