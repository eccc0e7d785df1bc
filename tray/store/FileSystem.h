#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The file operations the data folder needs, behind one seam: Windows (ReplaceFileW, MoveFileExW,
// FlushFileBuffers) in the product, POSIX (rename, fsync) in the host build, and fakes in tests
// that lock files, fill disks and fail replacements on demand. Paths are UTF-8.
namespace Tovra::Tray {

enum class FileErrorKind : std::int32_t { NotFound = 0, AccessDenied = 1, Io = 2 };

// Every failure of the seam. NotFound covers a missing file or folder; AccessDenied a refusal by
// permissions; Io everything else (a file locked by another program, a full disk, a file too
// large to read). NativeCode is the system's error code (Win32 error or errno) when there is one.
class FileError : public std::runtime_error {
public:
    FileError(FileErrorKind kind, const std::string& message, std::optional<int> nativeCode = std::nullopt)
        : std::runtime_error(message), kind_(kind), nativeCode_(nativeCode) {}
    FileErrorKind Kind() const noexcept { return kind_; }
    std::optional<int> NativeCode() const noexcept { return nativeCode_; }

private:
    FileErrorKind kind_;
    std::optional<int> nativeCode_;
};

// What others may do with a file while we read it.
enum class ReadSharing : std::int32_t { ReadOnly = 0, ReadWriteDelete = 1 };

// Files larger than this are refused as unreadable instead of being read whole: no file of ours
// comes near it, and a huge one is not ours to load into memory.
inline constexpr std::uint64_t kMaxReadBytes = 4u * 1024 * 1024;

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // False for folders and for anything that cannot be checked.
    virtual bool FileExists(const std::string& path) = 0;
    // none when the file does not exist.
    virtual std::optional<std::uint64_t> FileSize(const std::string& path) = 0;
    // The whole file; an Io failure when it is larger than maxBytes.
    virtual std::string ReadAll(const std::string& path, ReadSharing sharing, std::uint64_t maxBytes = kMaxReadBytes) = 0;
    // Creates or truncates the file with no sharing, writes the bytes and flushes them to the disk.
    virtual void WriteFlushed(const std::string& path, std::string_view bytes) = 0;
    // Appends, creating the file when missing, sharing read, write and delete with others.
    virtual void Append(const std::string& path, std::string_view bytes) = 0;
    // Renames; fails when the new name exists (also when it appears meanwhile).
    virtual void Rename(const std::string& from, const std::string& to) = 0;
    // Atomically replaces an existing target with the replacement file, keeping no backup.
    // NotFound when the target (or the replacement) does not exist.
    virtual void Replace(const std::string& target, const std::string& replacement) = 0;
    // Moves, replacing an existing file of the new name when asked.
    virtual void Move(const std::string& from, const std::string& to, bool replaceExisting) = 0;
    virtual void Copy(const std::string& from, const std::string& to, bool replaceExisting) = 0;
    // Deleting a file that does not exist is no failure.
    virtual void Delete(const std::string& path) = 0;
    virtual void CreateDirectories(const std::string& path) = 0;
    // Full paths of the folder's files whose names start with prefix and end with suffix (letters
    // compared ignoring case, as Windows does). NotFound when the folder does not exist.
    virtual std::vector<std::string> ListFiles(const std::string& folder, std::string_view prefix,
                                               std::string_view suffix) = 0;
};

// The real file system of the platform.
IFileSystem& SystemFileSystem();

// folder + separator + name, with the platform's separator.
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part of a path; "" when it has none.
std::string ParentPath(std::string_view path);
// Whether a file name starts with prefix and ends with suffix, ignoring letter case as Windows does.
bool NameMatches(std::string_view name, std::string_view prefix, std::string_view suffix) noexcept;

}  // namespace Tovra::Tray
