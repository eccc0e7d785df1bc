/*
 * Drives TrayFiles, which loads and saves config.json and state.json in one folder, against
 * FakeFileSystem and FakeClock. The fakes let tests stage locked files, failing renames,
 * replacements and copies, a full disk, torn writes and a crash after any number of changes. Each
 * test places files, calls TryLoadSettings, LoadState, SaveSettings or SaveState, and checks the
 * files left behind, the StoreLog messages and the back-off sleeps, which are recorded instead of
 * taken. The rules checked are that an unreadable or unparsable file is kept aside or left
 * untouched before anything can overwrite it. Saves go through a flushed .tmp file and a
 * replacement, and an interrupted save leaves the old or the new content for the next start.
 */
#include "tray/store/TrayFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/tray/store/FakeFileSystem.h"
#include "tray/store/TrayJsonContext.h"

using namespace Tovra::Tray;
using Tovra::Core::DateTimeOffset;
using Tovra::Tray::Testing::FakeClock;
using Tovra::Tray::Testing::FakeFileSystem;

namespace {

// A zone with offset 0, so the stamp in the names of kept copies is the fake clock's UTC time.
const FixedTimeZone kUtc(0);

class TrayFilesTest : public testing::Test {
protected:
    const std::string Folder = JoinPath("data", "Tovra");
    FakeFileSystem Fs;
    FakeClock Clock;
    std::vector<std::chrono::milliseconds> Sleeps;
    std::vector<std::string> Logged;
    // Members are initialized in declaration order, so Fs, Clock and Sleeps must stay above Files,
    // which holds references to them. The sleep lambda only records each delay, so retries cost no
    // time and their back-off can be checked.
    TrayFiles Files{Folder, Fs, Clock, kUtc, [this](std::chrono::milliseconds d) { Sleeps.push_back(d); }};
    // The log keeps only the message and drops the exception, so tests compare the exact list of
    // messages.
    StoreLog Log = [this](const std::string& message, std::exception_ptr) { Logged.push_back(message); };

    std::string Path(std::string_view name) const { return JoinPath(Folder, name); }
    // Put writes straight into the fake's map, bypassing locks, crash counting and read-only
    // checks. It also registers the folder, because the fake's writes fail with no folder when the
    // parent is missing.
    void Put(std::string_view name, std::string bytes) {
        Fs.Folders.insert(Folder);
        Fs.Files[Path(name)] = std::move(bytes);
    }
    bool Has(std::string_view name) const { return Fs.Files.contains(Path(name)); }
    // Names walks a std::map, so the result is sorted by name and the expected lists are written
    // in sorted order.
    std::vector<std::string> NamesStartingWith(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& name : Fs.Names(Folder))
            if (name.starts_with(prefix)) out.push_back(name);
        return out;
    }
    // Moving the clock gives each later kept copy a different time stamp, so copies made in a loop
    // do not collide on one name.
    void Advance(int seconds) { Clock.Now += std::chrono::seconds(seconds); }
};

Tovra::Core::DeviceIdentity Device(const std::string& id) { return {.Id = id, .Name = "Mouse " + id}; }

// Midnight UTC of the given day in one fixed month, used as reading, history and reminder times.
DateTimeOffset At(int day) {
    using namespace std::chrono;
    return DateTimeOffset::FromUtc(sys_days(year(2026) / 2 / day));
}

}  // namespace

// A missing config.json is a first run: load returns false, gives defaults with WelcomeShown false
// and logs nothing. The first save creates the folder and leaves only config.json, written through
// a flushed config.json.tmp.
TEST_F(TrayFilesTest, FirstRunStartsTheGuideAndTheFirstSaveCreatesTheFolder) {
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(settings.WelcomeShown, false);
    EXPECT_EQ(settings.PollSeconds, 60);
    EXPECT_TRUE(Logged.empty());
    Files.SaveSettings(settings, false, Log);
    EXPECT_TRUE(Fs.Folders.contains(Folder));
    EXPECT_EQ(Fs.Names(Folder), std::vector<std::string>{"config.json"});
    EXPECT_TRUE(Fs.Flushed.contains(Path("config.json.tmp")));
    TraySettings again;
    EXPECT_TRUE(Files.TryLoadSettings(again, Log));
    EXPECT_EQ(again, settings);
    EXPECT_EQ(Files.Updates().Folder(), Path("updates"));
}

// "null" is valid JSON but not valid settings, so the file is renamed to a broken copy stamped
// with the clock's time and the older broken copy is removed. WelcomeShown stays unset instead of
// false, which marks the difference from a first run. Since the broken file is out of the way,
// settings are not locked and a save succeeds.
TEST_F(TrayFilesTest, BrokenSettingsFileIsMovedAsideAndOlderBrokenCopiesGo) {
    Put("config.broken-20250101-000000-0000000.json", "old");
    Put("config.json", "null");
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(Logged, std::vector<std::string>{"配置解析失败，使用默认设置"});
    EXPECT_FALSE(settings.WelcomeShown.has_value());
    EXPECT_EQ(settings, TraySettings{}.Normalize());
    EXPECT_EQ(NamesStartingWith("config"), std::vector<std::string>{"config.broken-20260301-000000-0000000.json"});
    EXPECT_EQ(Fs.Files[Path("config.broken-20260301-000000-0000000.json")], "null");
    EXPECT_FALSE(Files.IsSettingsLocked());
    Files.SaveSettings(settings, false, Log);
    EXPECT_TRUE(Has("config.json"));
}

