#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

// Two readers of one Logitech receiver running at once (the long and the short HID++ collection),
// as a request exchange and the push listener need them. Each reader runs on the shared pool and
// owns what it touches through the shared state. The owner waits for both to end after stopping
// them, but only for StopWait: a reader stuck in a call that ignores the stop is left to end on its
// own. Whatever a reader reaches of its owner (callbacks, the owner's stack, the adapter) it
// reaches through the owner gate, which shuts when the owner stops waiting.
namespace Tovra::Core::Adapters {

class LogitechChannelPair {
public:
    // Longer than a stopped device read may take to give up (the overlapped disposal wait).
    static constexpr std::chrono::milliseconds StopWait{1'000};

    // Runs a reader's calls into its owner only while the owner still waits for the readers.
    class OwnerGate {
    public:
        // Runs `call` and returns true while the owner waits; false (and nothing runs) once it
        // has left. The owner leaves only after a running call has returned.
        template <typename Call>
        bool Run(Call&& call) {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
            call();
            return true;
        }
        void Shut() {
            std::lock_guard lock(mutex_);
            open_ = false;
        }

    private:
        std::mutex mutex_;
        bool open_ = true;
    };

    using Frame = std::vector<std::uint8_t>;
    using Work = std::function<std::optional<Frame>(std::stop_token stop)>;
    struct Outcome {
        bool Ended = false;
        std::optional<Frame> Result{};
        std::exception_ptr Error{};
    };

    // Stopping `caller` stops both readers.
    explicit LogitechChannelPair(std::stop_token caller);
    // Stops the readers and waits for them (StopAndWait).
    ~LogitechChannelPair();
    LogitechChannelPair(const LogitechChannelPair&) = delete;
    LogitechChannelPair& operator=(const LogitechChannelPair&) = delete;

    std::stop_token Token() const noexcept;
    // For the readers to capture: shut once StopAndWait has returned.
    std::shared_ptr<OwnerGate> Gate() const noexcept { return gate_; }
    void Start(int index, Work work);  // index 0 or 1
    // The index of a reader that ended and was not returned before; nullopt at the deadline, when
    // every started reader was already returned, or StopWait after the readers were stopped.
    std::optional<int> WaitNext(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool HasEnded(int index) const;
    Outcome Take(int index);
    // Stops the readers, waits for them until StopWait after the stop (counting what WaitNext
    // already waited), then shuts the owner gate. False when a reader was still running: it ends
    // on its own and can no longer reach the owner.
    bool StopAndWait();

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::stop_source Stop;
        Outcome Outcomes[2]{};
        bool Started[2]{};
        bool Returned[2]{};
        // When the owner first saw the readers stopped: their one StopWait runs from here.
        std::optional<std::chrono::steady_clock::time_point> StoppedAt{};
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<OwnerGate> gate_ = std::make_shared<OwnerGate>();
    std::optional<bool> ended_{};  // the outcome of StopAndWait, once it ran
    std::shared_ptr<void> callerLink_;  // carries the caller's stop to the readers
};

}  // namespace Tovra::Core::Adapters
