/*
 * Implements IFileSystem over POSIX descriptors and reports every failure as a FileError whose
 * kind is derived from errno. Writes go through WriteAll, which WriteFlushed follows with fsync.
 * Rename, Replace and Move end by flushing the destination folder through SyncFolderOf. Copy is
 * built from ReadAll and WriteFlushed, and Move without replacement from Rename, so these methods
 * share their checks. SystemFileSystem hands out one process-wide instance.
 */
#include "tray/store/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Text.h"

// The host build's file system: POSIX calls with the durability steps Windows gives us through
// FlushFileBuffers and ReplaceFile (fsync of the file, then of its folder after a rename).
namespace Tovra::Tray {
namespace {

// The default argument reads errno at the call, so Throw must be called before anything else can
// change it. Error codes other than the five listed, such as EISDIR or EEXIST, become Io.
[[noreturn]] void Throw(const std::string& operation, const std::string& path, int error = errno) {
    const FileErrorKind kind = (error == ENOENT || error == ENOTDIR) ? FileErrorKind::NotFound
                               : (error == EACCES || error == EPERM || error == EROFS) ? FileErrorKind::AccessDenied
                                                                                          : FileErrorKind::Io;
    throw FileError(kind, operation + " \"" + path + "\": " + std::strerror(error), error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over so that the destructor does not close it a second time after an
    // explicit close.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered, so the loop resumes after the bytes written.
        // It also retries a call cut short by a signal.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A rename is durable only once the folder holding the new name is flushed too.
void SyncFolderOf(const std::string& path) {
    const std::string parent = ParentPath(path);
    const char* folder = parent.empty() ? "." : parent.c_str();
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or flush the folder is ignored, since the file's own data is already in
    // place.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

class PosixFileSystem final : public IFileSystem {
public:
    bool FileExists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A missing file is an answer here, not an error; any other stat failure throws.
            if (errno == ENOENT) return std::nullopt;
            Throw("stat", path);
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    // The sharing mode has no POSIX counterpart and is ignored.
    std::string ReadAll(const std::string& path, ReadSharing, std::uint64_t maxBytes) override {
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) Throw("open", path);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) Throw("stat", path);
        if (S_ISDIR(st.st_mode)) Throw("open", path, EISDIR);
        // The size is checked up front and again while reading, since the file may grow between
        // fstat and the last read.
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
            throw FileError(FileErrorKind::Io, "\"" + path + "\" is too large to read");
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                Throw("read", path);
            }
            if (n == 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
            if (out.size() > maxBytes) throw FileError(FileErrorKind::Io, "\"" + path + "\" is too large to read");
        }
        return out;
    }

    void WriteFlushed(const std::string& path, std::string_view bytes) override {
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) Throw("create", path);
        WriteAll(fd.get(), bytes, path);
        if (::fsync(fd.get()) != 0) Throw("fsync", path);
        // The descriptor is released before close, so a failing close is reported once and not
        // repeated by the destructor.
        if (::close(fd.release()) != 0) Throw("close", path);
    }

    void Append(const std::string& path, std::string_view bytes) override {
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd.get() < 0) Throw("open", path);
        // No fsync here, unlike WriteFlushed.
        WriteAll(fd.get(), bytes, path);
    }

    void Rename(const std::string& from, const std::string& to) override {
        // RENAME_NOREPLACE fails with EEXIST when the new name exists, so an existing file is
        // never overwritten.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) Throw("rename", from);
            // A file system without RENAME_NOREPLACE: a hard link fails just the same when the
            // new name exists.
            if (::link(from.c_str(), to.c_str()) != 0) Throw("rename", from);
            ::unlink(from.c_str());
        }
        SyncFolderOf(to);
    }

    void Replace(const std::string& target, const std::string& replacement) override {
        // rename would create a missing target, so that case is turned into a NotFound error
        // first.
        if (!FileExists(target)) Throw("replace", target, ENOENT);
        if (::rename(replacement.c_str(), target.c_str()) != 0) Throw("replace", target);
        SyncFolderOf(target);
    }

    void Move(const std::string& from, const std::string& to, bool replaceExisting) override {
        if (replaceExisting) {
            if (::rename(from.c_str(), to.c_str()) != 0) Throw("move", from);
            SyncFolderOf(to);
        } else {
            Rename(from, to);
        }
    }

    void Copy(const std::string& from, const std::string& to, bool replaceExisting) override {
        const std::string bytes = ReadAll(from, ReadSharing::ReadOnly, UINT64_MAX);
        // The source is read before the destination is checked, so a missing source is reported as
        // NotFound even when the destination exists.
        if (!replaceExisting && FileExists(to)) Throw("copy", to, EEXIST);
        WriteFlushed(to, bytes);
    }

    void Delete(const std::string& path) override {
        // Deleting a file that is already gone is not an error.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) Throw("delete", path);
    }

    void CreateDirectories(const std::string& path) override {
        // Creates each prefix that ends at a slash or at the end of the path. Starting at index 1
        // means a leading slash is not treated as a prefix of its own. Example: "a/b/c" makes "a",
        // then "a/b", then "a/b/c", and prefixes that already exist are passed over.
        for (std::size_t at = 1; at <= path.size(); ++at) {
            if (at != path.size() && path[at] != '/') continue;
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Throw("create folder", part);
        }
    }

    std::vector<std::string> ListFiles(const std::string& folder, std::string_view prefix,
                                       std::string_view suffix) override {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) Throw("list", folder);
        std::vector<std::string> out;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (NameMatches(name, prefix, suffix)) {
                const std::string path = JoinPath(folder, name);
                // Only regular files are returned, in the order readdir yields them.
                if (FileExists(path)) out.push_back(path);
            }
        }
        ::closedir(dir);
        return out;
    }
};

}  // namespace

IFileSystem& SystemFileSystem() {
    // Never destroyed: a state write abandoned at shut-down may still run while the process exits.
    static auto* files = new PosixFileSystem();
    return *files;
}

}  // namespace Tovra::Tray