// With the rename failing, the broken file stays under its own name. Settings are then locked, so
// a save throws rather than write over the only copy of what the user had.
TEST_F(TrayFilesTest, BrokenSettingsFileThatCannotMoveStaysProtected) {
    Put("config.json", "{,}");
    Fs.RenameFailures = 1;
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(Logged, (std::vector<std::string>{"配置解析失败，使用默认设置", "损坏配置备份或清理失败"}));
    EXPECT_TRUE(Files.IsSettingsLocked());
    EXPECT_THROW(Files.SaveSettings(settings, false, Log), FileError);
    EXPECT_EQ(Fs.Files[Path("config.json")], "{,}");
}

// A file that cannot be opened is a read failure, not a broken file, so it is locked without being
// moved. A save with false as the second argument is refused outright. With true, the save first
// copies the original and refuses again if that copy fails. Once the copy works, the new copy
// joins the four older ones, and only the two latest of those remain with it.
TEST_F(TrayFilesTest, LockedSettingsFileIsCopiedBeforeItIsOverwritten) {
    Put("config.json", R"({"pollSeconds": 120})");
    for (int i = 1; i <= 4; ++i) Put("config.locked-2025010" + std::to_string(i) + "-000000-0000000.json", "old");
    Fs.LockedFiles.insert(Path("config.json"));
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(Logged, std::vector<std::string>{"配置读取失败"});
    EXPECT_TRUE(Files.IsSettingsLocked());

    try {
        Files.SaveSettings(settings, false, Log);
        FAIL() << "a save without backup must be refused";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "原设置尚未备份");
    }
    Fs.CopyFails = true;
    EXPECT_THROW(Files.SaveSettings(settings, true, Log), FileError);
    EXPECT_EQ(Logged.back(), "备份原配置失败，继续保护原文件");
    EXPECT_EQ(Fs.Files[Path("config.json")], R"({"pollSeconds": 120})");

    Fs.CopyFails = false;
    Fs.LockedFiles.clear();
    Files.SaveSettings(settings, true, Log);
    EXPECT_FALSE(Files.IsSettingsLocked());
    EXPECT_EQ(Fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(settings));
    EXPECT_EQ(NamesStartingWith("config.locked-"),
              (std::vector<std::string>{"config.locked-20250103-000000-0000000.json",
                                        "config.locked-20250104-000000-0000000.json",
                                        "config.locked-20260301-000000-0000000.json"}));
    EXPECT_EQ(Fs.Files[Path("config.locked-20260301-000000-0000000.json")], R"({"pollSeconds": 120})");
}

// The older copies carry stamps later than the clock, as after the clock was set back. Pruning
// still keeps the copy this save just made, which is the only one holding the file it protects.
TEST_F(TrayFilesTest, TheProtectiveCopyOfACallSurvivesAClockSetBack) {
    Put("config.json", "{}");
    for (int i = 1; i <= 3; ++i) Put("config.locked-2027010" + std::to_string(i) + "-000000-0000000.json", "later");
    Fs.LockedFiles.insert(Path("config.json"));
    TraySettings settings;
    Files.TryLoadSettings(settings, Log);
    Fs.LockedFiles.clear();
    Files.SaveSettings(settings, true, Log);
    const auto copies = NamesStartingWith("config.locked-");
    EXPECT_EQ(copies.size(), 3u);
    EXPECT_TRUE(Has("config.locked-20260301-000000-0000000.json")) << "the copy just made protects the old file";
}

// A stored poll interval of 45 loads as 30 and the file is rewritten with the loaded settings. A
// threshold of 150 loads as 100 but the file keeps its bytes. When the rewrite fails because the
// folder is read-only, the load still succeeds and only the migration failure is logged.
TEST_F(TrayFilesTest, MigratedValuesAreWrittenBackOnlyWhenTheyMatter) {
    Put("config.json", R"({"pollSeconds": 45, "lowBatteryThreshold": 15})");
    TraySettings settings;
    EXPECT_TRUE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(settings.PollSeconds, 30);
    EXPECT_EQ(Fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(settings));

    const std::string high = R"({"pollSeconds": 60, "lowBatteryThreshold": 150})";
    Put("config.json", high);
    EXPECT_TRUE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(settings.LowBatteryThreshold, 100);
    EXPECT_EQ(Fs.Files[Path("config.json")], high);

    Put("config.json", R"({"pollSeconds": 45})");
    Fs.ReadOnly = true;
    EXPECT_TRUE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(Logged, std::vector<std::string>{"迁移设置失败"});
}

// A config larger than kMaxReadBytes is treated like an unreadable file (locked, read failure
// logged), not as a broken one. State one byte over the limit also locks and is left untouched.
TEST_F(TrayFilesTest, HugeFilesAreRefusedAsUnreadable) {
    Put("config.json", "{\"x\": \"" + std::string(kMaxReadBytes, 'a') + "\"}");
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    EXPECT_TRUE(Files.IsSettingsLocked());
    EXPECT_EQ(Logged, std::vector<std::string>{"配置读取失败"});

    Put("state.json", std::string(kMaxReadBytes + 1, ' '));
    Files.LoadState(settings, Log);
    EXPECT_TRUE(Files.IsStateLocked());
    EXPECT_EQ(Fs.Files[Path("state.json")].size(), kMaxReadBytes + 1);
}

