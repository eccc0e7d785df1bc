#include "tray/store/TrayFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include "core/Text.h"
#include "tray/store/TrayJsonContext.h"

namespace Tovra::Tray {
namespace {

constexpr std::string_view kConfigName = "config.json";
constexpr std::string_view kStateName = "state.json";
constexpr int kAttempts = 3;
constexpr std::size_t kLockedCopiesKept = 3;

std::chrono::milliseconds RetryDelay(int attempt) { return std::chrono::milliseconds(attempt == 1 ? 25 : 50); }

bool IsValidLevel(std::int32_t percentage) { return percentage >= 0 && percentage <= 100; }

// The device id a reminder key belongs to: "predict|<id>", "full|<id>" or the id itself.
std::string_view ReminderDeviceId(std::string_view key) {
    for (std::string_view prefix : {std::string_view("predict|"), std::string_view("full|")})
        if (key.substr(0, prefix.size()) == prefix) return key.substr(prefix.size());
    return key;
}

using IdSet = std::set<std::string, Core::IgnoreCaseLess>;

bool HasUserSettings(const TraySettings& s, const std::string& id) {
    const auto listed = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return Core::EqualsIgnoreCase(e, id); });
    };
    // The maps may come straight from the file (exact keys), so look them up ignoring case here.
    const auto inMap = [&](const auto& map) {
        return std::any_of(map.begin(), map.end(), [&](const auto& e) { return Core::EqualsIgnoreCase(e.first, id); });
    };
    return inMap(s.DeviceAliases) || inMap(s.DeviceThresholds) || listed(s.HiddenDeviceIds) ||
           listed(s.TrayExcludedDeviceIds);
}

template <typename V>
StringMap<V> WithoutKeys(const StringMap<V>& map, const IdSet& ids) {
    StringMap<V> out;
    for (const auto& [key, value] : map)
        if (!ids.contains(key)) out.Set(key, value);
    return out;
}

bool AllFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

TrayFiles::TrayFiles(std::string folder, IFileSystem& files, const Core::IClock& clock, const ILocalTimeZone& zone,
                     Sleeper sleep)
    : folder_(std::move(folder)),
      files_(files),
      clock_(clock),
      zone_(zone),
      sleep_(std::move(sleep)),
      updates_(JoinPath(folder_, "updates")) {}

std::string TrayFiles::ConfigPath() const { return JoinPath(folder_, kConfigName); }
std::string TrayFiles::StatePath() const { return JoinPath(folder_, kStateName); }

void TrayFiles::Pause(std::chrono::milliseconds duration) const {
    if (sleep_) sleep_(duration);
    else std::this_thread::sleep_for(duration);
}

std::string TrayFiles::Stamp() const {
    using namespace std::chrono;
    const Core::UtcTime now = clock_.UtcNow();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const auto ticks = (now - day).count();
    const long long seconds = ticks / 10'000'000;
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02lld%02lld%02lld-%07lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), seconds / 3600,
                  seconds / 60 % 60, seconds % 60, static_cast<long long>(ticks % 10'000'000));
    return text;
}

bool TrayFiles::TryLoadSettings(TraySettings& settings, const StoreLog& log) {
    const auto report = [&](const std::string& message, std::exception_ptr failure) {
        if (log) log(message, failure);
    };
    settings = TraySettings{}.Normalize();
    settingsLocked_ = false;
    settingsUnread_ = false;
    const auto parses = [&](const std::string& text) { return TrayJsonContext::ReadSettings(text, zone_).has_value(); };
    // A kept temporary file that could not be dealt with may be the only copy of the settings.
    if (!RecoverKeptTemporary(ConfigPath(), "config", parses, log)) settingsLocked_ = settingsUnread_ = true;
    std::string bytes;
    try {
        bytes = files_.ReadAll(ConfigPath(), ReadSharing::ReadOnly);
    } catch (const FileError& e) {
        if (e.Kind() == FileErrorKind::NotFound) {
            settings.WelcomeShown = false;
            return false;
        }
        settingsLocked_ = true;
        settingsUnread_ = true;
        report("配置读取失败", std::current_exception());
        return false;
    }
    try {
        auto parsed = TrayJsonContext::ReadSettings(bytes, zone_);
        if (!parsed) throw JsonParseError("配置缺少根对象");
        const TraySettings normalized = parsed->Normalize();
        settings = normalized;
        if (normalized.PollSeconds != parsed->PollSeconds || normalized.TrayMode != parsed->TrayMode ||
            normalized.DisplayLocation != parsed->DisplayLocation || normalized.Theme != parsed->Theme ||
            normalized.TaskbarStyle != parsed->TaskbarStyle || normalized.TaskbarColor != parsed->TaskbarColor)
            SaveMigratedSettings(normalized, log);
        return true;
    } catch (const JsonParseError&) {
        report("配置解析失败，使用默认设置", std::current_exception());
    }
    settingsUnread_ = true;
    settingsLocked_ = true;
    try {
        MoveAsideBroken(ConfigPath(), "config");
    } catch (const FileError&) {
        report("损坏配置备份或清理失败", std::current_exception());
    }
    return false;
}

