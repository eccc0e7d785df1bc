/*
 * Runs a worker thread that reads taskbar geometry through a UI Automation session and hands new
 * readings to the UI thread. Request, SetPaused, Signal and Dispose only change flags under mutex_
 * and set wake_. Run waits for wake_, debounces change events, takes a snapshot of the request,
 * and calls Read. Read builds the geometry, and Publish stores it in pending_ and posts one
 * message until Take collects it. However the thread ends, it first marks itself stopping, then
 * releases the session, and sets exited_ last.
 */
#include "tray/strip/TaskbarStripAutomation.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "tray/drawing/Graphics.h"
#include "tray/store/TrayLog.h"

namespace Tovra::Tray {

std::shared_ptr<TaskbarStripAutomation> TaskbarStripAutomation::Start(Dependencies dependencies) {
    std::shared_ptr<TaskbarStripAutomation> worker(new TaskbarStripAutomation(std::move(dependencies)));
    // The thread keeps its own reference: it may outlive the UI side's.
    worker->thread_ = std::thread([self = worker] { self->Run(); });
    return worker;
}

TaskbarStripAutomation::TaskbarStripAutomation(Dependencies dependencies) : deps_(std::move(dependencies)) {}

TaskbarStripAutomation::~TaskbarStripAutomation() {
    // The last reference may be the thread's own, dropped as it leaves: it cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

// joinMutex_ keeps two callers from joining at once; a call from the worker thread itself does not
// join.
void TaskbarStripAutomation::Join() {
    std::lock_guard joining(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Every caller already holds mutex_, so wake_ and the notify stay consistent with Run's wait.
void TaskbarStripAutomation::Wake() {
    wake_ = true;
    wakeChanged_.notify_all();
}

void TaskbarStripAutomation::Request(void* taskbar, bool reset, bool force) {
    std::lock_guard lock(mutex_);
    if (stopping_ || exited_) return;
    // A new taskbar or a reset drops both the pending and the last published reading, so the next
    // reading is always delivered.
    if (taskbar != requested_ || reset) {
        pending_.reset();
        lastPublished_.reset();
        requested_ = taskbar;
        resetPending_ = true;
    } else if (force) {
        // Forgetting what was published makes Publish post even an unchanged reading.
        lastPublished_.reset();
    }
    readRequested_ = true;
    Wake();
}

void TaskbarStripAutomation::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    if (stopping_ || exited_ || paused == paused_) return;
    paused_ = paused;
    // Resuming with a taskbar set forces a fresh read with a reset.
    if (!paused && requested_) {
        lastPublished_.reset();
        resetPending_ = true;
        readRequested_ = true;
        Wake();
    }
}

std::optional<TaskbarStripGeometry> TaskbarStripAutomation::Take() {
    std::lock_guard lock(mutex_);
    // Clearing posted_ lets the next Publish post a new message.
    posted_ = false;
    return std::exchange(pending_, std::nullopt);
}

void TaskbarStripAutomation::Signal() {
    std::lock_guard lock(mutex_);
    if (stopping_ || exited_ || paused_) return;
    const std::int64_t now = deps_.NowMs();
    // firstEvent_ marks the start of a burst, so MaxDelayMs caps how long continuous events can
    // postpone a read.
    if (firstEvent_ == 0) firstEvent_ = now;
    lastEvent_ = now;
    Wake();
}

void TaskbarStripAutomation::Dispose() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (!exited_) Wake();
}

bool TaskbarStripAutomation::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::int64_t TaskbarStripAutomation::DebounceRemaining(std::int64_t now, std::int64_t firstEvent,
                                                       std::int64_t lastEvent) noexcept {
    // The sooner of two deadlines: QuietMs after the last event, or MaxDelayMs after the first
    // event when one is recorded.
    std::int64_t remaining = lastEvent + QuietMs - now;
    if (firstEvent != 0) remaining = std::min(remaining, firstEvent + MaxDelayMs - now);
    return remaining;
}

void TaskbarStripAutomation::Run() {
    std::unique_ptr<ITaskbarAutomationSession> session;
    // A negative value means Initialize failed or never ran; Uninitialize runs only for a
    // non-negative one.
    std::int32_t initialized = -1;
    try {
        session = deps_.CreateSession();
        initialized = session->Initialize();
        for (;;) {
            void* taskbar = nullptr;
            bool reset = false, paused = false;
            {
                std::unique_lock lock(mutex_);
                wakeChanged_.wait(lock, [this] { return wake_; });
                wake_ = false;
                if (stopping_) break;
                // Without an explicit request, the loop waits out the debounce in slices of 10 to
                // 120 ms; a wake with a request ends it early.
                while (!resetPending_ && !readRequested_) {
                    const std::int64_t remaining = DebounceRemaining(deps_.NowMs(), firstEvent_, lastEvent_);
                    if (remaining <= 0) break;
                    wakeChanged_.wait_for(lock, std::chrono::milliseconds(std::clamp<std::int64_t>(remaining, 10, 120)),
                                          [this] { return wake_; });
                    wake_ = false;
                    if (stopping_) break;
                }
                if (stopping_) break;
                taskbar = requested_;
                reset = resetPending_;
                paused = paused_;
                resetPending_ = false;
                readRequested_ = false;
                firstEvent_ = 0;
            }
            // A new taskbar has not yet given a usable reading, so a stale root is not yet
            // assumed.
            if (taskbar != lastSeen_) {
                eventsProven_ = false;
                lastSeen_ = taskbar;
            }
            if (reset) session->Disconnect();
            // A reset is still applied while paused or with no taskbar, but no read is made.
            if (!taskbar || paused) continue;
            Read(*session, initialized, taskbar);
        }
    } catch (const std::exception& error) {
        LogErrorOnce("任务栏 UI Automation 线程异常退出", error);
    } catch (...) {
        LogErrorOnce("任务栏 UI Automation 线程异常退出", std::runtime_error("unknown"));
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        running_ = false;
    }
    if (session) {
        session->Disconnect();
        session->Release();
        if (initialized >= 0) session->Uninitialize();
    }
    std::lock_guard lock(mutex_);
    exited_ = true;
}

void TaskbarStripAutomation::Read(ITaskbarAutomationSession& session, std::int32_t initialized, void* taskbar) {
    TaskbarStripGeometry geometry{};
    std::optional<Bounds> nativeArea;
    bool publish = false;
    try {
        // When the shell read fails, nothing is published.
        if (!deps_.ReadShell(taskbar, geometry, nativeArea)) return;
        publish = geometry.Taskbar != nullptr;
        // Published even when UI Automation fails below: the shell's own notification area is
        // enough to tell "no extent" from "no taskbar".
        if (nativeArea) geometry.Controls = TaskbarControls::Locate(geometry.Bar, nativeArea, {});
        Graphics::Check(initialized, "初始化任务栏 UI Automation");
        session.EnsureConnected();
        const bool hadRoot = session.HasRoot();
        if (!hadRoot) {
            session.AttachRoot(taskbar);
            TrySubscribe(session);
        }
        auto controls = TaskbarControls::Locate(geometry.Bar, nativeArea, session.ReadControls());
        // A root that once gave full readings and now gives none has gone stale (the shell rebuilt
        // its tree under us): take a fresh one.
        if (eventsProven_ && hadRoot && geometry.Shown && geometry.AtBottom && !controls.AppButtonsRight) {
            session.Disconnect();
            session.AttachRoot(taskbar);
            TrySubscribe(session);
            controls = TaskbarControls::Locate(geometry.Bar, nativeArea, session.ReadControls());
        }
        // After one usable reading, a later empty reading from the same root counts as stale.
        if (controls.Usable()) eventsProven_ = true;
        geometry.Controls = controls;
        std::lock_guard lock(mutex_);
        // Clearing the remembered error lets the same error be logged again if it recurs.
        lastLoggedError_.clear();
    } catch (const ComError& error) {
        session.Disconnect();
        LogErrorOnce("读取任务栏布局失败", error);
    } catch (const Win32Error& error) {
        session.Disconnect();
        LogErrorOnce("读取任务栏布局失败", error);
    } catch (const InvalidOperationError& error) {
        session.Disconnect();
        LogErrorOnce("读取任务栏布局失败", error);
    }
    // Runs after the caught errors too, so the shell-only geometry still reaches the UI.
    if (publish) Publish(taskbar, geometry);
}

void TaskbarStripAutomation::TrySubscribe(ITaskbarAutomationSession& session) {
    try {
        // The callback holds a shared_ptr, which keeps this object alive as long as the
        // subscription can call it.
        session.Subscribe([self = shared_from_this()] { self->Signal(); });
    } catch (const ComError& error) {
        LogErrorOnce("订阅任务栏变更失败", error);
    } catch (const Win32Error& error) {
        LogErrorOnce("订阅任务栏变更失败", error);
    } catch (const InvalidOperationError& error) {
        LogErrorOnce("订阅任务栏变更失败", error);
    }
}

void TaskbarStripAutomation::Publish(void* taskbar, const TaskbarStripGeometry& geometry) {
    if (!geometry.Taskbar) return;
    std::lock_guard lock(mutex_);
    // Readings for a superseded or reset request are dropped.
    if (stopping_ || resetPending_ || taskbar != requested_) return;
    // An unchanged reading is not posted again.
    if (lastPublished_ == geometry) return;
    pending_ = geometry;
    // At most one message is in flight; later readings only replace pending_.
    if (!posted_) posted_ = deps_.Post();
    // Counted as handed over only while a message is on its way, so a failed post is retried.
    if (posted_) lastPublished_ = geometry;
    else lastPublished_.reset();
}

// The same message is logged only once in a row, until a different error or a successful read
// clears it.
void TaskbarStripAutomation::LogErrorOnce(const std::string& message, const std::exception& error) {
    const std::string text = TrayLog::Describe(message, error);
    {
        std::lock_guard lock(mutex_);
        if (text == lastLoggedError_) return;
        lastLoggedError_ = text;
    }
    if (deps_.Log) deps_.Log(text);
}

}  // namespace Tovra::Tray
