#include "core/threading/OperationDeadline.h"

#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::OperationDeadline {
namespace {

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

namespace Detail {

void AwaitOutcome(const std::shared_ptr<StateBase>& state, std::chrono::milliseconds timeout,
                  const std::stop_token& caller) {
    // The caller's stop reaches the work through this wait, which a stop of the caller's token
    // wakes. Neither a std::stop_callback nor the stop-token wait of condition_variable_any is
    // used: with mingw's libstdc++ both can miss a wake-up and hang for good (seen under Wine 8).
    // Once the run gives up the work's token is stopped, so no link to the caller needs to outlive
    // this call.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool completed;
    std::exception_ptr error;
    {
        std::unique_lock lock(state->Mutex);
        WaitUntilUnlessStopped(state->Changed, lock, caller, deadline, [&] { return state->Completed; });
        completed = state->Completed;
        error = state->Error;
    }

    if (!completed) {
        RequestStop(state->Linked);  // the abandoned work is told to stop; it ends on its own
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