void TrayFiles::MoveAsideBroken(const std::string& path, std::string_view stem) {
    const std::string prefix = std::string(stem) + ".broken-";
    const std::string brokenPath = JoinPath(folder_, prefix + Stamp() + ".json");
    files_.Rename(path, brokenPath);
    if (stem == "config") settingsLocked_ = false;
    for (const auto& old : files_.ListFiles(folder_, prefix, ".json")) {
        if (old == brokenPath) continue;
        try {
            files_.Delete(old);
        } catch (const FileError&) {
        }
    }
}

void TrayFiles::SaveSettings(const TraySettings& settings, bool allowBackup, const StoreLog& log) {
    if (settingsLocked_ && !(allowBackup && TryBackupLockedConfig(log)))
        throw FileError(FileErrorKind::Io, "原设置尚未备份");
    WriteBytes(ConfigPath(), TrayJsonContext::WriteSettings(settings));
    settingsLocked_ = false;
}

bool TrayFiles::SaveMigratedSettings(const TraySettings& settings, const StoreLog& log) {
    try {
        SaveSettings(settings, false);
        return true;
    } catch (const FileError&) {
        if (log) log("迁移设置失败", std::current_exception());
        return false;
    }
}

bool TrayFiles::TryBackupLockedConfig(const StoreLog& log) {
    // With no settings file, what the lock protects is a temporary file this start found alone and
    // could not move into place (a replacement that stopped half-way in the last run). The save
    // goes through the same temporary name and would truncate it, so it is copied like the file.
    // A temporary file this run kept from its own save is not the old settings: copying it again
    // at every attempt would prune the copy that is.
    std::string locked = ConfigPath();
    if (!files_.FileExists(locked)) {
        locked += ".tmp";
        if (!files_.FileExists(locked) || IsKeptTemporary(locked)) return true;
    }
    try {
        const std::string copy = JoinPath(folder_, "config.locked-" + Stamp() + ".json");
        files_.Copy(locked, copy, true);
        std::vector<std::string> others = files_.ListFiles(folder_, "config.locked-", ".json");
        // The copy just made is kept whatever its name: with the clock set back it would sort
        // below older copies and be pruned before it protected anything.
        std::erase_if(others, [&](const std::string& p) { return p == copy; });
        std::sort(others.begin(), others.end(),
                  [](const std::string& a, const std::string& b) { return Core::IgnoreCaseLess{}(b, a); });
        for (std::size_t i = kLockedCopiesKept - 1; i < others.size(); ++i) {
            try {
                files_.Delete(others[i]);
            } catch (const FileError&) {
            }
        }
        return true;
    } catch (const FileError&) {
        if (log) log("备份原配置失败，继续保护原文件", std::current_exception());
        return false;
    }
}

bool TrayFiles::RecoverKeptTemporary(const std::string& path, std::string_view stem,
                                     const std::function<bool(const std::string&)>& parses, const StoreLog& log) {
    // A replacement that stopped half-way (ReplaceFile's errors 1176 and 1177, then every retry
    // failed or the process died) leaves the new content only under the temporary name. Left
    // there, this start would see no file at all and its first save would overwrite the only copy.
    const std::string temporary = path + ".tmp";
    if (files_.FileExists(path) || !files_.FileExists(temporary)) return true;
    const std::string name = std::string(stem) + ".json";
    try {
        const std::string bytes = files_.ReadAll(temporary, ReadSharing::ReadOnly);
        bool usable = false;
        try {
            usable = parses(bytes);
        } catch (const JsonParseError&) {
        }
        if (usable) {
            files_.Rename(temporary, path);
            if (log) log("从未完成替换的临时文件恢复 " + name, nullptr);
        } else {
            MoveAsideBroken(temporary, stem);
            if (log) log("未完成替换的临时文件无法解析，已另存为 " + std::string(stem) + ".broken", nullptr);
        }
        return true;
    } catch (const FileError&) {
        if (log) log("恢复 " + name + " 的临时文件失败", std::current_exception());
        return false;
    }
}

