#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/Time.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/records/TraySettings.h"
#include "tray/records/TrayState.h"
#include "tray/store/FileSystem.h"
#include "tray/store/UpdateFiles.h"

namespace Tovra::Tray {

// Receives a message for the log and the failure that caused it (may be null).
using StoreLog = std::function<void(const std::string& message, std::exception_ptr failure)>;
// Blocks the calling thread between attempts; tests pass one that only records.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The program's files in its data folder: "config.json", "state.json", protective copies of
// unusable files and the update cache. Every file is written by safe replacement (a flushed
// temporary file, then an atomic replace), so a crash leaves the old or the new file. A settings
// file that cannot be read is never overwritten before a copy of it exists, and a state file that
// cannot be read or parsed is never overwritten at all ("state.broken-" keeps a broken one).
//
// No lock: settings operations on the UI thread, SaveState from one background writer at a time.
// Failures of the file seam are FileError; LoadState and TryLoadSettings absorb them.
class TrayFiles {
public:
    TrayFiles(std::string folder, IFileSystem& files = SystemFileSystem(),
              const Core::IClock& clock = Core::SystemClock::Instance(), const ILocalTimeZone& zone = SystemTimeZone(),
              Sleeper sleep = {});

    const std::string& Folder() const noexcept { return folder_; }
    std::string ConfigPath() const;
    std::string StatePath() const;
    const UpdateFiles& Updates() const noexcept { return updates_; }
    // The settings file was unreadable (or broken and could not be moved aside): it must not be
    // overwritten until a copy of it exists.
    bool IsSettingsLocked() const noexcept { return settingsLocked_; }
    // The state file was unreadable at start: no state is written during this run.
    bool IsStateLocked() const noexcept { return stateLocked_; }

    // true when the settings file was read and parsed. Otherwise false (first run: defaults with
    // WelcomeShown false; broken: moved to "config.broken-<stamp>.json", defaults; unreadable:
    // defaults and the settings lock). settings is usable in every case.
    bool TryLoadSettings(TraySettings& settings, const StoreLog& log = {});
    // Reads the state and removes devices never seen with a valid reading (also from settings,
    // which may be replaced by a cleaned copy). Learned values that are not finite are dropped.
    // When TryLoadSettings found a settings file it could not read or parse, nothing is removed.
    TrayState LoadState(TraySettings& settings, const StoreLog& log = {});
    // Throws FileError "原设置尚未备份" when the settings lock is set and no copy could be made;
    // a write failure propagates and leaves the lock as it was.
    void SaveSettings(const TraySettings& settings, bool allowBackup, const StoreLog& log = {});
    // false when nothing was written (state lock, or the file already holds these bytes).
    // Throws FileError when the write fails, JsonWriteError when the state has no file form.
    bool SaveState(const TrayState& state);

private:
    struct FirstStage {
        TrayState State{};
        bool Writable = true;
    };
    FirstStage ReadState(const StoreLog& log);
    // Moves a temporary file kept by a replacement that stopped half-way into place when its
    // target is missing. False when such a file exists but could not be dealt with: nothing may
    // be written over it this run.
    bool RecoverKeptTemporary(const std::string& path, std::string_view stem,
                              const std::function<bool(const std::string& bytes)>& parses, const StoreLog& log);
    bool SaveMigratedSettings(const TraySettings& settings, const StoreLog& log);
    // Copies what the settings lock protects to "config.locked-<stamp>.json" (3 newest kept):
    // the settings file, or the kept temporary file the start could not recover when the settings
    // file is missing. true when a copy exists now or there is nothing to protect.
    bool TryBackupLockedConfig(const StoreLog& log);
    // Moves a file that failed to parse to "<stem>.broken-<stamp>.json" and deletes older such
    // copies. Throws FileError when the move or the listing fails.
    void MoveAsideBroken(const std::string& path, std::string_view stem);
    void WriteBytes(const std::string& path, const std::string& bytes);
    // The temporary file holds this run's own save, kept because its target went missing.
    bool IsKeptTemporary(const std::string& temporary);
    std::string Stamp() const;
    void Pause(std::chrono::milliseconds duration) const;

    std::string folder_;
    IFileSystem& files_;
    const Core::IClock& clock_;
    const ILocalTimeZone& zone_;
    Sleeper sleep_;
    UpdateFiles updates_;
    bool settingsLocked_ = false;
    bool settingsUnread_ = false;  // this start's TryLoadSettings found the file but could not use it
    bool stateLocked_ = false;
    std::optional<std::string> lastStateBytes_{};
    // Temporary files that hold the only, complete copy of a save whose target went missing. The
    // settings are saved on the UI thread and the state on its writer's thread: both reach this set.
    std::mutex keptMutex_;
    std::set<std::string> keptTemporaries_{};
};

// Drops what the estimators could never use and the file could never hold: a learned model whose
// rates are not finite, a segment or charge table with a value that is not finite.
TrayState WithoutNonFiniteLearning(TrayState state);

}  // namespace Tovra::Tray
