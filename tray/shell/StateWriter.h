#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include "tray/base/BackgroundTask.h"

namespace Tovra::Tray {

// Writes the saved state in the background, always the newest snapshot and never twice at once.
//
// The UI thread takes a snapshot (consistent with the model, as only the UI thread changes it)
// and submits a closure that writes it. Snapshots submitted while a write runs are coalesced:
// only the newest is written next. A failed write is logged and not retried; the next change
// submits a fresh snapshot.
class StateWriter {
public:
    using WriteAction = std::function<void()>;  // writes one snapshot; throws on failure
    using LogAction = std::function<void(const std::string& message, std::exception_ptr error)>;
    using Starter = std::function<BackgroundTask(std::function<void()> work)>;

    explicit StateWriter(LogAction log, Starter starter = &BackgroundTask::Run);

    // UI thread. gateVersion: the safety gates' change counter the snapshot holds;
    // learningVersion: the model's learning counter it holds.
    void Submit(WriteAction write, std::int64_t gateVersion, std::uint64_t learningVersion = 0);
    // The writer task (already completed while idle), read under the lock, for shut-down.
    BackgroundTask Task() const;

    // The gates' change counter of the last snapshot written successfully.
    std::int64_t LastSavedGateVersion() const noexcept { return shared_->LastSavedGateVersion.load(); }
    void SetLastSavedGateVersion(std::int64_t version) noexcept { shared_->LastSavedGateVersion.store(version); }
    // The model's learning counter of the last snapshot written successfully.
    std::uint64_t LastSavedLearningVersion() const noexcept { return shared_->LastSavedLearningVersion.load(); }
    void SetLastSavedLearningVersion(std::uint64_t version) noexcept { shared_->LastSavedLearningVersion.store(version); }
    // True when the last write that ended failed: what it carried is not on disk.
    bool LastWriteFailed() const noexcept { return shared_->LastWriteFailed.load(); }

private:
    // Owned jointly with the writer task: a write still running when the program leaves after
    // its shut-down deadline must not touch a destroyed object.
    struct Shared {
        LogAction Log;
        std::mutex Mutex;
        struct Job {
            WriteAction Write;
            std::int64_t GateVersion = 0;
            std::uint64_t LearningVersion = 0;
        };
        std::optional<Job> Pending{};
        bool Running = false;
        BackgroundTask Task = BackgroundTask::Completed();
        std::atomic<std::int64_t> LastSavedGateVersion{0};
        std::atomic<std::uint64_t> LastSavedLearningVersion{0};
        std::atomic<bool> LastWriteFailed{false};
    };
    static void Drain(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    Starter starter_;
};

// True for failures of the file system (I/O, access denied): the ones the state writer and the
// settings save expect and report plainly.
bool IsFileSystemFailure(const std::exception_ptr& error) noexcept;

}  // namespace Tovra::Tray
