#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>

#include "core/Errors.h"
#include "core/ThreadPool.h"

// Puts a time limit on work that may block inside the operating system (enumeration, overlapped
// I/O a driver never completes). The work runs on the shared pool; the caller stops waiting at
// the deadline and the work is left to finish on its own.
//
// Abandoned work is never aborted, only asked to stop through its token. It keeps whatever it
// captured (its buffers, sessions, adapter, the lock it holds) until it ends, so everything it
// touches must be owned by the work itself, by value or shared pointer. Its late result or
// failure is dropped: work that creates resources releases them itself before returning.
namespace Tovra::Core::OperationDeadline {

// How long the caller's cancellation stays linked to abandoned work.
inline constexpr std::chrono::milliseconds kLinkHoldLimit{30'000};

namespace Detail {

struct StopTarget {
    std::stop_source Target;
    void operator()() noexcept { Target.request_stop(); }
};

// The linked cancellation of one run: the run's own stop source, fed by the caller's token.
class Link {
public:
    Link(const std::stop_token& caller);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    std::stop_token Token() const noexcept { return source_.get_token(); }
    void RequestStop() noexcept { source_.request_stop(); }
    // Unhooks from the caller's token; safe to call more than once and from any thread.
    void Release() noexcept;

private:
    std::stop_source source_;
    std::mutex mutex_;
    std::unique_ptr<std::stop_callback<StopTarget>> callerHook_;
};

struct StateBase {
    explicit StateBase(const std::stop_token& caller) : Linked(caller) {}
    Link Linked;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Completed = false;
    std::exception_ptr Error;
};

template <typename T>
struct State : StateBase {
    using StateBase::StateBase;
    std::optional<T> Result;
};

// Waits for completion or the deadline; throws the run's outcome except a value.
void AwaitOutcome(const std::shared_ptr<StateBase>& state, std::chrono::milliseconds timeout,
                  const std::stop_token& caller, std::chrono::milliseconds linkHold);

}  // namespace Detail

// Runs work(stopToken) on the pool and waits at most `timeout` for it.
//  - the work returns: its result; the work throws: the same exception, rethrown unchanged;
//  - the deadline passes, or the work ends with OperationCanceledError while the caller's token
//    is live: DeadlineExceededError;
//  - the caller's token is triggered (before or during): OperationCanceledError.
// Never blocks past the deadline, whatever the work does.
template <typename Work>
auto Run(Work work, std::chrono::milliseconds timeout, std::stop_token caller,
         std::chrono::milliseconds linkHold = kLinkHoldLimit) {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    if (caller.stop_requested()) throw OperationCanceledError();

    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    auto state = std::make_shared<Detail::State<Stored>>(caller);
    ThreadPool::Shared().Submit([state, work = std::move(work)]() mutable {
        std::optional<Stored> result;
        std::exception_ptr error;
        try {
            if (state->Linked.Token().stop_requested()) throw OperationCanceledError();
            if constexpr (std::is_void_v<Result>) {
                work(state->Linked.Token());
                result.emplace(true);
            } else {
                result.emplace(work(state->Linked.Token()));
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
        state->Linked.Release();
    });

    Detail::AwaitOutcome(state, timeout, caller, linkHold);
    if constexpr (!std::is_void_v<Result>) {
        std::lock_guard lock(state->Mutex);
        return std::move(*state->Result);
    }
}

// Number of runs whose cancellation is still linked to their caller's token (for tests and the
// diagnostic counters).
std::size_t PendingLinks() noexcept;

}  // namespace Tovra::Core::OperationDeadline
