#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/Transport.h"
#include "core/adapters/HidQuery.h"
#include "core/threading/ThreadPool.h"

// Input reads started before a request goes out, so that an answer which follows the write at once
// is not missed; several sessions may each have one in flight, and the first to end is taken.
// Each read runs on the pool and owns its buffer and a share of its session, so a read that
// outlives its owner touches nothing the owner still holds. All reads stop with the owner's stop
// source; after stopping them the owner waits for them at most StopWait (the destructor does it):
// a read stuck in a driver call that ignores the stop is left to end on its own.
namespace Tovra::Core::Adapters {

class ArmedReads {
public:
    // Longer than a stopped device read may take to give up (the overlapped disposal wait).
    static constexpr std::chrono::milliseconds StopWait{1'000};

    struct Outcome {
        int Count = 0;
        std::vector<std::uint8_t> Buffer{};
        std::exception_ptr Error{};

        // The bytes read: the buffer's first Count bytes.
        std::vector<std::uint8_t> Bytes() const;
    };

    explicit ArmedReads(std::stop_source stop, ThreadPool& pool = ThreadPool::Shared());
    ~ArmedReads();
    ArmedReads(const ArmedReads&) = delete;
    ArmedReads& operator=(const ArmedReads&) = delete;

    // Starts a read of `session` into a buffer of `length` bytes; its id. When the pool cannot
    // start it, throws the pool's failure and nothing is left to wait for.
    int Start(std::shared_ptr<IHidSession> session, std::size_t length);
    // The first read of `order` that has ended; nullopt when `token` was stopped before any did.
    std::optional<int> WaitAny(std::span<const int> order, const std::stop_token& token);
    bool Ended(int id) const;
    // The outcome of an ended read. Only once.
    Outcome Take(int id);
    // Stops every read and waits at most StopWait for those still running. False when one was
    // still running: it ends on its own. Waits only the first time.
    bool StopAndWait();

private:
    struct Slot;
    struct Shared;
    std::shared_ptr<Shared> shared_;
    ThreadPool& pool_;
    std::optional<bool> stopped_{};  // the outcome of StopAndWait, once it ran
};

// A query whose request goes out by `write` (a feature report, possibly on another session) and
// whose answer arrives as an input report on `input`: one read is armed before the write, then up
// to `attempts` replies are read until `accept` takes one. Nullopt when none was taken, or when
// only the `limitMs` time limit ran out; the caller's stop propagates as cancellation. The armed
// read is stopped and awaited (at most ArmedReads::StopWait) before it returns or throws.
std::optional<std::vector<std::uint8_t>> ArmedQuery(const std::shared_ptr<IHidSession>& input, std::size_t inputLength,
                                                    const std::function<void(std::stop_token)>& write,
                                                    const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                                    std::stop_token stop, int limitMs, int attempts);

}  // namespace Tovra::Core::Adapters