// A held-open state file is read three times, with sleeps of 25 and then 50 ms between tries, then
// the load gives an empty state. The state stays locked for this instance even after the lock
// clears, so SaveState refuses and the file keeps "{}".
TEST_F(TrayFilesTest, LockedStateFileIsTriedThreeTimesThenLeftAlone) {
    Put("state.json", "{}");
    Fs.LockedFiles.insert(Path("state.json"));
    TraySettings settings;
    EXPECT_EQ(Files.LoadState(settings, Log), TrayState{});
    EXPECT_EQ(Fs.ReadAttempts, 3);
    EXPECT_EQ(Sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(25), std::chrono::milliseconds(50)}));
    Fs.LockedFiles.clear();
    TrayState state;
    state.RemovedOfflineDevices = {"x"};
    EXPECT_FALSE(Files.SaveState(state));
    EXPECT_EQ(Fs.Files[Path("state.json")], "{}");
}

// SaveState returns true only when it writes. After the file is deleted the same state is written
// again, so the check covers the file on disk, not only what this instance last wrote. A new
// instance finds identical bytes and does no replacement.
TEST_F(TrayFilesTest, SaveStateWritesOnlyWhatChanged) {
    TrayState state;
    state.RemovedOfflineDevices = {"a"};
    EXPECT_TRUE(Files.SaveState(state));
    EXPECT_FALSE(Files.SaveState(state));
    Fs.Files.erase(Path("state.json"));
    EXPECT_TRUE(Files.SaveState(state));

    TrayFiles restarted(Folder, Fs, Clock, kUtc, [](auto) {});
    const int replacements = Fs.Replacements;
    EXPECT_FALSE(restarted.SaveState(state)) << "the file already holds exactly these bytes";
    EXPECT_EQ(Fs.Replacements, replacements);
    state.RemovedOfflineDevices.push_back("b");
    EXPECT_TRUE(restarted.SaveState(state));
    EXPECT_EQ(Fs.Replacements, replacements + 1);
}

// Devices whose saved reading is 101 and whose only history point is -1 are cleaned at load. Their
// readings, history, runtime, plain, "predict|" and "full|" reminders go, along with their
// RemovedOfflineDevices entry, alias and hidden id. The passive mouse with a user alias keeps
// everything, and so do the device with a valid reading and the device without history.
TEST_F(TrayFilesTest, StartUpCleanUpRemovesDevicesNeverSeenWithAValidReading) {
    TrayState state;
    const std::string never = "mouse:never", passive = "passive-mouse:p1", valid = "mouse:ok", noHistory = "ext:nohist";
    for (const auto& id : {never, passive}) {
        state.Readings.Set(id, SavedBattery{Device(id), 101, false, At(1)});
        state.History.Set(id, SavedDeviceHistory{At(1), std::nullopt, {{At(1), -1, false, {}}}});
        state.Runtime.Set(id, SavedRuntimeEstimate{.LearnedHours = 1});
        state.Reminders.Set(id, SavedReminder{});
        state.Reminders.Set("predict|" + id, SavedReminder{At(2)});
        state.Reminders.Set("full|" + id, SavedReminder{At(2)});
        state.RemovedOfflineDevices.push_back(id);
    }
    state.Readings.Set(valid, SavedBattery{Device(valid), 50, false, At(1)});
    state.History.Set(valid, SavedDeviceHistory{At(1), std::nullopt, {}});
    state.Readings.Set(noHistory, SavedBattery{Device(noHistory), 200, false, At(1)});
    state.BlockedReceivers = {{"sig", "reason"}};
    Put("state.json", TrayJsonContext::WriteState(state));

    // The alias is set under an upper-case id, yet it is removed with the device, so alias ids
    // match regardless of case.
    TraySettings settings = TraySettings{}.WithAlias("MOUSE:NEVER", "x").WithAlias(passive, "mine").Normalize();
    settings.HiddenDeviceIds = {"mouse:never", "other"};
    const TrayState loaded = Files.LoadState(settings, Log);

    for (const auto& gone : {"mouse:never", "predict|mouse:never", "full|mouse:never"}) {
        EXPECT_FALSE(loaded.Reminders.Contains(gone)) << gone;
    }
    EXPECT_FALSE(loaded.Readings.Contains(never));
    EXPECT_FALSE(loaded.History.Contains(never));
    EXPECT_FALSE(loaded.Runtime.Contains(never));
    EXPECT_TRUE(loaded.Readings.Contains(passive)) << "a passive device the user named keeps everything";
    EXPECT_TRUE(loaded.Reminders.Contains("full|" + passive));
    EXPECT_EQ(loaded.RemovedOfflineDevices, std::vector<std::string>{passive});
    EXPECT_TRUE(loaded.Readings.Contains(valid));
    EXPECT_TRUE(loaded.Readings.Contains(noHistory)) << "devices without history are never removed";
    EXPECT_EQ(loaded.BlockedReceivers, state.BlockedReceivers);

    EXPECT_FALSE(settings.DeviceAliases.Contains(never));
    EXPECT_TRUE(settings.DeviceAliases.Contains(passive));
    EXPECT_EQ(settings.HiddenDeviceIds, std::vector<std::string>{"other"});
    // After the cleanup both files hold exactly the cleaned settings and state, so the removal is
    // saved, not only applied in memory.
    EXPECT_EQ(Fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(settings));
    EXPECT_EQ(Fs.Files[Path("state.json")], TrayJsonContext::WriteState(loaded));
    EXPECT_TRUE(Logged.empty());
}

