/*
 * Runs the file seam against the platform's real file system inside a fresh temporary folder. The
 * tests cover non-ASCII UTF-8 names, replacing a file, renaming without replacing and moving with
 * replacing, copying, appending and deleting. They also cover listing by prefix and suffix,
 * refusing reads above a size limit, and TrayFiles and TrayLog writing their real files.
 */
#include <gtest/gtest.h>

#include "tests/tray/store/TempFolder.h"
#include "tray/store/FileSystem.h"
#include "tray/store/TrayFiles.h"
#include "tray/store/TrayJsonContext.h"
#include "tray/store/TrayLog.h"

using namespace Tovra::Tray;

// The platform's real file seam (POSIX on the host, Win32 under Wine).
class SystemFileSystemTest : public testing::Test {
protected:
    TempFolder Temp;
    // Both fixture members are initialized per test, so each test gets its own TempFolder, removed
    // when the test ends.
    IFileSystem& Fs = SystemFileSystem();
    std::string Path(std::string_view name) const { return JoinPath(Temp.Path(), name); }
};

TEST_F(SystemFileSystemTest, WritesFlushedFilesAndReplacesAtomically) {
    // Chinese file names check that UTF-8 paths reach the platform calls intact.
    const std::string target = Path("目标.json"), replacement = Path("目标.json.tmp");
    // The inner catch checks the error kind and rethrows, so EXPECT_THROW still sees the
    // FileError.
    EXPECT_THROW(
        try { Fs.Replace(target, replacement); } catch (const FileError& e) {
            EXPECT_EQ(e.Kind(), FileErrorKind::NotFound);
            throw;
        },
        FileError);
    Fs.WriteFlushed(target, "old");
    Fs.WriteFlushed(replacement, "new");
    Fs.Replace(target, replacement);
    EXPECT_EQ(Fs.ReadAll(target, ReadSharing::ReadOnly), "new");
    EXPECT_FALSE(Fs.FileExists(replacement));
    EXPECT_EQ(Fs.FileSize(target), 3u);
    EXPECT_EQ(Fs.FileSize(Path("missing")), std::nullopt);
}

TEST_F(SystemFileSystemTest, RenameNeverReplacesAndMoveDoesWhenAsked) {
    Fs.WriteFlushed(Path("a"), "A");
    Fs.WriteFlushed(Path("b"), "B");
    // A rename onto an existing file must throw and leave that file's content as it was.
    EXPECT_THROW(Fs.Rename(Path("a"), Path("b")), FileError);
    EXPECT_EQ(Fs.ReadAll(Path("b"), ReadSharing::ReadOnly), "B");
    Fs.Move(Path("a"), Path("b"), true);
    EXPECT_EQ(Fs.ReadAll(Path("b"), ReadSharing::ReadOnly), "A");
    Fs.Rename(Path("b"), Path("c"));
    EXPECT_FALSE(Fs.FileExists(Path("b")));
    Fs.Copy(Path("c"), Path("d"), true);
    Fs.Append(Path("d"), "+");
    EXPECT_EQ(Fs.ReadAll(Path("d"), ReadSharing::ReadWriteDelete), "A+");
    Fs.Delete(Path("d"));
    // Deleting a file that is already gone must not throw.
    Fs.Delete(Path("d"));
    try {
        Fs.ReadAll(Path("d"), ReadSharing::ReadOnly);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.Kind(), FileErrorKind::NotFound);
    }
}

TEST_F(SystemFileSystemTest, ListsMatchingFilesAndRefusesHugeReads) {
    Fs.CreateDirectories(Path(JoinPath("x", "y")));
    Fs.WriteFlushed(Path("config.broken-1.json"), "1");
    // The upper-case name is listed too, so prefix and suffix match regardless of case, while the
    // .txt file is left out.
    Fs.WriteFlushed(Path("CONFIG.BROKEN-2.JSON"), "2");
    Fs.WriteFlushed(Path("config.broken-3.txt"), "3");
    auto listed = Fs.ListFiles(Temp.Path(), "config.broken-", ".json");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{Path("CONFIG.BROKEN-2.JSON"), Path("config.broken-1.json")}));
    EXPECT_THROW(Fs.ListFiles(Path("none"), "a", "b"), FileError);
    Fs.WriteFlushed(Path("big"), std::string(100, 'x'));
    // A 100-byte file read with a 99-byte limit must throw instead of returning a cut-down string.
    EXPECT_THROW(Fs.ReadAll(Path("big"), ReadSharing::ReadOnly, 99), FileError);
}

TEST_F(SystemFileSystemTest, StoreAndLogWorkOnTheRealFileSystem) {
    const std::string folder = Path(JoinPath("AppData", "Tovra"));
    TrayFiles files(folder);
    TraySettings settings;
    EXPECT_FALSE(files.TryLoadSettings(settings));
    files.SaveSettings(settings.WithAlias("mouse:1", "鼠标"), false);
    EXPECT_TRUE(files.TryLoadSettings(settings));
    EXPECT_EQ(*settings.DeviceAliases.Find("mouse:1"), "鼠标");
    TrayState state;
    state.RemovedOfflineDevices = {"a"};
    EXPECT_TRUE(files.SaveState(state));
    EXPECT_TRUE(files.SaveState(TrayState{}));
    // A second save of the same empty state writes nothing and returns false.
    EXPECT_FALSE(files.SaveState(TrayState{}));
    EXPECT_EQ(Fs.ReadAll(JoinPath(folder, "state.json"), ReadSharing::ReadOnly), TrayJsonContext::WriteState(TrayState{}));
    auto names = Fs.ListFiles(folder, "", "");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{JoinPath(folder, "config.json"), JoinPath(folder, "state.json")}));

    TrayLog log(JoinPath(JoinPath(folder, "logs"), "tovra.log"));
    log.Write("你好");
    const std::string text = Fs.ReadAll(JoinPath(JoinPath(folder, "logs"), "tovra.log"), ReadSharing::ReadWriteDelete);
    // Each log line starts with a header that carries the bracketed program tag and a number, and
    // ends with the message and CRLF.
    EXPECT_TRUE(text.starts_with("[Tovra日志 3] ")) << text;
    EXPECT_TRUE(text.ends_with(" 你好\r\n"));
}
