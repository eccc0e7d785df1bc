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
// owns what it touches through the shared state, so nothing dangles if a driver is slow to give
// up a read; the owner still waits for both to end before it returns.
namespace Tovra::Core::Adapters {

class LogitechChannelPair {
public:
    using Frame = std::vector<std::uint8_t>;
    using Work = std::function<std::optional<Frame>(std::stop_token stop)>;
    struct Outcome {
        bool Ended = false;
        std::optional<Frame> Result{};
        std::exception_ptr Error{};
    };

    // Stopping `caller` stops both readers.
    explicit LogitechChannelPair(std::stop_token caller);
    // Stops the readers and waits for them.
    ~LogitechChannelPair();
    LogitechChannelPair(const LogitechChannelPair&) = delete;
    LogitechChannelPair& operator=(const LogitechChannelPair&) = delete;

    std::stop_token Token() const noexcept;
    void Start(int index, Work work);  // index 0 or 1
    // The index of a reader that ended and was not returned before; nullopt at the deadline, or
    // when every started reader was already returned.
    std::optional<int> WaitNext(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool HasEnded(int index) const;
    Outcome Take(int index);
    void StopAndWait();

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::stop_source Stop;
        Outcome Outcomes[2]{};
        bool Started[2]{};
        bool Returned[2]{};
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<void> callerLink_;  // carries the caller's stop to the readers
};

}  // namespace Tovra::Core::Adapters
