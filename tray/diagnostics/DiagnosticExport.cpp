/*
 * Tracks the export status the panel shows around one background task, and writes the report file
 * atomically. Start launches the work and records its boolean result in a shared flag. Complete,
 * called after the task ends, turns the task outcome and the flag into Exported or ExportFailed,
 * then clears both so another Start may run. WriteReportFile writes a unique temporary file, moves
 * it over the report with short retries and removes the temporary file on any failure.
 */
#include "tray/diagnostics/DiagnosticExport.h"

#include <random>

#include "core/Errors.h"
#include "core/Transport.h"
#include "core/adapters/StopAwareDelay.h"

namespace Tovra::Tray {

namespace {

constexpr std::chrono::milliseconds kMoveRetryStep{30};
constexpr int kMoveRetries = 2;

// 32 lower-case hexadecimal digits, as a GUID without separators names the temporary file.
std::string UniqueSuffix() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Each of the four draws gives eight hexadecimal digits, lowest four bits first.
        auto word = source();
        for (int j = 0; j < 8; ++j, word >>= 4) text += kDigits[word & 0x0F];
    }
    return text;
}

}  // namespace

DiagnosticExport::DiagnosticExport(std::string path, IFileSystem& files) : path_(std::move(path)), files_(files) {}

std::optional<std::string_view> DiagnosticExport::Label(int status) {
    switch (status) {
        case Exporting: return "正在导出诊断…";
        case Exported: return "诊断已导出";
        case ExportFailed: return "诊断导出失败";
        case OpenFailed: return "报告已保存，打开失败";
        case Copied: return "已复制报告，请在浏览器粘贴";
        case CopyFailed: return "复制或打开反馈页失败";
        // Idle and any unlisted value have no label.
        default: return std::nullopt;
    }
}

bool DiagnosticExport::Start(std::function<bool()> work, std::function<void()> finished) {
    // A finished task that Complete has not yet taken still blocks a new start.
    if (task_) return false;
    status_ = Exporting;
    previewPending_ = false;
    auto succeeded = std::make_shared<std::atomic<bool>>(false);
    succeeded_ = succeeded;
    // The flag is shared with the work, so the result outlives the lambda. An exception from work
    // fails the task instead and leaves the flag false.
    task_ = BackgroundTask::Run([work = std::move(work), succeeded] { succeeded->store(work()); });
    if (finished) task_->OnCompleted(std::move(finished));
    return true;
}

bool DiagnosticExport::Complete() {
    if (!task_ || !task_->IsCompleted()) return false;
    // Both conditions are needed: a task that threw, or work that returned false, gives
    // ExportFailed.
    const bool ok = !task_->IsFailed() && succeeded_ && succeeded_->load();
    task_.reset();
    succeeded_.reset();
    status_ = ok ? Exported : ExportFailed;
    previewPending_ = ok;
    return true;
}

void DiagnosticExport::WriteReportFile(IFileSystem& files, const std::string& path, std::string_view text,
                                       std::stop_token stop) {
    if (const auto folder = ParentPath(path); !folder.empty()) files.CreateDirectories(folder);
    const auto temp = path + "." + UniqueSuffix() + ".tmp";
    try {
        files.WriteFlushed(temp, text);
        // A stop requested after the write still leaves the old report in place, and the catch
        // below removes the temporary file.
        Core::ThrowIfStopRequested(stop);
        for (int retries = 0;; ++retries) {
            try {
                files.Move(temp, path, true);
                break;
            } catch (const FileError& e) {
                // Another program (an editor, a virus scanner) may hold the old report for a moment.
                if (e.Kind() == FileErrorKind::NotFound || retries >= kMoveRetries) throw;
                Core::Adapters::StopAwareDelay(kMoveRetryStep * (retries + 1), stop);
            }
        }
    } catch (...) {
        try {
            // A failed delete is ignored so that the original exception is the one rethrown.
            files.Delete(temp);
        } catch (const FileError&) {
        }
        throw;
    }
}

}  // namespace Tovra::Tray
