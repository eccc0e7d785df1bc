/*
 * Formats each message as a local-time stamp plus the message flattened to one line, keeps that
 * text in a bounded in-memory queue, and appends it with Prefix and CR LF to the log file through
 * the injected file system. Before an append that would push the file past RotateBytes, the file
 * is moved to "<path>.1". Write and Recent share mutex_, so the queue and all file access are
 * serialized across threads. Recent answers from the queue when it holds enough lines; otherwise
 * it rereads the rotated and current files and keeps only prefixed lines. The Describe helpers map
 * an exception to a type name, an HRESULT and, when known, a native Win32 code.
 */
#include "tray/store/TrayLog.h"

#include <cstdio>
#include <thread>

#include "core/Transport.h"
#include "tray/base/PlatformErrors.h"
#include "tray/base/Utf8.h"
#include "tray/store/JsonDocument.h"
#include "tray/store/JsonWriter.h"

namespace Tovra::Tray {
namespace {

// Shifts the UTC instant by the zone offset and splits the result into a calendar day and
// milliseconds since midnight. For example, 45296789 ms becomes "12:34:56.789", and 23:30 UTC with
// an offset of +60 lands on the next day at 00:30.
std::string LocalStamp(const Core::DateTimeOffset& local) {
    using namespace std::chrono;
    const Core::UtcTime wall = local.Utc + duration_cast<Core::Ticks>(minutes(local.OffsetMinutes));
    // floor, not truncation, so an instant before the epoch still falls on the correct earlier
    // day.
    const auto day = floor<days>(wall);
    const year_month_day date{day};
    const long long ms = duration_cast<milliseconds>(wall - day).count();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// Every line ending (CR, LF, CR LF as one, NEL, FF, LS, PS) becomes one space, so one message is
// always one line.
std::string OneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t pos = 0; pos < message.size();) {
        const char32_t c = Utf8::Next(message, pos);
        // A CR directly followed by LF consumes the LF here, so the pair yields a single space
        // below instead of two.
        if (c == '\r' && pos < message.size() && message[pos] == '\n') ++pos;
        if (c == '\r' || c == '\n' || c == 0x85 || c == 0x0C || c == 0x2028 || c == 0x2029) out += ' ';
        else Utf8::Append(out, c);
    }
    return out;
}

// Separates items with CR LF and puts none after the last item; an empty range gives "".
std::string Join(auto begin, auto end) {
    std::string out;
    for (auto it = begin; it != end; ++it) {
        if (it != begin) out += "\r\n";
        out += *it;
    }
    return out;
}

// Eight uppercase hex digits, zero-padded: 5 becomes "00000005".
std::string Hex8(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// When Win32 is empty, Describe omits the " Win32=" part.
struct FailureKind {
    std::string Name;
    std::uint32_t HResult = 0;
    std::optional<int> Win32{};
};

constexpr std::uint32_t kHResultFromWin32 = 0x80070000u;

// HRESULT_FROM_WIN32: codes that already are HRESULTs (0 or the sign bit set) pass unchanged.
std::uint32_t FromWin32(std::uint32_t code) {
    // For example, 5 becomes 0x80070005, while 0 and 0x80004005 are returned as they are.
    return static_cast<std::int32_t>(code) <= 0 ? code : kHResultFromWin32 | (code & 0xFFFFu);
}

// A Windows error with its native code, which the log shows as Windows declares it: signed.
FailureKind WindowsError(std::string name, std::uint32_t code) {
    // 0xE000020B has the sign bit set, so its HRESULT stays 0xE000020B and Win32 reads -536870389.
    return {std::move(name), FromWin32(code), static_cast<std::int32_t>(code)};
}

// Tests the concrete types in a fixed order and the first successful cast decides. Any other
// std::exception falls to the generic entry at the end.
FailureKind Classify(const std::exception& failure) {
    if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
        // The HRESULT Windows would give the same failure; errno values on the host are shown as
        // the generic I/O code with the native number beside it.
        std::uint32_t hr = 0x80131620u;  // COR_E_IO
        // NotFound gives 0x80070002 and AccessDenied gives 0x80070005; every other kind keeps the
        // generic I/O code.
        if (file->Kind() == FileErrorKind::NotFound) hr = kHResultFromWin32 | 2u;
        if (file->Kind() == FileErrorKind::AccessDenied) hr = kHResultFromWin32 | 5u;
#ifdef _WIN32
        // On Windows a positive native code overrides the mapping by kind: 32 gives 0x80070020.
        if (file->NativeCode() && *file->NativeCode() > 0)
            hr = kHResultFromWin32 | (static_cast<std::uint32_t>(*file->NativeCode()) & 0xFFFFu);
#endif
        return {"FileError", hr, file->NativeCode()};
    }
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        return {"ComError", static_cast<std::uint32_t>(com->HResult())};
    if (const auto* win32 = dynamic_cast<const Win32Error*>(&failure)) return WindowsError("Win32Error", win32->Code());
    if (const auto* desktop = dynamic_cast<const DesktopCallError*>(&failure))
        return WindowsError("DesktopCallError", static_cast<std::uint32_t>(desktop->Code()));
    if (const auto* transport = dynamic_cast<const Core::TransportException*>(&failure))
        return {"TransportException", Core::TransportException::HResult, transport->NativeCode()};
    if (dynamic_cast<const JsonParseError*>(&failure)) return {"JsonParseError", 0x80131500u};
    if (dynamic_cast<const JsonWriteError*>(&failure)) return {"JsonWriteError", 0x80131500u};
    if (dynamic_cast<const Core::OperationCanceledError*>(&failure)) return {"OperationCanceledError", 0x8013153Bu};
    if (dynamic_cast<const Core::DeadlineExceededError*>(&failure)) return {"DeadlineExceededError", 0x80131505u};
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return {"std::bad_alloc", 0x8007000Eu};
    return {"std::exception", 0x80004005u};
}

}  // namespace