// The settings decide which passive mice are spared; settings that could not be read at this
// start hide the user's names, so nothing is cleaned until a start that reads them.
TEST_F(TrayFilesTest, StartUpCleanUpWaitsWhenTheSettingsCouldNotBeRead) {
    TrayState state;
    const std::string passive = "passive-mouse:p1";
    state.Readings.Set(passive, SavedBattery{Device(passive), 101, false, At(1)});
    state.History.Set(passive, SavedDeviceHistory{At(1), std::nullopt, {}});
    state.Runtime.Set(passive, SavedRuntimeEstimate{.LearnedHours = 7});
    const std::string savedState = TrayJsonContext::WriteState(state);
    const std::string config =
        TrayJsonContext::WriteSettings(TraySettings{}.WithAlias(passive, "mine").Normalize());

    const struct {
        const char* Name;
        std::string Config;
        bool Locked;
    } cases[] = {{"Locked", config, true}, {"Broken", config.substr(0, config.size() / 2), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fs.Files.clear();
        Fs.LockedFiles.clear();
        Put("config.json", c.Config);
        Put("state.json", savedState);
        if (c.Locked) Fs.LockedFiles.insert(Path("config.json"));
        TrayFiles files(Folder, Fs, Clock, kUtc, [](auto) {});
        TraySettings settings;
        ASSERT_FALSE(files.TryLoadSettings(settings, Log));

        const TrayState loaded = files.LoadState(settings, Log);
        // With the user's alias unknown, the passive mouse is spared completely, and the state
        // file is not rewritten.
        EXPECT_TRUE(loaded.Readings.Contains(passive));
        ASSERT_NE(loaded.Runtime.Find(passive), nullptr);
        EXPECT_EQ(loaded.Runtime.Find(passive)->LearnedHours, 7);
        EXPECT_EQ(Fs.Files[Path("state.json")], savedState);
        EXPECT_EQ(settings, TraySettings{}.Normalize());
    }

    // The next start reads the name and spares the mouse for good.
    Fs.LockedFiles.clear();
    // A start that can read the alias keeps the mouse, so the spare lasts beyond the failed
    // starts.
    Put("config.json", config);
    TrayFiles later(Folder, Fs, Clock, kUtc, [](auto) {});
    TraySettings settings;
    ASSERT_TRUE(later.TryLoadSettings(settings, Log));
    EXPECT_TRUE(later.LoadState(settings, Log).Runtime.Contains(passive));
}

// A truncated state file is renamed to a broken copy stamped with the clock's time, replacing the
// older broken copy. A later save does not touch that copy. In the second half, one failing rename
// keeps "[" in place, so the state is locked and SaveState returns false.
TEST_F(TrayFilesTest, BrokenStateFileIsKeptBeforeAnythingOverwritesIt) {
    Put("state.broken-20250101-000000-0000000.json", "older");
    Put("state.json", R"({"history": {"a": {"firstSeen": "2026-01-01T00:00:00+00:00"}}, )");
    TraySettings settings;
    EXPECT_EQ(Files.LoadState(settings, Log), TrayState{});
    EXPECT_EQ(NamesStartingWith("state"), std::vector<std::string>{"state.broken-20260301-000000-0000000.json"});
    EXPECT_TRUE(Files.SaveState(TrayState{}));
    EXPECT_EQ(Fs.Files[Path("state.broken-20260301-000000-0000000.json")],
              R"({"history": {"a": {"firstSeen": "2026-01-01T00:00:00+00:00"}}, )");

    TrayFiles second(Folder, Fs, Clock, kUtc, [](auto) {});
    Put("state.json", "[");
    Fs.RenameFailures = 1;
    EXPECT_EQ(second.LoadState(settings, Log), TrayState{});
    EXPECT_TRUE(second.IsStateLocked()) << "a broken file that could not be kept is not overwritten";
    EXPECT_FALSE(second.SaveState(TrayState{}));
    EXPECT_EQ(Fs.Files[Path("state.json")], "[");
}

// Values of 1e999 must not throw out of LoadState. The runtime entry whose learned percent
// overflows is dropped whole, while "seg" keeps its learned hours and loses the segment and charge
// fields. The "gone" device, with history but no reading, is still cleaned. Only the migration
// failure is logged, and the file keeps its bytes.
TEST_F(TrayFilesTest, AnOverflowingLearnedValueNeverStopsTheStart) {
    // One device to clean up, and a learned value beyond the range of a double.
    const std::string text = R"({"history": {"gone": {"firstSeen": "2026-01-01T00:00:00+00:00"}},
        "runtime": {"keep": {"learnedPercent": 1e999, "learnedHours": 2},
                    "seg": {"learnedHours": 1, "segment": {"hours": -1e999}, "chargePercent": [1, 1e999, 2, 3],
                            "chargeHours": [1, 1, 1, 1], "chargeLearnedAt": "2026-01-01T00:00:00Z"}}})";
    Put("state.json", text);
    TraySettings settings;
    TrayState loaded;
    EXPECT_NO_THROW(loaded = Files.LoadState(settings, Log));
    EXPECT_EQ(Logged, std::vector<std::string>{"迁移电量记录失败"});
    EXPECT_EQ(Fs.Files[Path("state.json")], text) << "the file stays as it was";
    EXPECT_FALSE(loaded.History.Contains("gone"));
    EXPECT_FALSE(loaded.Runtime.Contains("keep"));
    const SavedRuntimeEstimate& seg = *loaded.Runtime.Find("seg");
    EXPECT_FALSE(seg.Segment.has_value());
    EXPECT_FALSE(seg.ChargePercent.has_value());
    EXPECT_FALSE(seg.ChargeHours.has_value());
    EXPECT_FALSE(seg.ChargeLearnedAt.has_value());
    EXPECT_EQ(seg.LearnedHours, 1);
    EXPECT_TRUE(Files.SaveState(loaded)) << "what the program keeps can be written";
}

