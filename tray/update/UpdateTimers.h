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

// Steady-clock timers served by one process-wide thread that lives as long as the process.
IUpdateTimers& SystemUpdateTimers();

}  // namespace Tovra::Tray
