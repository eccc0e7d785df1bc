#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tovra::Tray {

// A handle to one piece of background work that others may wait for with a time limit.
//
// Never joins anything: a wait that runs out simply returns false and the work goes on by itself
// (it owns what it touches). That is what lets shut-down leave after its deadline even when a
// driver never completes a read. Copies share the same completion.
class BackgroundTask {
public:
    // A task that has already ended, the start value of every task field.
    static BackgroundTask Completed();
    // Runs work on the shared pool. A failure ends the task as failed; nothing escapes.
    static BackgroundTask Run(std::function<void()> work);
    // Completes when every given task has completed.
    static BackgroundTask WhenAll(std::vector<BackgroundTask> tasks);
    // Runs then after first has completed, whatever its outcome (on the pool).
    static BackgroundTask ContinueWith(BackgroundTask first, std::function<void()> then);

    // A task completed by hand; for work whose end is signalled from elsewhere.
    static std::pair<BackgroundTask, std::function<void(bool failed)>> Manual();

    bool IsCompleted() const;
    bool IsFailed() const;
    // Waits up to timeout; true when the task has completed.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    void Wait() const;
    // Calls callback once the task has completed (at once, on this thread, when it already has).
    void OnCompleted(std::function<void()> callback) const;

private:
    struct State {
        mutable std::mutex Mutex;
        std::condition_variable Done;
        bool Completed = false;
        bool Failed = false;
        std::vector<std::function<void()>> Callbacks;
    };
    explicit BackgroundTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void Finish(const std::shared_ptr<State>& state, bool failed);

    std::shared_ptr<State> state_;
};

}  // namespace Tovra::Tray