// Three failing replacements use up all attempts, with two sleeps between them. The old state
// stays, and the .tmp is deleted because the target still holds valid content.
TEST_F(TrayFilesTest, AFailedReplacementNeverLeavesNeitherFile) {
    Put("state.json", "{}");
    TrayState state;
    state.RemovedOfflineDevices = {"a"};
    Fs.ReplaceFailures = 3;
    EXPECT_THROW(Files.SaveState(state), FileError);
    EXPECT_EQ(Sleeps.size(), 2u);
    EXPECT_EQ(Fs.Files[Path("state.json")], "{}");
    EXPECT_FALSE(Has("state.json.tmp")) << "the old file is still there, so the temporary one goes";

    // The target vanishes and every rename fails: the new content is kept in the temporary file.
    Fs.Files.erase(Path("state.json"));
    Fs.RenameFailures = 4;
    EXPECT_THROW(Files.SaveState(state), FileError);
    EXPECT_FALSE(Has("state.json"));
    EXPECT_EQ(Fs.Files[Path("state.json.tmp")], TrayJsonContext::WriteState(state));

    // A replacement that fails twice succeeds on the third attempt.
    Put("config.json", "{}");
    // Two failures are within the retry limit, so the save completes and no .tmp remains.
    Fs.ReplaceFailures = 2;
    Files.SaveSettings(TraySettings{}, false, Log);
    EXPECT_EQ(Fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(TraySettings{}));
    EXPECT_FALSE(Has("config.json.tmp"));
}

// A save that dies at any step, with ReplaceFile stopping half-way or not, leaves the old or the
// new content for the next start, which also keeps it through its first save.
TEST_F(TrayFilesTest, ASaveThatDiesAtAnyStepLeavesTheOldOrTheNewContent) {
    TraySettings oldSettings = TraySettings{}.Normalize();
    oldSettings.PollSeconds = 120;
    oldSettings.WelcomeShown = true;
    TraySettings newSettings = oldSettings;
    newSettings.PollSeconds = 30;
    TrayState oldState;
    oldState.RemovedOfflineDevices = {"old"};
    TrayState newState;
    newState.RemovedOfflineDevices = {"new"};

    // halfDone 0 lets replacements complete. 1176 leaves the target gone and 1177 renames it
    // aside, both with the new content under the .tmp name. changes is how many file changes
    // succeed before every later change fails, so each count stops the save at a different step.
    for (const int halfDone : {0, 1176, 1177}) {
        for (int changes = 0; changes <= 6; ++changes) {
            SCOPED_TRACE("ReplaceFile error " + std::to_string(halfDone) + ", dies after " +
                         std::to_string(changes) + " changes");
            FakeFileSystem fs;
            fs.Folders.insert(Folder);
            fs.Files[Path("config.json")] = TrayJsonContext::WriteSettings(oldSettings);
            fs.Files[Path("state.json")] = TrayJsonContext::WriteState(oldState);
            const auto noSleep = [](std::chrono::milliseconds) {};
            {
                TrayFiles dying(Folder, fs, Clock, kUtc, noSleep);
                fs.ReplaceHalfDone = halfDone;
                fs.ChangesBeforeCrash = changes;
                try {
                    dying.SaveSettings(newSettings, false);
                } catch (const FileError&) {
                }
                // The fault settings are set again before the state save because the settings save
                // may have used them up.
                fs.ReplaceHalfDone = halfDone;
                fs.ChangesBeforeCrash = changes;
                try {
                    dying.SaveState(newState);
                } catch (const FileError&) {
                }
            }
            // The restart runs with no faults, as the next start of the program would.
            fs.ReplaceHalfDone = 0;
            fs.ChangesBeforeCrash = -1;

            TrayFiles restarted(Folder, fs, Clock, kUtc, noSleep);
            TraySettings settings;
            EXPECT_TRUE(restarted.TryLoadSettings(settings, Log)) << "the settings were lost: a first run again";
            EXPECT_TRUE(settings == oldSettings || settings == newSettings) << settings.PollSeconds;
            TrayState state = restarted.LoadState(settings, Log);
            EXPECT_TRUE(state.RemovedOfflineDevices == oldState.RemovedOfflineDevices ||
                        state.RemovedOfflineDevices == newState.RemovedOfflineDevices);

            // The first save of the new run keeps what was recovered.
            restarted.SaveSettings(settings, false);
            state.RemovedOfflineDevices.push_back("later");
            restarted.SaveState(state);
            TrayFiles again(Folder, fs, Clock, kUtc, noSleep);
            TraySettings reread;
            EXPECT_TRUE(again.TryLoadSettings(reread));
            EXPECT_EQ(reread, settings);
            EXPECT_EQ(again.LoadState(reread).RemovedOfflineDevices, state.RemovedOfflineDevices);
            EXPECT_FALSE(fs.Files.contains(Path("config.json.tmp")));
            EXPECT_FALSE(fs.Files.contains(Path("state.json.tmp")));
        }
    }
}

