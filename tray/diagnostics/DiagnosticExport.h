#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tray/base/BackgroundTask.h"
#include "tray/store/FileSystem.h"

// The diagnostic export's state as the panel shows it, its running task and the safe write of the
// report file. UI thread only, except Write, which the export task calls.
namespace Tovra::Tray {

class DiagnosticExport {
public:
    enum Status : int {
        Idle = 0,
        Exporting = 1,
        Exported = 2,      // also: the report was opened
        ExportFailed = 3,
        OpenFailed = 4,    // saved, opening failed
        Copied = 5,        // copied and the feedback page opened
        CopyFailed = 6,    // copying or opening the feedback page failed
    };

    static constexpr std::string_view FileName = "diagnostics.txt";

    // `path` is the report file (the data folder + FileName).
    DiagnosticExport(std::string path, IFileSystem& files = SystemFileSystem());

    const std::string& Path() const noexcept { return path_; }
    int CurrentStatus() const noexcept { return status_; }
    bool PreviewPending() const noexcept { return previewPending_; }
    // The panel's line for the current status; none when idle.
    std::optional<std::string_view> CurrentLabel() const { return Label(status_); }
    static std::optional<std::string_view> Label(int status);

    // Starts work on the pool unless an export runs: status Exporting, preview cleared, true.
    // `finished` runs on the thread that completes the work (it posts the completion message).
    bool Start(std::function<bool()> work, std::function<void()> finished);
    // Takes the finished task: Exported when it returned true, otherwise ExportFailed; false when
    // no task exists or it has not ended.
    bool Complete();
    void EditorFailed() { status_ = OpenFailed; }
    void FeedbackFailed() { status_ = CopyFailed; }
    void Opened() {
        previewPending_ = false;
        status_ = Exported;
    }
    void FeedbackOpened() { status_ = Copied; }
    // The running export, for the shut-down wait; a completed task when none runs.
    BackgroundTask Task() const { return task_ ? *task_ : BackgroundTask::Completed(); }

    // Writes the text (UTF-8, no byte-order mark) to a temporary file beside Path and moves it over
    // Path, so a failed or cancelled write leaves the previous report untouched and no temporary
    // file behind. A move refused by a reader holding the file is tried again twice, 30 ms and
    // 60 ms later. Throws FileError or OperationCanceledError.
    void Write(std::string_view text, std::stop_token stop) const { WriteReportFile(files_, path_, text, std::move(stop)); }
    static void WriteReportFile(IFileSystem& files, const std::string& path, std::string_view text,
                                std::stop_token stop);

private:
    std::string path_;
    IFileSystem& files_;
    int status_ = Idle;
    bool previewPending_ = false;
    std::optional<BackgroundTask> task_{};
    std::shared_ptr<std::atomic<bool>> succeeded_{};
};

}  // namespace Tovra::Tray
