#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/threading/StopAwareWait.h"

namespace Tovra::Testing {

// Parks one thread's stop-aware wait between its stop check and its sleep, with the wait's lock
// held: where a stop whose wake-up is sent without that lock gets lost. The thread chooses itself
// (ChooseThisThread) and is held the `pass`-th time it is about to sleep, until Release. While a
// hold lives the watcher's periodic looks are paused, so the parked wait can end only through
// RequestStop's own wake-ups. One hold at a time per process.
class StopWindowHold {
public:
    explicit StopWindowHold(int pass) {
        {
            std::lock_guard lock(State().Mutex);
            State().Pass = pass;
            State().Seen = 0;
            State().Held = State().Released = false;
        }
        Core::StopWaitSeams::PeriodicLooksPaused = true;
        Core::StopWaitSeams::BeforeSleep = &BeforeSleep;
    }
    ~StopWindowHold() {
        Release();
        Core::StopWaitSeams::BeforeSleep = nullptr;
        Core::StopWaitSeams::PeriodicLooksPaused = false;
    }
    StopWindowHold(const StopWindowHold&) = delete;
    StopWindowHold& operator=(const StopWindowHold&) = delete;

    // Called by the thread whose wait is to be held, before it waits.
    static void ChooseThisThread() { Chosen() = true; }
    // True once the chosen thread is parked, within `limit`.
    bool AwaitHeld(std::chrono::milliseconds limit) {
        std::unique_lock lock(State().Mutex);
        return State().Changed.wait_for(lock, limit, [] { return State().Held; });
    }
    // Lets the parked thread go to sleep.
    void Release() {
        {
            std::lock_guard lock(State().Mutex);
            State().Released = true;
        }
        State().Changed.notify_all();
    }

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        int Pass = 0, Seen = 0;
        bool Held = false, Released = false;
    };
    // Never destroyed: a hook call may still be on its way when a hold ends.
    static Shared& State() {
        static auto* shared = new Shared();
        return *shared;
    }
    static bool& Chosen() {
        thread_local bool chosen = false;
        return chosen;
    }
    static void BeforeSleep() {
        if (!Chosen()) return;
        std::unique_lock lock(State().Mutex);
        if (++State().Seen != State().Pass) return;
        State().Held = true;
        State().Changed.notify_all();
        State().Changed.wait(lock, [] { return State().Released; });
    }
};

}  // namespace Tovra::Testing