// ReplaceFile stopped half-way (the target gone, the new content only under the temporary name)
// and every rename after it failed, so the temporary file is kept. The next save of this run then
// dies at any step, its write torn at any length: the start after it still finds the content of
// the first save or of the second, never nothing.
TEST_F(TrayFilesTest, ASaveAfterAHalfDoneReplacementNeverDestroysTheOnlyCopy) {
    TraySettings oldSettings = TraySettings{}.Normalize();
    oldSettings.PollSeconds = 120;
    oldSettings.WelcomeShown = true;
    TraySettings keptSettings = oldSettings;
    keptSettings.PollSeconds = 60;
    TraySettings newSettings = oldSettings;
    newSettings.PollSeconds = 30;
    TrayState oldState;
    oldState.RemovedOfflineDevices = {"old"};
    TrayState keptState;
    keptState.RemovedOfflineDevices = {"kept"};
    TrayState newState;
    newState.RemovedOfflineDevices = {"new"};
    // The sleep does nothing, so retries in these loops cost no time.
    const auto noSleep = [](std::chrono::milliseconds) {};
    const struct {
        const char* Name;
        std::function<std::size_t(std::size_t)> Length;
    } tears[] = {
        {"NothingWritten", nullptr},
        {"ZeroBytes", [](std::size_t) { return std::size_t{0}; }},
        {"Half", [](std::size_t size) { return size / 2; }},
        {"AllButOne", [](std::size_t size) { return size - 1; }},
    };

    for (const auto& tear : tears) {
        for (int changes = 0; changes <= 6; ++changes) {
            SCOPED_TRACE(std::string(tear.Name) + ", dies after " + std::to_string(changes) + " changes");
            FakeFileSystem fs;
            fs.Folders.insert(Folder);
            fs.Files[Path("config.json")] = TrayJsonContext::WriteSettings(oldSettings);
            fs.Files[Path("state.json")] = TrayJsonContext::WriteState(oldState);
            {
                TrayFiles running(Folder, fs, Clock, kUtc, noSleep);
                TraySettings loaded;
                ASSERT_TRUE(running.TryLoadSettings(loaded));
                running.LoadState(loaded);

                // Each first save stops at 1176 and its renames fail, so the target is gone and
                // the .tmp holds the only copy of the kept content. That .tmp name is the one the
                // next save writes through.
                fs.ReplaceHalfDone = 1176;
                fs.RenameFailures = 3;
                EXPECT_THROW(running.SaveSettings(keptSettings, false), FileError);
                ASSERT_FALSE(fs.Files.contains(Path("config.json")));
                ASSERT_EQ(fs.Files[Path("config.json.tmp")], TrayJsonContext::WriteSettings(keptSettings));
                fs.ReplaceHalfDone = 1176;
                fs.RenameFailures = 3;
                EXPECT_THROW(running.SaveState(keptState), FileError);
                ASSERT_FALSE(fs.Files.contains(Path("state.json")));
                ASSERT_EQ(fs.Files[Path("state.json.tmp")], TrayJsonContext::WriteState(keptState));

                // The second save then dies after changes successful changes, and the write that
                // reaches 0 is torn to the case's length.
                fs.ChangesBeforeCrash = changes;
                fs.TornLength = tear.Length;
                try {
                    running.SaveSettings(newSettings, false);
                } catch (const FileError&) {
                }
                fs.ChangesBeforeCrash = changes;
                fs.TornLength = tear.Length;
                try {
                    running.SaveState(newState);
                } catch (const FileError&) {
                }
            }
            fs.ChangesBeforeCrash = -1;
            fs.TornLength = nullptr;

            TrayFiles restarted(Folder, fs, Clock, kUtc, noSleep);
            TraySettings settings;
            EXPECT_TRUE(restarted.TryLoadSettings(settings, Log)) << "the settings were lost: a first run again";
            // The restart must find the kept or the new content, never defaults and never the old
            // content the first save replaced.
            EXPECT_TRUE(settings == keptSettings || settings == newSettings) << settings.PollSeconds;
            const TrayState state = restarted.LoadState(settings, Log);
            EXPECT_TRUE(state.RemovedOfflineDevices == keptState.RemovedOfflineDevices ||
                        state.RemovedOfflineDevices == newState.RemovedOfflineDevices)
                << (state.RemovedOfflineDevices.empty() ? "nothing" : state.RemovedOfflineDevices.front());
        }
    }
}

// A kept temporary file that does not parse is moved aside like a broken file, never overwritten
// by the next save; the start goes on as without it.
TEST_F(TrayFilesTest, AKeptTemporaryFileThatDoesNotParseIsKeptAsABrokenCopy) {
    // Only temporary files exist, and neither parses. Both are moved to broken copies, both .tmp
    // files go, and one message is logged for each.
    Put("config.json.tmp", "{\"pollSeconds\": ");
    Put("state.json.tmp", "[");
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    // WelcomeShown is false, not unset, so this start is treated as a first run.
    EXPECT_EQ(settings.WelcomeShown, false);
    const TrayState state = Files.LoadState(settings, Log);
    EXPECT_EQ(state, TrayState{});
    EXPECT_EQ(Fs.Files[Path("config.broken-20260301-000000-0000000.json")], "{\"pollSeconds\": ");
    EXPECT_EQ(Fs.Files[Path("state.broken-20260301-000000-0000000.json")], "[");
    EXPECT_FALSE(Has("config.json.tmp"));
    EXPECT_FALSE(Has("state.json.tmp"));
    EXPECT_EQ(Logged.size(), 2u);

    // A temporary file beside its target is a leftover; the target is what counts.
    Put("config.json", R"({"pollSeconds": 120})");
    Put("config.json.tmp", R"({"pollSeconds": 30})");
    EXPECT_TRUE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(settings.PollSeconds, 120);
}