// Keeps references to the file system, clock and zone, so those objects must outlive the log.
TrayLog::TrayLog(std::string path, IFileSystem& files, const Core::IClock& clock, const ILocalTimeZone& zone,
                 std::function<void(std::chrono::milliseconds)> sleep)
    : path_(std::move(path)), files_(files), clock_(clock), zone_(zone), sleep_(std::move(sleep)) {}

// With no injected sleep function, the calling thread really sleeps.
void TrayLog::Pause(std::chrono::milliseconds duration) const {
    if (sleep_) sleep_(duration);
    else std::this_thread::sleep_for(duration);
}

void TrayLog::Write(std::string_view message) noexcept {
    try {
        // The time is taken before the lock: lines of two threads may stand slightly out of order.
        std::string queued = LocalStamp(ToLocal(zone_, clock_.UtcNow())) + " " + OneLine(message);
        std::string line = std::string(Prefix) + queued + "\r\n";
        std::lock_guard lock(mutex_);
        // The queue holds at most MaxQueuedLines lines; the oldest is dropped first.
        if (queue_.size() >= MaxQueuedLines) queue_.pop_front();
        queue_.push_back(std::move(queued));
        try {
            // Checked on every line because other programs may move or delete the file or its
            // folder at any time.
            if (const std::string folder = ParentPath(path_); !folder.empty()) files_.CreateDirectories(folder);
            const auto size = files_.FileSize(path_);
            // An absent size, for example when the file does not exist, skips rotation. A
            // 1048500-byte file plus a 100-byte line gives 1048600, which is over 1048576, so the
            // file is moved.
            if (size && *size + line.size() > RotateBytes) {
                try {
                    files_.Move(path_, path_ + ".1", true);
                } catch (const FileError&) {
                    // Appending to the old file beats losing the line.
                }
            }
            try {
                files_.Append(path_, line);
            } catch (const FileError&) {
                // One retry after 15 ms. A second FileError reaches the outer handler, and the
                // line then exists only in the queue.
                Pause(std::chrono::milliseconds(15));
                files_.Append(path_, line);
            }
        } catch (const FileError&) {
        }
    } catch (...) {
        // Logging never fails the caller; the line may still be in memory.
    }
}

std::string TrayLog::Recent(int count) const {
    if (count < 1) return "";
    const auto wanted = static_cast<std::size_t>(count);
    try {
        std::lock_guard lock(mutex_);
        // With enough lines in memory, no file is read.
        if (queue_.size() >= wanted) return Join(queue_.end() - static_cast<std::ptrdiff_t>(wanted), queue_.end());
        std::vector<std::string> lines;
        // The rotated file is read before the current one, so lines come out oldest first.
        for (const std::string& path : {path_ + ".1", path_}) {
            if (!files_.FileExists(path)) continue;
            // Lines without the prefix are skipped.
            for (auto& line : ReadLinesShared(path))
                if (line.starts_with(Prefix)) lines.push_back(line.substr(Prefix.size()));
        }
        // With no readable file lines, all queued lines are returned, even if they number fewer
        // than count.
        if (lines.empty()) return Join(queue_.begin(), queue_.end());
        // 300 file lines with count 50 start at index 250; fewer lines than count start at 0.
        const std::size_t from = lines.size() > wanted ? lines.size() - wanted : 0;
        return Join(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
    } catch (...) {
        return "";
    }
}

// Failure to read returns an empty list, which Recent treats the same as a missing file.
std::vector<std::string> TrayLog::ReadLinesShared(const std::string& path) const {
    std::vector<std::string> lines;
    std::string bytes;
    try {
        // Opened with full sharing, so reading does not block Write appending, moving or deleting
        // the file.
        bytes = files_.ReadAll(path, ReadSharing::ReadWriteDelete);
    } catch (const FileError&) {
        return lines;
    }
    std::string_view text(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        // CR LF counts as one break, and a lone CR or LF each ends a line: "a\r\n\nb" gives "a",
        // "" and "b". A trailing break adds no empty final line.
        const std::size_t next = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
    return lines;
}

// A Win32Error with code 5 and message "X" gives "X（Win32Error HRESULT=0x80070005 Win32=5）", using
// full-width parentheses.
std::string TrayLog::Describe(std::string_view message, const std::exception& failure) {
    const FailureKind kind = Classify(failure);
    std::string out(message);
    out += "（" + kind.Name + " HRESULT=0x" + Hex8(kind.HResult);
    if (kind.Win32) out += " Win32=" + std::to_string(*kind.Win32);
    out += "）";
    return out;
}

std::string TrayLog::Describe(std::string_view message, std::exception_ptr failure) {
    // A null pointer leaves the message unchanged, with no parentheses added.
    if (!failure) return std::string(message);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return Describe(message, e);
    } catch (...) {
        // Exceptions not derived from std::exception get a fixed suffix.
        return std::string(message) + "（unknown HRESULT=0x80004005）";
    }
}

// For example, 0xFFFFFFFF gives "-1".
std::string TrayLog::Win32Code(std::uint32_t code) { return std::to_string(static_cast<std::int32_t>(code)); }

// Any value other than 0 or 1, negatives included, takes the default text.
std::string TrayLog::Foreground(int kind) {
    switch (kind) {
        case 0: return "系统窗口";
        case 1: return "本程序";
        default: return "其他程序";
    }
}

}  // namespace Tovra::Tray
