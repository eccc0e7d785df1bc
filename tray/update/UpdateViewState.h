#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "tray/update/AvailableUpdate.h"
#include "tray/update/VerifiedPackage.h"

// What the updates page draws: one immutable value the orchestration replaces on the UI thread.
namespace Tovra::Tray {

enum class UpdatePhase : std::int32_t {
    Idle = 0,
    Checking = 1,
    UpToDate = 2,
    Available = 3,
    Downloading = 4,
    Verifying = 5,
    Error = 6,
};

enum class UpdateNoteKind : std::int32_t { Heading = 0, Bullet = 1, Paragraph = 2 };

struct UpdateNoteBlock {
    UpdateNoteKind Kind = UpdateNoteKind::Paragraph;
    std::string Text{};  // never empty
    bool operator==(const UpdateNoteBlock&) const = default;
};

struct UpdateProgress {
    std::int64_t DownloadedBytes = 0;
    std::int64_t TotalBytes = 0;  // 0 or less: the size is not known
    bool Verifying = false;
    bool operator==(const UpdateProgress&) const = default;

    // 0..1; none while the size is unknown.
    std::optional<double> Fraction() const;
    std::string SummaryText() const;
    static std::string FormatBytes(std::int64_t bytes);
};

namespace ReleaseNotesFormatter {
// Markdown release notes as heading, bullet and paragraph blocks; never empty.
std::vector<UpdateNoteBlock> Parse(const std::optional<std::string_view>& notes);
}  // namespace ReleaseNotesFormatter

struct UpdateViewState {
    using NoteList = std::shared_ptr<const std::vector<UpdateNoteBlock>>;

    UpdatePhase Phase = UpdatePhase::Idle;
    std::string CurrentVersionLabel{};
    bool IsInstalled = false;
    std::optional<AvailableUpdate> Available{};
    NoteList NoteBlocks{};  // compared by identity
    std::optional<UpdateProgress> Progress{};
    std::optional<std::string> ErrorMessage{};
    std::optional<Core::UtcTime> CheckedAt{};
    std::optional<VerifiedPackage> Ready{};
    bool operator==(const UpdateViewState&) const = default;

    const std::vector<UpdateNoteBlock>& Notes() const;
    bool IsBusy() const noexcept;
    bool IsReady() const noexcept;

    static UpdateViewState Idle(std::string label, bool installed);
    static UpdateViewState Checking(std::string label, bool installed);
    static UpdateViewState UpToDate(std::string label, bool installed, Core::UtcTime checkedAt);
    static UpdateViewState Found(std::string label, bool installed, AvailableUpdate update, Core::UtcTime checkedAt);
    static UpdateViewState Failed(std::string label, bool installed, std::string text,
                                  std::optional<AvailableUpdate> update);

    UpdateViewState WithProgress(const UpdateProgress& progress) const;
    UpdateViewState WithReady(const VerifiedPackage& package) const;
    UpdateViewState BackToAvailable(bool clearReady) const;
    bool ShouldClearReadyOnCancel(bool installRequested) const noexcept;

    // The text the user reads for a failure of a check or download.
    static std::string ExplainError(const std::exception_ptr& error);
    // The short name of a failure's kind, for log lines ("Timeout", "Http", "InvalidData", ...).
    static std::string KindName(const std::exception_ptr& error);
};

}  // namespace Tovra::Tray