TrayFiles::FirstStage TrayFiles::ReadState(const StoreLog& log) {
    stateLocked_ = false;
    const auto parses = [&](const std::string& text) { return TrayJsonContext::ReadState(text, zone_).has_value(); };
    if (!RecoverKeptTemporary(StatePath(), "state", parses, log)) {
        stateLocked_ = true;
        return {TrayState{}, false};
    }
    for (int attempt = 1;; ++attempt) {
        std::string bytes;
        try {
            bytes = files_.ReadAll(StatePath(), ReadSharing::ReadOnly);
        } catch (const FileError& e) {
            if (e.Kind() == FileErrorKind::NotFound) {
                lastStateBytes_.reset();
                return {};
            }
            if (attempt < kAttempts) {
                Pause(RetryDelay(attempt));
                continue;
            }
            stateLocked_ = true;
            return {TrayState{}, false};
        }
        try {
            auto state = TrayJsonContext::ReadState(bytes, zone_);
            if (!state) return {};  // a null file holds nothing to keep
            lastStateBytes_ = std::move(bytes);
            return {std::move(*state), true};
        } catch (const JsonParseError&) {
            if (log) log("状态文件解析失败，使用空状态", std::current_exception());
        }
        // History and learned estimates are the user's: a file we cannot parse is moved aside
        // before anything overwrites it, and when that fails nothing is written this run.
        lastStateBytes_.reset();
        try {
            MoveAsideBroken(StatePath(), "state");
            return {};
        } catch (const FileError&) {
            if (log) log("损坏状态备份或清理失败", std::current_exception());
            stateLocked_ = true;
            return {TrayState{}, false};
        }
    }
}

TrayState TrayFiles::LoadState(TraySettings& settings, const StoreLog& log) {
    FirstStage first = ReadState(log);
    TrayState& state = first.State;
    if (!first.Writable) return WithoutNonFiniteLearning(std::move(state));
    // Which devices are spared depends on the user's settings; defaults standing in for a file
    // that is locked or broken at this start would remove a named passive mouse's history for
    // good. Stale entries wait for a start that reads the settings.
    if (settingsUnread_) return WithoutNonFiniteLearning(std::move(state));

    IdSet candidates;
    for (const auto& [id, history] : state.History) {
        const bool sawValidLevel = std::any_of(history.RecentReadings.begin(), history.RecentReadings.end(),
                                               [](const SavedHistorySample& s) { return IsValidLevel(s.Percentage); });
        if (!history.LastOnline && !sawValidLevel) candidates.insert(id);
    }
    for (const auto& [id, reading] : state.Readings)
        if (IsValidLevel(reading.Percentage)) candidates.erase(id);
    std::erase_if(candidates, [&](const std::string& id) {
        return Core::StartsWithIgnoreCase(id, "passive-mouse:") && HasUserSettings(settings, id);
    });
    if (candidates.empty()) return WithoutNonFiniteLearning(std::move(state));

    TraySettings cleanedSettings = settings;
    for (const auto& id : candidates)
        if (HasUserSettings(cleanedSettings, id)) cleanedSettings = cleanedSettings.WithoutDevice(id);
    if (!(cleanedSettings == settings)) {
        settings = cleanedSettings;
        if (!SaveMigratedSettings(cleanedSettings, log)) return WithoutNonFiniteLearning(std::move(state));
    }

    TrayState cleaned;
    cleaned.Readings = WithoutKeys(state.Readings, candidates);
    cleaned.History = WithoutKeys(state.History, candidates);
    cleaned.Runtime = WithoutKeys(state.Runtime, candidates);
    for (const auto& [key, reminder] : state.Reminders)
        if (!candidates.contains(ReminderDeviceId(key))) cleaned.Reminders.Set(key, reminder);
    for (const auto& id : state.RemovedOfflineDevices)
        if (!candidates.contains(id)) cleaned.RemovedOfflineDevices.push_back(id);
    cleaned.BlockedReceivers = state.BlockedReceivers;
    try {
        SaveState(cleaned);
    } catch (const FileError&) {
        if (log) log("迁移电量记录失败", std::current_exception());
    } catch (const JsonWriteError&) {
        // A learned value read as an infinity has no file form. Starting matters more than the
        // clean-up; the file stays as it was and the value is dropped below.
        if (log) log("迁移电量记录失败", std::current_exception());
    }
    return WithoutNonFiniteLearning(std::move(cleaned));
}

