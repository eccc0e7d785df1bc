#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tovra::Testing {

// A door that work waits at until the test opens it: stands in for a driver call that does not
// return (and does not honour cancellation) until something outside it happens.
class Blocker {
public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // True when opened within `limit` (a bound so a broken test cannot hang the suite).
    bool Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(30'000)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace Tovra::Testing
