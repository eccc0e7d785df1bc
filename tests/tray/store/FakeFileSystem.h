#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Text.h"
#include "core/Time.h"
#include "tray/store/FileSystem.h"

namespace Tovra::Tray::Testing {

// An in-memory file system whose operations can be made to fail: a file held open by another
// program, a read-only folder, a replacement that keeps failing, a full disk, a replacement that
// stops half-way as ReplaceFile documents it, and a process that dies between two changes.
// Its operations may be called from several threads at once, as the real file system's are (the
// state writer saves from its own thread while the UI thread saves the settings).
class FakeFileSystem final : public IFileSystem {
public:
    // Windows' ReplaceFile (no backup name) can fail after its first step. The next replacement
    // stops there: 1176 (ERROR_UNABLE_TO_MOVE_REPLACEMENT) leaves the target gone and the
    // replacement under its own name; 1177 (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) leaves the target
    // renamed aside (to ReplacedAsideName) and the replacement under its own name.
    int ReplaceHalfDone = 0;
    static std::string ReplacedAsideName(const std::string& target) { return target + ".~replaced"; }
    // How many more changes reach the disk before the process dies; from then on no change
    // happens and every change fails. Negative: the process lives.
    int ChangesBeforeCrash = -1;
    // When the process dies in a write (ChangesBeforeCrash reached 0 at it), the file has been
    // created or truncated and holds the first TornLength(size) bytes; unset, the write leaves
    // nothing. Used up by the one write it tears.
    std::function<std::size_t(std::size_t size)> TornLength;

    std::map<std::string, std::string> Files;
    std::set<std::string> Folders;
    std::set<std::string> LockedFiles;   // every open fails as a sharing violation would
    bool ReadOnly = false;               // every change fails with access denied
    int ReplaceFailures = 0;             // the next n replacements fail
    int RenameFailures = 0;              // the next n renames fail
    bool CopyFails = false;
    bool ListFails = false;
    bool DiskFull = false;               // writes stop half-way
    int ReadAttempts = 0;

    bool FileExists(const std::string& path) override { return Files.contains(path); }

    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        std::lock_guard lock(mutex_);
        auto it = Files.find(path);
        if (it == Files.end()) return std::nullopt;
        return it->second.size();
    }

    std::string ReadAll(const std::string& path, ReadSharing, std::uint64_t maxBytes) override {
        std::lock_guard lock(mutex_);
        ++ReadAttempts;
        CheckNotLocked(path);
        auto it = Files.find(path);
        if (it == Files.end()) throw FileError(FileErrorKind::NotFound, "missing " + path);
        if (it->second.size() > maxBytes) throw FileError(FileErrorKind::Io, "too large " + path);
        return it->second;
    }

    void WriteFlushed(const std::string& path, std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        if (ChangesBeforeCrash == 0 && TornLength && !ReadOnly && Folders.contains(ParentPath(path)) &&
            !LockedFiles.contains(path)) {
            const auto kept = std::min(bytes.size(), std::exchange(TornLength, nullptr)(bytes.size()));
            Files[path] = std::string(bytes.substr(0, kept));
        }
        Change();
        CheckWritable(path);
        CheckFolder(path);
        CheckNotLocked(path);
        if (DiskFull) {
            Files[path] = std::string(bytes.substr(0, bytes.size() / 2));
            throw FileError(FileErrorKind::Io, "disk full", 112);
        }
        Files[path] = std::string(bytes);
        Flushed.insert(path);
    }

    void Append(const std::string& path, std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        Change();
        CheckWritable(path);
        CheckFolder(path);
        CheckNotLocked(path);
        Files[path] += bytes;
    }

    void Rename(const std::string& from, const std::string& to) override {
        std::lock_guard lock(mutex_);
        Change();
        CheckWritable(to);
        if (RenameFailures > 0) {
            --RenameFailures;
            throw FileError(FileErrorKind::Io, "rename failed", 32);
        }
        CheckNotLocked(from);
        if (!Files.contains(from)) throw FileError(FileErrorKind::NotFound, "missing " + from);
        if (Files.contains(to)) throw FileError(FileErrorKind::Io, "exists " + to, 183);
        Files[to] = std::move(Files[from]);
        Files.erase(from);
    }

