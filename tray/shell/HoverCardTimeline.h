#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace Tovra::Tray {

// The hover card's show, close and park timing on one host timer, apart from its window: shown
// → close requested (200 ms) → fading out (130 ms) → parked, hidden but kept (5000 ms) → gone.
// Coming back to the icon before the card is gone shows the same window again. UI thread only.
class HoverCardTimeline {
public:
    // Where the card belongs: a tray icon, or the taskbar strip (false, 0).
    struct Source {
        bool FromTrayIcon = false;
        std::uint32_t IconId = 0;
        bool operator==(const Source&) const = default;
    };
    enum class State : std::int32_t { Shown = 0, CloseRequested = 1, Fading = 2, Parked = 3 };
    enum class Action { None, Park, Destroy };

    static constexpr std::uint32_t CloseDelayMs = 200, FadeMs = 130, ParkMs = 5000;

    State Current() const noexcept { return state_; }
    const Source& CurrentSource() const noexcept { return source_; }

    // The card was shown for the source (a new window, or the one kept).
    void Showed(Source source) noexcept;
    // The pointer left the icon: the delay to arm when this is the shown card's own source.
    std::optional<std::uint32_t> Close(Source source) noexcept;
    // The timer fired. beginClose starts the window's fade and says whether one runs; armMs is set
    // when the timer is to run again.
    Action Advance(const std::function<bool()>& beginClose, std::optional<std::uint32_t>& armMs);
    // The window was hidden and kept: the delay until it goes.
    std::uint32_t Parked() noexcept;
    void Destroyed() noexcept;

private:
    State state_ = State::Shown;
    Source source_{};
};

}  // namespace Tovra::Tray
