/*
 * Implements IFileSystem on Win32. Each call converts its UTF-8 path to UTF-16 for the wide API.
 * Each Win32 failure that is not handled locally becomes a FileError, with a kind derived from the
 * error code. The RAII Handle closes opened files on every exit path, including throws. Reads stop
 * at a caller-given maximum, and writes go out in chunks of at most 1 MiB. FileSize, Delete and
 * ListFiles treat a missing file as an empty result rather than an error. SystemFileSystem hands
 * out the single process-wide instance.
 */
#include "tray/store/FileSystem.h"

#include <windows.h>

#include <algorithm>

#include "core/Text.h"

// The product's file system. Replacement goes through ReplaceFileW, which keeps the target's
// identity, attributes and ACL and never leaves a moment without a file of the target's name;
// new files are flushed with FlushFileBuffers before they take a name.
namespace Tovra::Tray {
namespace {

// Uses the usual two-call pattern: the first call returns the needed length in UTF-16 units, and
// the second call fills a string of exactly that length. The explicit size means no terminator is
// converted. Empty input returns early because the API rejects a zero-length source.
std::wstring WidePath(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Mirrors WidePath in the other direction: the first call sizes the UTF-8 buffer in bytes, and the
// second call fills it.
std::string NarrowPath(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A default argument is evaluated at each call, so GetLastError is read when Throw is entered, not
// when it is declared. As an example, ERROR_PATH_NOT_FOUND maps to NotFound, ERROR_WRITE_PROTECT
// maps to AccessDenied, and anything else, such as a sharing violation, maps to Io. The raw code
// travels in the message and as the error number.
[[noreturn]] void Throw(const std::string& operation, const std::string& path, DWORD error = GetLastError()) {
    FileErrorKind kind = FileErrorKind::Io;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE ||
        error == ERROR_BAD_NETPATH)
        kind = FileErrorKind::NotFound;
    else if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        kind = FileErrorKind::AccessDenied;
    throw FileError(kind, operation + " \"" + path + "\" failed (Win32 " + std::to_string(error) + ")",
                    static_cast<int>(error));
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Gives up ownership before closing, so the destructor never closes the same handle again,
    // even when CloseHandle fails. The result lets callers report a failed close.
    BOOL Close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return CloseHandle(h);
    }

private:
    HANDLE h_;
};

// Each chunk is capped at 1 << 20 bytes, so its size fits a DWORD. Only the bytes actually written
// are dropped from the view, so a short write is retried with the rest. For example, 2.5 MiB goes
// out as 1 MiB, 1 MiB and then 0.5 MiB.
void WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) Throw("write", path);
        bytes.remove_prefix(written);
    }
}

