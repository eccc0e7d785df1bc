#pragma once
#include <cstdint>
#include <vector>

#include "core/Transport.h"

// Cuts the INZONE receiver's serial byte stream into event frames. Serial reads end anywhere: a
// frame may arrive in pieces, and the port may hold bytes of an earlier exchange or line noise
// before a frame. Every frame taken out is reported to the trace as Received, every byte thrown
// away as Incomplete, so the diagnostic report sees the whole stream.
namespace Tovra::Core::Adapters {

class SonyEventStream {
public:
    explicit SonyEventStream(FrameTrace trace = {}) : trace_(std::move(trace)) { pending_.reserve(514); }

    // The received bytes not yet consumed; the reader appends to it directly.
    std::vector<std::uint8_t>& Pending() noexcept { return pending_; }
    // Whether any byte has been thrown away.
    bool Discarded() const noexcept { return discarded_; }

    // Takes the next complete frame out of the pending bytes; false (and `frame` empty) when the
    // pending bytes hold none yet.
    bool TryRead(std::vector<std::uint8_t>& frame);

    // Drops every remaining frame (reported as Received) and the incomplete rest (reported as one
    // Incomplete run); the pending bytes are then empty.
    void FlushTrace();

private:
    void Drop(std::size_t count);

    FrameTrace trace_;
    std::vector<std::uint8_t> pending_;
    bool discarded_ = false;
};

}  // namespace Tovra::Core::Adapters
