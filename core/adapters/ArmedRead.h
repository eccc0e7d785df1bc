#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/Transport.h"
#include "core/adapters/HidQuery.h"

// One input read started before a request goes out, so that an answer which follows the write at
// once is not missed. It runs on the shared pool and stops with `source`; the session belongs to
// the caller, so the destructor stops the read and waits for it to end before the session can go.
namespace Tovra::Core::Adapters {

class ArmedRead {
public:
    ArmedRead(IHidSession& session, std::size_t length, std::stop_source source);
    ~ArmedRead();
    ArmedRead(const ArmedRead&) = delete;
    ArmedRead& operator=(const ArmedRead&) = delete;

    // Raises the read's failure when it has already failed (or was cancelled) before the write.
    void RethrowIfFailed();
    // Waits for the read and returns the bytes read (empty for a 0-byte read), raising its failure.
    // OperationCanceledError when `wait` stops first. Only once.
    std::vector<std::uint8_t> Take(const std::stop_token& wait);
    bool Taken() const noexcept { return taken_; }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    bool taken_ = false;
};

// A query whose request goes out by `write` (a feature report, possibly on another session) and
// whose answer arrives as an input report on `input`: one read is armed before the write, then up
// to `attempts` replies are read until `accept` takes one. Nullopt when none was taken, or when
// only the `limitMs` time limit ran out; the caller's stop propagates as cancellation. No read is
// left running when it returns or throws.
std::optional<std::vector<std::uint8_t>> ArmedQuery(IHidSession& input, std::size_t inputLength,
                                                    const std::function<void(std::stop_token)>& write,
                                                    const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                                    std::stop_token stop, int limitMs, int attempts);

}  // namespace Tovra::Core::Adapters
