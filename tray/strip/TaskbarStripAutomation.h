#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tray/strip/StripWorker.h"
#include "tray/strip/TaskbarControls.h"

namespace Tovra::Tray {

// The worker thread's own UI Automation connection (COM objects of the multithreaded apartment).
// Created and used on the worker thread only. Failures are thrown as ComError, Win32Error or
// InvalidOperationError; anything else ends the worker.
class ITaskbarAutomationSession {
public:
    virtual ~ITaskbarAutomationSession() = default;
    // CoInitializeEx of the thread; its HRESULT.
    virtual std::int32_t Initialize() = 0;
    virtual void Uninitialize() noexcept = 0;
    // The automation object and the cached read query, created when missing.
    virtual void EnsureConnected() = 0;
    virtual bool HasRoot() const noexcept = 0;
    // The taskbar's root element.
    virtual void AttachRoot(void* taskbar) = 0;
    // Structure and bounds changes under the root call signal, on UI Automation's own threads.
    virtual void Subscribe(std::function<void()> signal) = 0;
    virtual std::vector<TaskbarControl> ReadControls() = 0;
    // Removes the event handlers and drops the root; never throws.
    virtual void Disconnect() noexcept = 0;
    // Drops the read query and the automation object.
    virtual void Release() noexcept = 0;
};

// Reads the taskbar's shell windows: the geometry without controls, and the native notification area.
using TaskbarShellReader = std::function<bool(void* taskbar, TaskbarStripGeometry& geometry,
                                              std::optional<Bounds>& nativeArea)>;

// Reads the taskbar through UI Automation on its own thread, debounces layout events and hands
// each new geometry to the UI thread through a one-slot mailbox and one posted message.
//
// Owned jointly by the UI side, the worker thread and the event sink: UI Automation may still call
// the sink, and the thread may still run, after the UI side let go. Dispose only asks the thread
// to leave; it never waits.
class TaskbarStripAutomation final : public IStripWorker,
                                     public std::enable_shared_from_this<TaskbarStripAutomation> {
public:
    struct Dependencies {
        std::function<std::unique_ptr<ITaskbarAutomationSession>()> CreateSession;  // called on the thread
        TaskbarShellReader ReadShell;
        std::function<bool()> Post;                        // the host message; false when it failed
        std::function<std::int64_t()> NowMs;                // ms since boot
        std::function<void(const std::string&)> Log;
    };

    static constexpr std::int64_t QuietMs = 120;  // a read follows this long after the last event
    static constexpr std::int64_t MaxDelayMs = 400;  // and never later than this after the first one

    static std::shared_ptr<TaskbarStripAutomation> Start(Dependencies dependencies);
    ~TaskbarStripAutomation() override;
    TaskbarStripAutomation(const TaskbarStripAutomation&) = delete;
    TaskbarStripAutomation& operator=(const TaskbarStripAutomation&) = delete;

    void Request(void* taskbar, bool reset, bool force) override;
    void SetPaused(bool paused) override;
    std::optional<TaskbarStripGeometry> Take() override;
    void Signal();
    void Dispose() override;
    bool IsRunning() const override;
    // Waits for the thread to end (after Dispose, or after it died). For shut-down and tests; never
    // from the worker's own thread.
    void Join();

    // Time left before a read of change events; <= 0 reads now.
    static std::int64_t DebounceRemaining(std::int64_t now, std::int64_t firstEvent, std::int64_t lastEvent) noexcept;

private:
    explicit TaskbarStripAutomation(Dependencies dependencies);
    void Run();
    void Read(ITaskbarAutomationSession& session, std::int32_t initialized, void* taskbar);
    void TrySubscribe(ITaskbarAutomationSession& session);
    void Publish(void* taskbar, const TaskbarStripGeometry& geometry);
    void LogErrorOnce(const std::string& message, const std::exception& error);
    void Wake();  // under the lock

    Dependencies deps_;
    mutable std::mutex mutex_;
    std::condition_variable wakeChanged_;
    bool wake_ = false;  // auto-reset: a wait consumes it
    bool stopping_ = false;
    bool exited_ = false;
    bool resetPending_ = false;
    bool readRequested_ = false;
    bool paused_ = false;
    bool posted_ = false;
    bool running_ = true;
    void* requested_ = nullptr;
    std::int64_t firstEvent_ = 0;
    std::int64_t lastEvent_ = 0;
    std::optional<TaskbarStripGeometry> pending_{};
    std::optional<TaskbarStripGeometry> lastPublished_{};
    std::string lastLoggedError_{};
    std::thread thread_{};
    std::mutex joinMutex_;

    // Worker thread only.
    void* lastSeen_ = nullptr;
    bool eventsProven_ = false;
};

}  // namespace Tovra::Tray
