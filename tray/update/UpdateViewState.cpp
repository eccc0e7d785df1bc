/*
 * Builds the immutable value the updates page draws, along with its texts. Factories such as Found
 * and Failed start from Base. WithProgress, WithReady and BackToAvailable copy the current value
 * and change its phase, progress, error and ready package. Found and Failed parse the update's
 * notes once into a shared list, so all later copies share one list. UpdateProgress turns byte
 * counts into Chinese summary text. ExplainError and KindName rethrow a stored exception and map
 * its type to a message for the user or a name for the log.
 */
#include "tray/update/UpdateViewState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tray/store/FileSystem.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateText.h"

namespace Tovra::Tray {
namespace {

using UpdateText::Trim;

constexpr std::string_view BulletPoint = "\u2022";

// A rule has three or more characters that are all the first mark or spaces: "- - -" and "***"
// match, but "--" (too short) and "-- x" do not.
bool IsHorizontalRule(std::string_view line) {
    if (line.size() <= 2) return false;
    const char mark = line.front();
    if (mark != '*' && mark != '-' && mark != '_') return false;
    for (char c : line) {
        if (c != mark && c != ' ') return false;
    }
    return true;
}

// A mark counts only when white space follows it, so "- item" gives "item", while "-5" and
// "**bold**" stay paragraphs.
std::optional<std::string_view> TryStripBullet(std::string_view line) {
    std::size_t markLength = 0;
    if (line.starts_with(BulletPoint)) markLength = BulletPoint.size();
    else if (!line.empty() && (line.front() == '-' || line.front() == '*' || line.front() == '+')) markLength = 1;
    if (markLength == 0 || UpdateText::WhiteSpaceAt(line, markLength) == 0) return std::nullopt;
    return Trim(line.substr(markLength));
}

// Replaces [label](target) with its cleaned label, drops doubled ** or __ and every backtick, and
// keeps single * or _. For example, "see [**docs**](x) `now`" becomes "see docs now".
std::string CleanInlineMarkdown(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '[') {
            const auto close = text.find(']', i + 1);
            // A link needs a non-empty label and a '(' right after the ']'. Otherwise the '[' is
            // kept as plain text.
            if (close != std::string_view::npos && close > i + 1 && close + 1 < text.size() && text[close + 1] == '(') {
                const auto end = text.find(')', close + 2);
                // The target must also be non-empty, so "[a]()" is copied through unchanged.
                if (end != std::string_view::npos && end > close + 2) {
                    out += CleanInlineMarkdown(text.substr(i + 1, close - i - 1));
                    i = end + 1;
                    continue;
                }
            }
        }
        if ((text[i] == '*' || text[i] == '_') && i + 1 < text.size() && text[i + 1] == text[i]) {
            i += 2;
            continue;
        }
        if (text[i] != '`') out += text[i];
        ++i;
    }
    // Removed marks can leave white space at either end, so the result is trimmed again.
    return std::string(Trim(out));
}

// Called only from SummaryText when TotalBytes is at least 1. Overshoot is capped: 150 bytes of
// 100 reads 100.
std::string Percent(const UpdateProgress& p) {
    // Halves to even, as the page has always shown it (12.5 % reads 12).
    const double exact = static_cast<double>(p.DownloadedBytes) * 100.0 / static_cast<double>(p.TotalBytes);
    const double rounded = std::nearbyint(exact);
    return std::to_string(static_cast<int>(std::clamp(rounded, 0.0, 100.0)));
}

UpdateViewState Base(UpdatePhase phase, std::string label, bool installed) {
    UpdateViewState state;
    state.Phase = phase;
    state.CurrentVersionLabel = std::move(label);
    state.IsInstalled = installed;
    return state;
}

// The list is parsed once and held as const, so copies of the state share it and equality compares
// the pointer.
UpdateViewState::NoteList NotesOf(const AvailableUpdate& update) {
    return std::make_shared<const std::vector<UpdateNoteBlock>>(
        ReleaseNotesFormatter::Parse(std::string_view(update.Notes)));
}

}  // namespace

// Verifying reports the download as complete. For example, 512 of 2048 bytes gives 0.25, and a
// count past the total is clamped to 1.
std::optional<double> UpdateProgress::Fraction() const {
    if (Verifying) return 1.0;
    if (TotalBytes <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(DownloadedBytes) / static_cast<double>(TotalBytes), 0.0, 1.0);
}

