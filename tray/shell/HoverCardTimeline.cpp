/*
 * Runs the hover card's states. The host calls Close when the pointer leaves, Advance on each
 * timer tick, and then Parked or Destroyed after acting on the returned Action.
 */
#include "tray/shell/HoverCardTimeline.h"

namespace Tovra::Tray {

void HoverCardTimeline::Showed(Source source) noexcept {
    source_ = source;
    state_ = State::Shown;
}

std::optional<std::uint32_t> HoverCardTimeline::Close(Source source) noexcept {
    // An exit reported for another source, or a repeated Close, arms nothing.
    if (source != source_ || state_ != State::Shown) return std::nullopt;
    state_ = State::CloseRequested;
    return CloseDelayMs;
}

HoverCardTimeline::Action HoverCardTimeline::Advance(const std::function<bool()>& beginClose,
                                                    std::optional<std::uint32_t>& armMs) {
    armMs.reset();
    switch (state_) {
    case State::CloseRequested:
        // When no fade starts, the card is parked at once.
        if (!beginClose()) return Action::Park;
        state_ = State::Fading;
        armMs = FadeMs;
        return Action::None;
    case State::Fading:
        return Action::Park;
    case State::Parked:
        return Action::Destroy;
    default:
        return Action::None;
    }
}

std::uint32_t HoverCardTimeline::Parked() noexcept {
    state_ = State::Parked;
    source_ = {};
    return ParkMs;
}

// Back to Shown with no source, so the next card starts fresh.
void HoverCardTimeline::Destroyed() noexcept {
    state_ = State::Shown;
    source_ = {};
}

}  // namespace Tovra::Tray