    void Replace(const std::string& target, const std::string& replacement) override {
        std::lock_guard lock(mutex_);
        Change();
        CheckWritable(target);
        if (ReplaceFailures > 0) {
            --ReplaceFailures;
            throw FileError(FileErrorKind::Io, "replace failed", 1175);
        }
        if (!Files.contains(target) || !Files.contains(replacement))
            throw FileError(FileErrorKind::NotFound, "missing " + target);
        if (const int code = std::exchange(ReplaceHalfDone, 0); code != 0) {
            if (code == 1177) Files[ReplacedAsideName(target)] = std::move(Files[target]);
            Files.erase(target);
            throw FileError(FileErrorKind::Io, "replace stopped half-way", code);
        }
        ++Replacements;
        Files[target] = std::move(Files[replacement]);
        Files.erase(replacement);
    }

    void Move(const std::string& from, const std::string& to, bool replaceExisting) override {
        std::lock_guard lock(mutex_);
        if (!replaceExisting) return Rename(from, to);
        Change();
        CheckWritable(to);
        CheckNotLocked(from);
        if (!Files.contains(from)) throw FileError(FileErrorKind::NotFound, "missing " + from);
        Files[to] = std::move(Files[from]);
        Files.erase(from);
    }

    void Copy(const std::string& from, const std::string& to, bool) override {
        std::lock_guard lock(mutex_);
        Change();
        CheckWritable(to);
        if (CopyFails) throw FileError(FileErrorKind::Io, "copy failed", 32);
        CheckNotLocked(from);  // a copy opens its source as a read would
        if (!Files.contains(from)) throw FileError(FileErrorKind::NotFound, "missing " + from);
        Files[to] = Files[from];
    }

    void Delete(const std::string& path) override {
        std::lock_guard lock(mutex_);
        Change();
        CheckWritable(path);
        Files.erase(path);
    }

    void CreateDirectories(const std::string& path) override {
        std::lock_guard lock(mutex_);
        if (Folders.contains(path)) return;
        Change();
        CheckWritable(path);
        Folders.insert(path);
    }

    std::vector<std::string> ListFiles(const std::string& folder, std::string_view prefix,
                                       std::string_view suffix) override {
        std::lock_guard lock(mutex_);
        if (ListFails) throw FileError(FileErrorKind::AccessDenied, "list failed", 5);
        std::vector<std::string> out;
        const std::string base = JoinPath(folder, "");
        for (const auto& [path, bytes] : Files) {
            if (!path.starts_with(base)) continue;
            const std::string name = path.substr(base.size());
            if (name.find_first_of("/\\") == std::string::npos && NameMatches(name, prefix, suffix))
                out.push_back(path);
        }
        return out;
    }

    // Names (without folder) of the files in a folder.
    std::vector<std::string> Names(const std::string& folder) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        const std::string base = JoinPath(folder, "");
        for (const auto& [path, bytes] : Files)
            if (path.starts_with(base)) out.push_back(path.substr(base.size()));
        return out;
    }

    std::set<std::string> Flushed;
    int Replacements = 0;

private:
    // Recursive: a move that does not replace is a rename.
    mutable std::recursive_mutex mutex_;

    void Change() {
        if (ChangesBeforeCrash == 0) throw FileError(FileErrorKind::Io, "the process is gone");
        if (ChangesBeforeCrash > 0) --ChangesBeforeCrash;
    }
    void CheckWritable(const std::string& path) const {
        if (ReadOnly) throw FileError(FileErrorKind::AccessDenied, "read-only " + path, 5);
    }
    void CheckFolder(const std::string& path) const {
        const std::string folder = ParentPath(path);
        if (!Folders.contains(folder)) throw FileError(FileErrorKind::NotFound, "no folder " + folder, 3);
    }
    void CheckNotLocked(const std::string& path) const {
        if (LockedFiles.contains(path)) throw FileError(FileErrorKind::Io, "in use " + path, 32);
    }
};

class FakeClock final : public Core::IClock {
public:
    Core::UtcTime Now = Core::UtcTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1).time_since_epoch());
    Core::UtcTime UtcNow() const override { return Now; }
    std::int64_t TickMs() const override { return 0; }
};

}  // namespace Tovra::Tray::Testing
