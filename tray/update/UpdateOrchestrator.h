#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/Time.h"
#include "tray/base/BackgroundTask.h"
#include "tray/base/HostProtocol.h"
#include "tray/update/BackgroundUpdateSchedule.h"
#include "tray/update/HttpClient.h"
#include "tray/update/UpdateCache.h"
#include "tray/update/UpdateTimers.h"
#include "tray/update/UpdateViewState.h"

namespace Tovra::Tray {

// What the updates page reads, and the commands it sends. UI thread only.
class IUpdateView {
public:
    virtual ~IUpdateView() = default;
    virtual const UpdateViewState& ViewState() const = 0;
    virtual void StartUpdateCheck(bool background) = 0;                  // CheckUpdatesAgain: false
    virtual void StartUpdateDownload(bool install, bool background) = 0; // InstallUpdate: true, false
    // The user's cancel. True when the panel should go back to the page its Back command shows.
    virtual bool CancelUpdate() = 0;
    virtual void OpenReleasePage() = 0;
};

// The update client as the application drives it from its UI thread: the one view state, at most
// one update task (a check, or a download that may end in installation) on the thread pool, its
// results through a queue drained on WM_APP+8, the automatic schedule on timer 10, the clean-up
// of the updates folder on timer 4, and the hand-over of a verified installer at shut-down.
//
// Tasks touch only what they captured (the queue, the poster, the cache path, the timers and the
// exiting flag, all shared), so a task abandoned at shut-down outlives this object safely.
class UpdateOrchestrator final : public IUpdateView {
public:
    struct Ports {
        const Core::IClock* Clock = nullptr;
        std::function<void(HostTimer, std::uint32_t)> ArmTimer{};
        std::function<void(HostTimer)> KillTimer{};
        std::function<bool()> HasHostWindow{};
        // Posts WM_APP+8 to the host window; from any thread, harmless once the window is gone.
        std::function<void()> PostUpdateMessage{};
        // The event log's update line (prefixed and masked there); from any thread.
        std::function<void(const std::string&)> LogUpdate{};
        std::function<void(const std::string&, const std::exception_ptr&)> Log{};
        std::function<bool()> AutoUpdateEnabled{};
        // Re-reads game mode (without force); true when it is active.
        std::function<bool()> ReadGameMode{};
        std::function<void()> Render{};
        // The hand-over: destroy the menu, hover card and panel and post the quit message.
        std::function<void()> QuitForInstaller{};
        std::function<void(const std::string&)> OpenAddress{};
        std::function<std::unique_ptr<IHttpClient>()> MakeHttpClient{};
        // Runs a task on the pool; tests run it inline.
        std::function<BackgroundTask(std::function<void()>)> RunTask{};
        IUpdateTimers* Timers = nullptr;  // none: the system's
        std::string UpdatesFolder{};
        std::string CurrentVersion{};  // ReleaseVersion::Current in the product
        std::string VersionLabel{};
        bool Installed = false;
    };
    static constexpr std::chrono::milliseconds CheckLimit{25'000};
    static constexpr std::chrono::milliseconds DownloadLimit{600'000};
    static constexpr std::int64_t ProgressIntervalMs = 80;
    static constexpr int CleanupRetries = 23;

    explicit UpdateOrchestrator(Ports ports);

    const UpdateViewState& ViewState() const override { return state_; }
    void StartUpdateCheck(bool background) override;
    void StartUpdateDownload(bool install, bool background) override;
    bool CancelUpdate() override;
    void OpenReleasePage() override;

    // The updates page was opened: a foreground check unless one ran in the last 10 minutes.
    void OnUpdatesPageOpened();
    void ScheduleAutoUpdate();
    void RunAutoUpdate();
    // Automatic updates switched on or off in the settings.
    void OnAutoUpdateChanged(bool enabled);
    void CancelBackgroundUpdate();
    void CancelUpdateTask();
    void CompleteUpdateEvents();
    void CleanupUpdates();
    // Shut-down: stop starting work and make every pending result harmless.
    void SetExiting() { exiting_->store(true); }
    void RequestCancel();
    const BackgroundTask& UpdateTask() const { return task_; }
    // The verified installer handed over for starting after the message loop has ended.
    const std::optional<VerifiedPackage>& PendingInstaller() const { return pendingInstaller_; }
    const UpdateCache& Cache() const { return cache_; }
    const BackgroundUpdateSchedule& Schedule() const { return schedule_; }

    static std::string InitialLabel(const std::string& current);

private:
    using Action = std::function<void()>;
    struct Inbox {
        std::mutex Mutex;
        std::deque<Action> Actions;
    };
    struct TaskContext;

    std::shared_ptr<TaskContext> NewTask(bool background);
    // Hands a result to the UI thread from a task: queue it, then wake the host window.
    std::function<void(std::function<void()>)> Deliverer() const;
    // The common start of a result callback: false when the result is stale.
    bool Accept(int generation);
    void Rerender() {
        if (ports_.Render) ports_.Render();
    }
    void LogUpdate(const std::string& line) const {
        if (ports_.LogUpdate) ports_.LogUpdate(line);
    }
    std::int64_t Tick() const { return ports_.Clock->TickMs(); }
    bool Exiting() const { return exiting_->load(); }

    void CheckFinished(const TaskContext& task, const std::optional<AvailableUpdate>& result, Core::UtcTime at);
    void CheckCancelled(const TaskContext& task, bool timedOut);
    void CheckFailed(const TaskContext& task, const std::string& text, const std::string& kind);
    void DownloadReady(const TaskContext& task, const VerifiedPackage& package);
    void DownloadCancelled(const TaskContext& task, bool timedOut);
    void DownloadFailed(const TaskContext& task, const std::string& text, const std::string& kind);
    void InstallHandOver(int generation, const VerifiedPackage& installer);
    void Progress(int generation, const UpdateProgress& progress);

    Ports ports_;
    UpdateCache cache_;
    IUpdateTimers& timers_;
    UpdateViewState state_;
    BackgroundUpdateSchedule schedule_;
    std::shared_ptr<std::stop_source> cancel_{};
    BackgroundTask task_ = BackgroundTask::Completed();
    std::optional<VerifiedPackage> pendingInstaller_{};
    int generation_ = 0;
    bool backgroundTask_ = false;
    int backgroundGeneration_ = 0;
    bool installRequested_ = false;
    int cleanupFailures_ = 0;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::shared_ptr<std::atomic<bool>> exiting_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace Tovra::Tray