std::string UpdateProgress::SummaryText() const {
    if (Verifying) return "正在核对大小与 SHA-256…";
    // With an unknown size, the text says it is connecting until the first byte arrives, then
    // shows the byte count alone.
    if (TotalBytes < 1) return DownloadedBytes < 1 ? "正在连接下载服务器…" : "已下载 " + FormatBytes(DownloadedBytes);
    return "已下载 " + FormatBytes(DownloadedBytes) + " / " + FormatBytes(TotalBytes) + " · " + Percent(*this) + "%";
}

// Negative counts read as 0 B. KB values are rounded to whole numbers (1536 gives 2 KB), so
// 1,048,575 bytes reads 1024 KB. MB values have one decimal: 1,572,864 gives 1.5 MB.
std::string UpdateProgress::FormatBytes(std::int64_t bytes) {
    const std::int64_t n = std::max<std::int64_t>(bytes, 0);
    if (n < 1024) return std::to_string(n) + " B";
    if (n < 1'048'576) return std::to_string(static_cast<std::int64_t>(std::round(static_cast<double>(n) / 1024.0))) + " KB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1'048'576.0);
    return text;
}

// Blank notes, or notes that yield no block, give the single no-notes paragraph. Otherwise each
// line becomes a heading, bullet or paragraph, after trimming and inline cleanup.
std::vector<UpdateNoteBlock> ReleaseNotesFormatter::Parse(const std::optional<std::string_view>& notes) {
    const UpdateNoteBlock none{UpdateNoteKind::Paragraph, std::string(AvailableUpdate::NoNotesText)};
    if (!notes || Trim(*notes).empty()) return {none};
    std::vector<UpdateNoteBlock> blocks;
    std::size_t start = 0;
    // The condition is <= so that text after the last line break is still read; setting start to
    // size + 1 ends the loop.
    while (start <= notes->size()) {
        // "\r\n" and a lone "\r" end a line as "\n" does.
        const auto end = notes->find_first_of("\r\n", start);
        const auto raw = notes->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // "\r\n" advances past both characters, so it does not yield an extra empty line.
        start = end == std::string_view::npos ? notes->size() + 1
                                              : end + ((*notes)[end] == '\r' && end + 1 < notes->size() &&
                                                               (*notes)[end + 1] == '\n'
                                                           ? 2
                                                           : 1);
        auto line = Trim(raw);
        if (line.empty() || IsHorizontalRule(line)) continue;
        UpdateNoteKind kind = UpdateNoteKind::Paragraph;
        if (line.front() == '#') {
            // All leading '#' are removed: "## Fixes" gives "Fixes". When the line is only '#',
            // npos is clamped to the size and the empty rest is skipped.
            line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
            line = Trim(line);
            if (line.empty()) continue;
            kind = UpdateNoteKind::Heading;
        } else if (const auto rest = TryStripBullet(line)) {
            if (rest->empty()) continue;
            line = *rest;
            kind = UpdateNoteKind::Bullet;
        }
        // Cleaning can empty a line such as "``" or "****", and such lines are dropped, which
        // keeps every block's text non-empty.
        auto text = CleanInlineMarkdown(line);
        if (!text.empty()) blocks.push_back({kind, std::move(text)});
    }
    if (blocks.empty()) blocks.push_back(none);
    return blocks;
}

// States without notes return a static empty list, so the reference stays valid after the state is
// gone.
const std::vector<UpdateNoteBlock>& UpdateViewState::Notes() const {
    static const std::vector<UpdateNoteBlock> empty;
    return NoteBlocks ? *NoteBlocks : empty;
}

bool UpdateViewState::IsBusy() const noexcept {
    return Phase == UpdatePhase::Checking || Phase == UpdatePhase::Downloading || Phase == UpdatePhase::Verifying;
}

bool UpdateViewState::IsReady() const noexcept {
    // A package is ready to install only in phase Available, with an update, a verified package,
    // and an installed copy.
    return Phase == UpdatePhase::Available && Available && Ready && IsInstalled;
}

UpdateViewState UpdateViewState::Idle(std::string label, bool installed) {
    return Base(UpdatePhase::Idle, std::move(label), installed);
}

UpdateViewState UpdateViewState::Checking(std::string label, bool installed) {
    return Base(UpdatePhase::Checking, std::move(label), installed);
}

UpdateViewState UpdateViewState::UpToDate(std::string label, bool installed, Core::UtcTime checkedAt) {
    auto state = Base(UpdatePhase::UpToDate, std::move(label), installed);
    state.CheckedAt = checkedAt;
    return state;
}

UpdateViewState UpdateViewState::Found(std::string label, bool installed, AvailableUpdate update,
                                       Core::UtcTime checkedAt) {
    auto state = Base(UpdatePhase::Available, std::move(label), installed);
    state.NoteBlocks = NotesOf(update);
    state.Available = std::move(update);
    state.CheckedAt = checkedAt;
    return state;
}

