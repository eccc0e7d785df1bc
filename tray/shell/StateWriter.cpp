#include "tray/shell/StateWriter.h"

#include <filesystem>
#include <ios>
#include <system_error>

#include "tray/store/FileSystem.h"

namespace Tovra::Tray {

StateWriter::StateWriter(LogAction log, Starter starter)
    : shared_(std::make_shared<Shared>()), starter_(std::move(starter)) {
    shared_->Log = std::move(log);
}

void StateWriter::Submit(WriteAction write, std::int64_t gateVersion, std::uint64_t learningVersion) {
    {
        std::lock_guard lock(shared_->Mutex);
        shared_->Pending.emplace(Shared::Job{std::move(write), gateVersion, learningVersion});
        if (shared_->Running) return;
        shared_->Running = true;
    }
    // Started outside the lock (a writer may run at once); only the UI thread submits, so the
    // task field is stored before anyone on this thread reads it.
    auto task = starter_([shared = shared_] { Drain(shared); });
    std::lock_guard lock(shared_->Mutex);
    shared_->Task = std::move(task);
}

BackgroundTask StateWriter::Task() const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Task;
}

void StateWriter::Drain(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Shared::Job next;
        {
            std::lock_guard lock(shared->Mutex);
            // Cleared only here, in the same critical section that finds nothing pending: a
            // Submit after this point starts a new writer, and two never run at once.
            if (!shared->Pending) {
                shared->Running = false;
                return;
            }
            next = std::move(*shared->Pending);
            shared->Pending.reset();
        }
        try {
            next.Write();
            shared->LastSavedGateVersion.exchange(next.GateVersion);
            shared->LastSavedLearningVersion.exchange(next.LearningVersion);
            shared->LastWriteFailed.store(false);
        } catch (...) {
            shared->LastWriteFailed.store(true);
            const auto error = std::current_exception();
            try {
                shared->Log(IsFileSystemFailure(error) ? "保存电量记录失败" : "保存电量记录发生异常", error);
            } catch (...) {
                // The log is best effort; the writer must go on to the next snapshot.
            }
        }
    }
}
bool IsFileSystemFailure(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const FileError&) {
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        return true;
    } catch (const std::ios_base::failure&) {
        return true;
    } catch (const std::system_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace Tovra::Tray
