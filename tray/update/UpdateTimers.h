#pragma once
#include <chrono>
#include <memory>
#include <stop_token>

// The time limits of the update client: a timer requests a stop on its source when it runs out.
// The client reads time only through this seam, so tests move time by hand instead of sleeping.
namespace Tovra::Tray {

class UpdateTimer {
public:
    virtual ~UpdateTimer() = default;  // destroying it disarms it
    virtual bool Fired() const = 0;
};

class IUpdateTimers {
public:
    virtual ~IUpdateTimers() = default;
    // Requests a stop on target after delay, unless the returned timer is destroyed first.
    virtual std::unique_ptr<UpdateTimer> After(std::chrono::milliseconds delay, std::stop_source target) = 0;
};

// A stop of its own for one step: requested when the caller stops (carried over within a few
// milliseconds) or when the step's time limit runs out. No limit when limit is 0 or less.
class LimitedStop {
public:
    LimitedStop(IUpdateTimers& timers, const std::stop_token& caller, std::chrono::milliseconds limit);
    std::stop_token Token() const { return source_.get_token(); }
    bool TimerFired() const { return timer_ && timer_->Fired(); }

private:
    std::stop_source source_{};
    std::shared_ptr<void> link_{};
    std::unique_ptr<UpdateTimer> timer_{};
};

// Steady-clock timers served by one process-wide thread that lives as long as the process.
IUpdateTimers& SystemUpdateTimers();

}  // namespace Tovra::Tray