UpdateViewState UpdateViewState::Failed(std::string label, bool installed, std::string text,
                                        std::optional<AvailableUpdate> update) {
    auto state = Base(UpdatePhase::Error, std::move(label), installed);
    if (update) state.NoteBlocks = NotesOf(*update);
    state.Available = std::move(update);
    state.ErrorMessage = std::move(text);
    return state;
}

UpdateViewState UpdateViewState::WithProgress(const UpdateProgress& progress) const {
    auto state = *this;
    state.Phase = progress.Verifying ? UpdatePhase::Verifying : UpdatePhase::Downloading;
    state.Progress = progress;
    state.ErrorMessage.reset();
    return state;
}

UpdateViewState UpdateViewState::WithReady(const VerifiedPackage& package) const {
    auto state = *this;
    state.Phase = UpdatePhase::Available;
    state.Progress.reset();
    state.ErrorMessage.reset();
    state.Ready = package;
    return state;
}

UpdateViewState UpdateViewState::BackToAvailable(bool clearReady) const {
    // With no update to return to, the state falls back to Idle and keeps the label and install
    // flag.
    if (!Available) return Idle(CurrentVersionLabel, IsInstalled);
    auto state = *this;
    state.Phase = UpdatePhase::Available;
    state.Progress.reset();
    state.ErrorMessage.reset();
    if (clearReady) state.Ready.reset();
    return state;
}

// Cancelling during verification throws the ready package away, and so does cancelling an install
// request once a package is ready.
bool UpdateViewState::ShouldClearReadyOnCancel(bool installRequested) const noexcept {
    return Phase == UpdatePhase::Verifying || (installRequested && Ready);
}

// Rethrows the error and maps it by catch order. A null error or an unlisted type gives the
// generic unknown text.
std::string UpdateViewState::ExplainError(const std::exception_ptr& error) {
    static constexpr std::string_view Unknown = "检查或更新时发生未知错误。";
    static constexpr std::string_view Broken = "无法连接更新服务器，或下载连接已经中断。";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const UpdateTimeoutError&) {
        return "请求或下载超时，请检查网络后重试。";
    } catch (const UpdateConnectionError&) {
        return std::string(Broken);
    } catch (const UpdateHttpError& http) {
        // With no HTTP status the request failed in transport, and the transport kind chooses the
        // message.
        if (!http.Status()) {
            switch (http.TransportKind()) {
            case HttpErrorKind::NameResolution: return "无法解析更新服务器的地址。";
            case HttpErrorKind::SecureConnection: return "无法与更新服务器建立安全连接。";
            default: return std::string(Broken);
            }
        }
        if (*http.Status() == 429) return "更新服务器暂时限流，请稍后再试。";
        return "更新服务器请求失败（HTTP " + std::to_string(*http.Status()) + "）。";
    } catch (const UpdateJsonError&) {
        return "无法读取更新服务器返回的发行信息。";
    } catch (const UpdateInvalidDataError& invalid) {
        const std::string_view text = invalid.what();
        // The error's own message is shown unless it is blank.
        return Trim(text).empty() ? std::string(Unknown) : std::string(text);
    } catch (const FileError&) {
        return "无法读写更新缓存，请检查磁盘空间后重试。";
    } catch (const UpdateProcessStartError&) {
        return "无法启动更新程序。";
    } catch (...) {
    }
    return std::string(Unknown);
}

// Unlike ExplainError, this names cancellation too, and it splits file errors into access-denied
// and other failures.
std::string UpdateViewState::KindName(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const UpdateCancelled&) {
        return "Cancelled";
    } catch (const UpdateTimeoutError&) {
        return "Timeout";
    } catch (const UpdateConnectionError&) {
        return "Connection";
    } catch (const UpdateHttpError&) {
        return "Http";
    } catch (const UpdateJsonError&) {
        return "Json";
    } catch (const UpdateInvalidDataError&) {
        return "InvalidData";
    } catch (const FileError& file) {
        return file.Kind() == FileErrorKind::AccessDenied ? "Access" : "File";
    } catch (const UpdateCryptoError&) {
        return "Crypto";
    } catch (const UpdateAddressError&) {
        return "Address";
    } catch (const UpdateInvalidOperation&) {
        return "InvalidOperation";
    } catch (const UpdateProcessStartError&) {
        return "ProcessStart";
    } catch (...) {
    }
    return "Other";
}

}  // namespace Tovra::Tray
