/*
 * Turns the pending serial bytes into whole event frames. TryRead drops any run that cannot start
 * an event header and waits while a frame is short, and FlushTrace drains what is left; each
 * removed frame is traced as Received and each dropped byte as Incomplete.
 */
#include "core/adapters/sony/SonyEventStream.h"

#include <span>

#include "core/adapters/sony/SonyProtocol.h"

namespace Tovra::Core::Adapters {

void SonyEventStream::Drop(std::size_t count) {
    discarded_ = true;
    // Traced before the erase, while the dropped bytes are still in the buffer.
    if (trace_) trace_(FrameDirection::Incomplete, std::span<const std::uint8_t>(pending_).first(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool SonyEventStream::TryRead(std::vector<std::uint8_t>& frame) {
    frame.clear();
    while (!pending_.empty()) {
        const std::span<const std::uint8_t> bytes(pending_);
        std::size_t start = 0;
        while (start < bytes.size() && !SonyProtocol::HasEventHeader(bytes.subspan(start))) ++start;
        // A partial header at the end, such as a lone 04, still fits and is kept for the next
        // read; the loop rebuilds the span after a drop because erasing invalidates it.
        if (start > 0) {
            Drop(start);
            continue;
        }
        if (bytes.size() < 3) return false;
        // The header test makes this byte above 8, so a frame is at least 12 bytes; 0x0B gives 14.
        const std::size_t length = bytes[2] + 3u;
        if (bytes.size() < length) return false;  // the rest is still on its way
        if (SonyProtocol::IsEvent(bytes.first(length))) {
            frame.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            if (trace_) trace_(FrameDirection::Received, frame);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
            return true;
        }
        // A header that led nowhere: look for the next one from the following byte.
        Drop(1);
    }
    return false;
}

void SonyEventStream::FlushTrace() {
    std::vector<std::uint8_t> frame;
    while (TryRead(frame)) {
    }
    if (pending_.empty()) return;
    if (trace_) trace_(FrameDirection::Incomplete, pending_);
    pending_.clear();
}

}  // namespace Tovra::Core::Adapters
