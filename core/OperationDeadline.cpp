#include "core/OperationDeadline.h"

#include <algorithm>

namespace Tovra::Core::OperationDeadline {
namespace {
std::atomic<std::size_t> g_pendingLinks{0};
constexpr std::chrono::milliseconds kWaitSlice{5};

bool IsCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

std::size_t PendingLinks() noexcept { return g_pendingLinks.load(); }

namespace Detail {

Link::Link(const std::stop_token& caller) {
    g_pendingLinks.fetch_add(1);
    callerHook_ = std::make_unique<std::stop_callback<StopTarget>>(caller, StopTarget{source_});
}

Link::~Link() { Release(); }

void Link::Release() noexcept {
    std::unique_ptr<std::stop_callback<StopTarget>> hook;
    {
        std::lock_guard lock(mutex_);
        hook = std::move(callerHook_);
    }
    if (hook) {
        hook.reset();  // waits for a callback running on another thread, so never under our lock
        g_pendingLinks.fetch_sub(1);
    }
}

void AwaitOutcome(const std::shared_ptr<StateBase>& state, std::chrono::milliseconds timeout,
                  const std::stop_token& caller, std::chrono::milliseconds linkHold) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool completed;
    std::exception_ptr error;
    {
        // Waits in short slices and looks at the linked token between them. The stop-token
        // overload of condition_variable_any::wait_until can miss a stop requested from another
        // thread with mingw's libstdc++ (seen under Wine: a cancelled read never returned).
        const auto linked = state->Linked.Token();
        std::unique_lock lock(state->Mutex);
        while (!state->Completed && !linked.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            state->Changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kWaitSlice));
        }
        completed = state->Completed;
        error = state->Error;
    }

    if (!completed) {
        // Tell the abandoned work to stop, then keep the caller's link at most linkHold longer.
        state->Linked.RequestStop();
        ThreadPool::Shared().Submit([state, linkHold] {
            {
                std::unique_lock lock(state->Mutex);
                state->Changed.wait_for(lock, linkHold, [&] { return state->Completed; });
            }
            state->Linked.Release();
        });
        if (caller.stop_requested()) throw OperationCanceledError();
        throw DeadlineExceededError();
    }

    if (IsCancellation(error)) {
        if (caller.stop_requested()) throw OperationCanceledError();
        throw DeadlineExceededError();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace Detail
}  // namespace Tovra::Core::OperationDeadline
