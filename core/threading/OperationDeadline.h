#pragma once
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>

#include "core/Errors.h"
#include "core/threading/ThreadPool.h"

// Puts a time limit on work that may block inside the operating system (enumeration, overlapped
// I/O a driver never completes). The work runs on the shared pool; the caller stops waiting at
// the deadline and the work is left to finish on its own.
//
// Abandoned work is never aborted, only asked to stop through its token. It keeps whatever it
// captured (its buffers, sessions, adapter, the lock it holds) until it ends, so everything it
// touches must be owned by the work itself, by value or shared pointer. Its late result or
// failure is dropped: work that creates resources releases them itself before returning.
namespace Tovra::Core::OperationDeadline {

namespace Detail {

struct StateBase {
    std::stop_source Linked;  // the work's own token: stopped at the deadline or by the caller
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Completed = false;
    std::exception_ptr Error;
};

template <typename T>
struct State : StateBase {
    std::optional<T> Result;
};

// Waits for completion, the deadline or the caller's stop; throws the run's outcome except a value.
void AwaitOutcome(const std::shared_ptr<StateBase>& state, std::chrono::milliseconds timeout,
                  const std::stop_token& caller);

}  // namespace Detail

// Runs work(stopToken) on the pool and waits at most `timeout` for it.
//  - the work returns: its result; the work throws: the same exception, rethrown unchanged;
//  - the deadline passes, or the work ends with OperationCanceledError while the caller's token
//    is live: DeadlineExceededError;
//  - the caller's token is triggered (before or during): OperationCanceledError.
// Never blocks past the deadline, whatever the work does. The work's token is stopped when the
// run gives up, so work that watches it ends early.
template <typename Work>
auto Run(Work work, std::chrono::milliseconds timeout, std::stop_token caller) {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    if (caller.stop_requested()) throw OperationCanceledError();

    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    auto state = std::make_shared<Detail::State<Stored>>();
    ThreadPool::Shared().Submit([state, work = std::move(work)]() mutable {
        std::optional<Stored> result;
        std::exception_ptr error;
        const auto token = state->Linked.get_token();
        try {
            if (token.stop_requested()) throw OperationCanceledError();
            if constexpr (std::is_void_v<Result>) {
                work(token);
                result.emplace(true);
            } else {
                result.emplace(work(token));
            }
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(state->Mutex);
            state->Result = std::move(result);
            state->Error = error;
            state->Completed = true;
        }
        state->Changed.notify_all();
    });

    Detail::AwaitOutcome(state, timeout, caller);
    if constexpr (!std::is_void_v<Result>) {
        std::lock_guard lock(state->Mutex);
        return std::move(*state->Result);
    }
}

}  // namespace Tovra::Core::OperationDeadline