bool TrayFiles::SaveState(const TrayState& state) {
    if (stateLocked_) return false;
    std::string bytes = TrayJsonContext::WriteState(state);
    const std::string path = StatePath();
    if (lastStateBytes_ && *lastStateBytes_ == bytes && files_.FileExists(path)) return false;
    if (!lastStateBytes_ && files_.FileExists(path)) {
        try {
            if (files_.ReadAll(path, ReadSharing::ReadOnly) == bytes) {
                lastStateBytes_ = std::move(bytes);
                return false;
            }
        } catch (const FileError&) {
        }
    }
    WriteBytes(path, bytes);
    lastStateBytes_ = std::move(bytes);
    return true;
}

bool TrayFiles::IsKeptTemporary(const std::string& temporary) {
    std::lock_guard lock(keptMutex_);
    return keptTemporaries_.contains(temporary);
}

void TrayFiles::WriteBytes(const std::string& path, const std::string& bytes) {
    files_.CreateDirectories(folder_);
    const std::string temporary = path + ".tmp";
    // An earlier save of this run kept its complete content under the temporary name, the target
    // being gone: that file is the only copy, and writing the temporary file would truncate it.
    // Move it into place first, as the start does; when that fails, this save fails and the copy
    // stays for the next attempt or the next start.
    if (IsKeptTemporary(temporary)) {
        if (!files_.FileExists(path) && files_.FileExists(temporary)) files_.Rename(temporary, path);
        std::lock_guard lock(keptMutex_);
        keptTemporaries_.erase(temporary);
    }
    bool temporaryComplete = false;
    // Whatever happened, leave no stray temporary file, but never delete the only copy of the new
    // content while the target is missing: move it into place, or keep it.
    const auto cleanUp = [&] {
        if (!files_.FileExists(temporary)) return;
        try {
            if (files_.FileExists(path) || !temporaryComplete) files_.Delete(temporary);
            else files_.Rename(temporary, path);
        } catch (const FileError&) {
        }
        if (temporaryComplete && !files_.FileExists(path) && files_.FileExists(temporary)) {
            std::lock_guard lock(keptMutex_);
            keptTemporaries_.insert(temporary);
        }
    };
    try {
        files_.WriteFlushed(temporary, bytes);
        temporaryComplete = true;
        for (int attempt = 1;; ++attempt) {
            try {
                if (!files_.FileExists(path)) {
                    files_.Rename(temporary, path);
                } else {
                    try {
                        files_.Replace(path, temporary);
                    } catch (const FileError& e) {
                        if (e.Kind() != FileErrorKind::NotFound) throw;
                        files_.Rename(temporary, path);  // the target went away meanwhile
                    }
                }
                break;
            } catch (const FileError&) {
                if (attempt == kAttempts) throw;
                Pause(RetryDelay(attempt));
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

TrayState WithoutNonFiniteLearning(TrayState state) {
    bool changed = false;
    StringMap<SavedRuntimeEstimate> runtime(state.Runtime.Comparison());
    for (auto [id, e] : state.Runtime) {
        if (!AllFinite({e.LearnedPercent, e.LearnedHours, e.ShiftPercent, e.ShiftHours, e.UsageTodayHours,
                        e.UsageDailyHours})) {
            changed = true;
            continue;
        }
        if (e.Segment && !AllFinite({e.Segment->EdgeHours, e.Segment->Hours, e.Segment->ChunkPercent,
                                     e.Segment->ChunkHours})) {
            e.Segment.reset();
            changed = true;
        }
        const auto finiteList = [](const std::optional<std::vector<double>>& list) {
            return !list || std::all_of(list->begin(), list->end(), [](double v) { return std::isfinite(v); });
        };
        if (!finiteList(e.ChargePercent) || !finiteList(e.ChargeHours)) {
            e.ChargePercent.reset();
            e.ChargeHours.reset();
            e.ChargeLearnedAt.reset();
            changed = true;
        }
        if (e.ChargeSegment && !AllFinite({e.ChargeSegment->EdgeHours, e.ChargeSegment->Hours})) {
            e.ChargeSegment.reset();
            changed = true;
        }
        runtime.Set(id, std::move(e));
    }
    if (changed) state.Runtime = std::move(runtime);
    return state;
}

}  // namespace Tovra::Tray