class WindowsFileSystem final : public IFileSystem {
public:
    // Any failure, including a path that does not exist, gives false. A folder also gives false.
    bool FileExists(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
            Throw("size", path, error);
        }
        // The two 32-bit halves are joined into one size. For example, a high part of 1 and a low
        // part of 16 give 4294967312 bytes.
        return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    std::string ReadAll(const std::string& path, ReadSharing sharing, std::uint64_t maxBytes) override {
        // ReadOnly keeps writers out for the whole read. The other mode lets other programs write,
        // rename or delete the file while it is read.
        const DWORD share = sharing == ReadSharing::ReadOnly ? FILE_SHARE_READ
                                                             : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file.valid()) Throw("open", path);
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) Throw("size", path);
        // Rejects an oversized file before reading anything.
        if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes)
            throw FileError(FileErrorKind::Io, "\"" + path + "\" is too large to read");
        std::string out;
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) Throw("read", path);
            if (read == 0) break;
            out.append(buffer, read);
            // The size is checked again while reading because, under write sharing, the file can
            // grow after GetFileSizeEx. Reading stops only when ReadFile returns 0 bytes.
            if (out.size() > maxBytes) throw FileError(FileErrorKind::Io, "\"" + path + "\" is too large to read");
        }
        return out;
    }

    void WriteFlushed(const std::string& path, std::string_view bytes) override {
        // Share mode 0 keeps every other open out until the close. CREATE_ALWAYS truncates an
        // existing file of that name.
        Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (!file.valid()) Throw("create", path);
        WriteAll(file.get(), bytes, path);
        if (!FlushFileBuffers(file.get())) Throw("flush", path);
        // The close is checked here so that its failure throws instead of being lost in the
        // destructor.
        if (!file.Close()) Throw("close", path);
    }

    void Append(const std::string& path, std::string_view bytes) override {
        // Opening with FILE_APPEND_DATA alone makes every write land at the current end of the
        // file, even with other writers sharing it. OPEN_ALWAYS creates the file when it is
        // missing. Nothing is flushed.
        Handle file(CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) Throw("open", path);
        WriteAll(file.get(), bytes, path);
    }

    // Only MOVEFILE_WRITE_THROUGH is set, so the call returns once the move is on disk. A failure
    // names the source path.
    void Rename(const std::string& from, const std::string& to) override {
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists, also when
        // another program created it a moment ago.
        if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) Throw("rename", from);
    }

    void Replace(const std::string& target, const std::string& replacement) override {
        // No backup name is given. Failures to carry over merge data or the ACL do not fail the
        // replacement. Errors name the target.
        if (!ReplaceFileW(WidePath(target).c_str(), WidePath(replacement).c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
            Throw("replace", target);
    }

    void Move(const std::string& from, const std::string& to, bool replaceExisting) override {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags)) Throw("move", from);
    }

    void Copy(const std::string& from, const std::string& to, bool replaceExisting) override {
        // CopyFileW's third argument means "fail if the target exists", so it is the inverse of
        // replaceExisting.
        if (!CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), replaceExisting ? FALSE : TRUE)) Throw("copy", from);
    }

    void Delete(const std::string& path) override {
        // Only ERROR_FILE_NOT_FOUND counts as done, so deleting twice succeeds. A missing folder
        // still throws.
        if (!DeleteFileW(WidePath(path).c_str())) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) Throw("delete", path, error);
        }
    }

    void CreateDirectories(const std::string& path) override {
        const std::wstring wide = WidePath(path);
        // Creates every prefix that ends at a separator, and then the whole path. For example,
        // "C:\a\b" skips "C:" and then creates "C:\a" and "C:\a\b". Prefixes that already exist
        // report ERROR_ALREADY_EXISTS and are passed over. Starting at 1 avoids an empty prefix
        // for a leading separator.
        for (std::size_t at = 1; at <= wide.size(); ++at) {
            if (at != wide.size() && wide[at] != L'\\' && wide[at] != L'/') continue;
            if (at >= 2 && wide[at - 1] == L':') continue;  // "C:" is no folder to create
            const std::wstring part = wide.substr(0, at);
            if (!CreateDirectoryW(part.c_str(), nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) Throw("create folder", path, error);
                // Access denied on an existing parent (a drive root, say) is fine; on the folder
                // itself it is a failure.
                if (error == ERROR_ACCESS_DENIED && at == wide.size()) {
                    const DWORD attributes = GetFileAttributesW(part.c_str());
                    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                        Throw("create folder", path, error);
                }
            }
        }
    }

    std::vector<std::string> ListFiles(const std::string& folder, std::string_view prefix,
                                       std::string_view suffix) override {
        // The pattern only narrows the search; names are checked again below because Windows also
        // matches a pattern against short 8.3 names.
        const std::wstring pattern = WidePath(JoinPath(folder, std::string(prefix) + "*"));
        WIN32_FIND_DATAW data{};
        // FindExInfoBasic leaves the short-name field empty. An empty folder, or one with no
        // match, reports ERROR_FILE_NOT_FOUND, which becomes an empty list.
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        std::vector<std::string> out;
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return out;
            Throw("list", folder, error);
        }
        do {
            // Folders are skipped, so only files whose full names pass NameMatches are returned.
            // They come back as folder-joined paths, in the order the file system lists them.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::string name = NarrowPath(data.cFileName);
            if (NameMatches(name, prefix, suffix))
                out.push_back(JoinPath(folder, name));
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return out;
    }
};

}  // namespace

// A function-local static is initialised once, even if the first calls race, so every caller gets
// the same instance.
IFileSystem& SystemFileSystem() {
    // Never destroyed: a state write abandoned at shut-down may still run while the process exits.
    static auto* files = new WindowsFileSystem();
    return *files;
}

}  // namespace Tovra::Tray
