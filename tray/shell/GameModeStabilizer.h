#pragma once
#include <cstdint>
#include <optional>

#include "tray/records/DiagnosticGameState.h"

namespace Tovra::Tray {

// Smooths the game-mode decision and the "strip covered" flag: both switch on at once and switch
// off only after 400 ms of steady evidence, so a game that flickers its window (alt-tab, a loading
// screen) does not bring the strip and the reminders back for a moment. UI thread only.
class GameModeStabilizer {
public:
    static constexpr std::int64_t HoldMs = 400;

    struct Result {
        DiagnosticGameState State{};
        bool Covered = false;
        bool Pending = false;           // a hold is running; read again when it ends
        std::uint32_t RemainingMs = 0;  // of the shortest running hold
        bool operator==(const Result&) const = default;
    };

    Result Update(const DiagnosticGameState& raw, bool covering, bool stripMode, std::int64_t now, bool force);

private:
    bool covered_ = false;
    DiagnosticGameState stable_{};
    std::optional<std::int64_t> leavingSince_{};
    std::optional<std::int64_t> uncoveringSince_{};
};

}  // namespace Tovra::Tray