// The last run's saves stopped half-way: only the temporary files hold its settings and state, and
// this start cannot move them into place. The settings change that follows goes through the same
// temporary name, so it may be written only once the old settings have a copy of their own.
TEST_F(TrayFilesTest, AKeptTemporaryFileTheStartCouldNotRecoverIsCopiedBeforeAnySave) {
    TraySettings old = TraySettings{}.Normalize();
    old.PollSeconds = 120;
    old.WelcomeShown = true;
    TrayState oldState;
    oldState.RemovedOfflineDevices = {"old"};
    const std::string oldBytes = TrayJsonContext::WriteSettings(old);
    const std::string oldStateBytes = TrayJsonContext::WriteState(oldState);
    const std::string copyName = "config.locked-20260301-000000-0000000.json";

    const struct {
        const char* Name;
        // AtStart stops this start from moving the .tmp files into place. AtChange is the fault in
        // force when the user changes the settings.
        std::function<void(FakeFileSystem&)> AtStart;   // why the start could not move them into place
        std::function<void(FakeFileSystem&)> AtChange;  // in force at the first change of settings
        bool Copied;                                    // that change could copy the old settings
    } cases[] = {
        {"RenamesFail", [](FakeFileSystem& fs) { fs.RenameFailures = 2; }, [](FakeFileSystem&) {}, true},
        {"HeldOpenByAnotherProgram",
         [&](FakeFileSystem& fs) { fs.LockedFiles = {Path("config.json.tmp"), Path("state.json.tmp")}; },
         [&](FakeFileSystem& fs) { fs.LockedFiles = {Path("config.json.tmp"), Path("state.json.tmp")}; }, false},
        {"CopyFails", [](FakeFileSystem& fs) { fs.RenameFailures = 2; }, [](FakeFileSystem& fs) { fs.CopyFails = true; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeFileSystem fs;
        fs.Folders.insert(Folder);
        fs.Files[Path("config.json.tmp")] = oldBytes;
        fs.Files[Path("state.json.tmp")] = oldStateBytes;
        std::vector<std::string> logged;
        const StoreLog log = [&](const std::string& message, std::exception_ptr) { logged.push_back(message); };
        TrayFiles files(Folder, fs, Clock, kUtc, [](std::chrono::milliseconds) {});

        c.AtStart(fs);
        TraySettings settings;
        EXPECT_FALSE(files.TryLoadSettings(settings, log));
        EXPECT_TRUE(files.IsSettingsLocked());
        EXPECT_EQ(files.LoadState(settings, log), TrayState{});
        EXPECT_TRUE(files.IsStateLocked());
        // The faults are cleared after loading, yet both files stay locked for this run, so the
        // refusals that follow come from the lock and not from a fault.
        fs.RenameFailures = 0;
        fs.LockedFiles.clear();
        // The start's own save of a first run is refused, and so is every state snapshot.
        EXPECT_THROW(files.SaveSettings(settings, false, log), FileError);
        EXPECT_FALSE(files.SaveState(TrayState{}));

        settings.PollSeconds = 30;
        c.AtChange(fs);
        // When the copy works, the old settings get a locked copy and config.json takes the new
        // content. When it fails, the save is refused, the .tmp keeps the old bytes, and the
        // settings stay locked.
        if (c.Copied) {
            files.SaveSettings(settings, true, log);
            EXPECT_EQ(fs.Names(Folder), (std::vector<std::string>{"config.json", copyName, "state.json.tmp"}));
            EXPECT_EQ(fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(settings));
            EXPECT_EQ(fs.Files[Path(copyName)], oldBytes) << "the old settings survive";
            EXPECT_FALSE(files.IsSettingsLocked());
        } else {
            try {
                files.SaveSettings(settings, true, log);
                ADD_FAILURE() << "saved with no copy of the old settings";
            } catch (const FileError& e) {
                EXPECT_STREQ(e.what(), "原设置尚未备份");
            }
            EXPECT_EQ(logged.back(), "备份原配置失败，继续保护原文件");
            EXPECT_EQ(fs.Names(Folder), (std::vector<std::string>{"config.json.tmp", "state.json.tmp"}));
            EXPECT_EQ(fs.Files[Path("config.json.tmp")], oldBytes) << "the old settings survive";
            EXPECT_TRUE(files.IsSettingsLocked());
        }
        // In every case the state .tmp is never overwritten by a snapshot during this run.
        EXPECT_FALSE(files.SaveState(TrayState{}));
        EXPECT_EQ(fs.Files[Path("state.json.tmp")], oldStateBytes);
    }
}

// The copy of a locked settings file is made, then the save stops half-way and keeps its own new
// content under the temporary name. Retrying saves must not take that file for the locked one and
// copy it again each time: three such copies would prune the only copy of the old settings.
TEST_F(TrayFilesTest, RetriesAfterAHalfDoneSaveKeepTheCopyOfTheLockedFile) {
    Put("config.json", R"({"pollSeconds": 120})");
    Fs.LockedFiles.insert(Path("config.json"));
    TraySettings settings;
    EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
    Fs.LockedFiles.clear();
    const std::string copyName = "config.locked-20260301-000000-0000000.json";

    // The copy is made, then the replacement stops at 1176 and all three renames fail. config.json
    // is gone and the .tmp holds this save's own content.
    Fs.ReplaceHalfDone = 1176;
    Fs.RenameFailures = 3;
    EXPECT_THROW(Files.SaveSettings(settings, true, Log), FileError);
    ASSERT_FALSE(Has("config.json"));
    ASSERT_EQ(Fs.Files[Path(copyName)], R"({"pollSeconds": 120})");
    // Each retry runs one second later, so a new copy would get a new name. Only the first copy
    // exists afterwards, which shows the .tmp is not taken for the locked original again.
    Fs.RenameFailures = 100;
    for (int i = 0; i < 4; ++i) {
        Advance(1);
        EXPECT_THROW(Files.SaveSettings(settings, true, Log), FileError);
    }
    EXPECT_EQ(NamesStartingWith("config.locked-"), std::vector<std::string>{copyName});
    EXPECT_EQ(Fs.Files[Path(copyName)], R"({"pollSeconds": 120})");

    // Once renames work, the save completes and the copy still holds the original settings.
    Fs.RenameFailures = 0;
    Files.SaveSettings(settings, true, Log);
    EXPECT_EQ(Fs.Files[Path("config.json")], TrayJsonContext::WriteSettings(settings));
    EXPECT_EQ(Fs.Files[Path(copyName)], R"({"pollSeconds": 120})");
}

// A full disk leaves half the bytes in the .tmp and throws. The folder ends empty, so the
// half-written file is removed and never renamed to config.json.
TEST_F(TrayFilesTest, AHalfWrittenTemporaryFileIsNeverMovedIntoPlace) {
    Fs.Folders.insert(Folder);
    Fs.DiskFull = true;
    EXPECT_THROW(Files.SaveSettings(TraySettings{}, false, Log), FileError);
    EXPECT_TRUE(Fs.Names(Folder).empty());
}

TEST_F(TrayFilesTest, ReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
    Put("config.json", R"({"pollSeconds": 120})");
    TraySettings settings;
    ASSERT_TRUE(Files.TryLoadSettings(settings, Log));
    Fs.ReadOnly = true;
    settings.PollSeconds = 30;
    try {
        Files.SaveSettings(settings, true, Log);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.Kind(), FileErrorKind::AccessDenied);
    }
    EXPECT_EQ(Fs.Files[Path("config.json")], R"({"pollSeconds": 120})");
}

// Every broken settings file ends as the defaults with the file kept as a broken copy, byte for byte.
TEST_F(TrayFilesTest, BrokenSettingsInputsAreKept) {
    // Inputs covered: empty, unfinished or comment-bearing JSON, a BOM alone, a trailing comma, 65
    // nested arrays, wrong types, out-of-range numbers, a refused theme value, null and an array.
    // Each must end as the defaults.
    const std::string inputs[] = {"", "{", "\xEF\xBB\xBF", "{/**/}", R"({"a": 1,})", std::string(65, '[') + std::string(65, ']'),
                                  R"({"gameSilent": "yes"})", R"({"pollSeconds": 1e10})", R"({"pollSeconds": 99999999999})",
                                  R"({"theme": "Blue"})", "null", "[]"};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        Fs.Files.clear();
        Put("config.json", input);
        // The map is cleared each round and the clock moves on, so exactly one broken copy exists
        // and its name is new.
        Advance(1);
        TraySettings settings;
        EXPECT_FALSE(Files.TryLoadSettings(settings, Log));
        EXPECT_EQ(settings, TraySettings{}.Normalize());
        const auto copies = NamesStartingWith("config.broken-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(Fs.Files[Path(copies[0])], input);
        // The broken file is moved, not copied, so no config.json is left behind.
        EXPECT_FALSE(Has("config.json"));
    }
}

TEST_F(TrayFilesTest, BrokenStateInputsAreKept) {
    // Some inputs show how strict the state parser is. A BOM before "{}" and a comment after it
    // are both refused. So are a percentage of 1e3 and one of 2^32, and a firstSeen that is not a
    // date.
    const std::string inputs[] = {"", "\xEF\xBB\xBF{}", "{\"readings\": {", "{} // x", R"({"removedOfflineDevices": [1,]})",
                                  std::string(65, '[') + std::string(65, ']'),
                                  R"({"readings": {"a": {"percentage": 1e3}}})",
                                  R"({"readings": {"a": {"percentage": 4294967296}}})",
                                  R"({"history": {"a": {"firstSeen": "soon"}}})", R"({"readings": 5})"};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        Fs.Files.clear();
        Put("state.json", input);
        Advance(1);
        // A new instance each round keeps the previous round's load or save from affecting this
        // one.
        TrayFiles files(Folder, Fs, Clock, kUtc, [](auto) {});
        TraySettings settings;
        EXPECT_EQ(files.LoadState(settings, Log), TrayState{});
        const auto copies = NamesStartingWith("state.broken-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(Fs.Files[Path(copies[0])], input);
        // The broken file has been moved aside, so the state is not locked and a save succeeds.
        EXPECT_TRUE(files.SaveState(TrayState{}));
    }
}

// A repeated key keeps its last value, both at the top level and inside the alias map.
TEST_F(TrayFilesTest, DuplicateKeysKeepTheLaterValue) {
    Put("config.json", R"({"pollSeconds": 30, "pollSeconds": 120, "deviceAliases": {"a": "x", "a": "y"}})");
    TraySettings settings;
    ASSERT_TRUE(Files.TryLoadSettings(settings, Log));
    EXPECT_EQ(settings.PollSeconds, 120);
    EXPECT_EQ(*settings.DeviceAliases.Find("a"), "y");
}
