/*
 * A fake taskbar automation session for tests. FakeTree holds the controls, a sink and call
 * counters under one mutex, shared by the test and the session. Subscribe stores the sink, and
 * Change or RaiseEvent calls it on the caller's thread. ReadControls returns a copy of the
 * controls, or runs ReadFault instead. Disconnect clears the sink only if a root was attached.
 */
#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "tray/drawing/Graphics.h"
#include "tray/strip/TaskbarStripAutomation.h"

namespace Tovra::Tray::Testing {

// A taskbar element tree that changes under the worker; its changes raise the events a real
// structure or bounds change would, on the caller's thread (UI Automation's threads in real life).
struct FakeTree {
    std::mutex Mutex;
    std::vector<TaskbarControl> Controls;
    std::function<void()> Sink;
    int Reads = 0, Roots = 0, Subscriptions = 0, Disconnects = 0;
    std::int32_t InitializeResult = 0;
    bool FailSubscribe = false;
    std::function<void()> ReadFault;  // throws from the next reads while set

    void Change(std::vector<TaskbarControl> controls) {
        // The sink is copied under the lock and called after it is released, so a sink that reads
        // back through ReadControls does not relock the non-recursive mutex.
        std::function<void()> sink;
        {
            std::lock_guard lock(Mutex);
            Controls = std::move(controls);
            sink = Sink;
        }
        if (sink) sink();
    }
    void RaiseEvent() {
        std::function<void()> sink;
        {
            std::lock_guard lock(Mutex);
            sink = Sink;
        }
        if (sink) sink();
    }
    int ReadCount() {
        std::lock_guard lock(Mutex);
        return Reads;
    }
};

class FakeSession final : public ITaskbarAutomationSession {
public:
    explicit FakeSession(FakeTree& tree) : tree_(tree) {}
    // Tests set InitializeResult to make initialization report failure.
    std::int32_t Initialize() override { return tree_.InitializeResult; }
    void Uninitialize() noexcept override {}
    void EnsureConnected() override {}
    bool HasRoot() const noexcept override { return root_; }
    void AttachRoot(void*) override {
        std::lock_guard lock(tree_.Mutex);
        ++tree_.Roots;
        root_ = true;
    }
    void Subscribe(std::function<void()> signal) override {
        std::lock_guard lock(tree_.Mutex);
        // The lock_guard releases the mutex as the exception unwinds.
        if (tree_.FailSubscribe) throw ComError(static_cast<std::int32_t>(0x80040201), "注册任务栏结构变更失败");
        ++tree_.Subscriptions;
        tree_.Sink = std::move(signal);
    }
    std::vector<TaskbarControl> ReadControls() override {
        std::function<void()> fault;
        {
            std::lock_guard lock(tree_.Mutex);
            ++tree_.Reads;
            fault = tree_.ReadFault;
            if (!fault) return tree_.Controls;
        }
        // Called outside the lock, since it is expected to throw; if it returns instead, the read
        // yields no controls.
        fault();
        return {};
    }
    void Disconnect() noexcept override {
        std::lock_guard lock(tree_.Mutex);
        // Without an attached root, Disconnect does nothing and the counter stays unchanged.
        if (!root_) return;
        ++tree_.Disconnects;
        tree_.Sink = nullptr;
        root_ = false;
    }
    void Release() noexcept override {}

private:
    FakeTree& tree_;
    // Held per session, not in the shared tree, so a new session starts without a root.
    bool root_ = false;
};

}  // namespace Tovra::Tray::Testing
