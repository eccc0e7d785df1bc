/*
 * Runs the tray's file storage against the real Windows file system. HeldOpen stands in for
 * another program that keeps a file open with no sharing. Settings, state and the log each meet a
 * sharing violation: reads fail with the native error, saves throw or keep the line in memory, and
 * nothing is left half written once the file is released. The last test checks the time-zone and
 * Unicode answers.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/tray/store/TempFolder.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/base/UnicodeText.h"
#include "tray/store/TrayFiles.h"
#include "tray/store/TrayLog.h"

using namespace Tovra::Tray;

namespace {

// Converts in two passes: the first call, with no buffer, returns the UTF-16 length, and the
// second fills a string of that size. Empty input gives n = 0 and an empty string.
std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Another program holding the file open for writing without sharing, as an editor or a backup
// tool does.
class HeldOpen {
public:
    // Share mode 0 makes every other open of the file fail while this handle lives. OPEN_ALWAYS
    // creates the file when it is missing. A failed open leaves INVALID_HANDLE_VALUE, which IsHeld
    // reports.
    explicit HeldOpen(const std::string& path)
        : handle_(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() { Release(); }
    bool IsHeld() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Resetting the handle makes a second Release, including the one in the destructor, do
    // nothing.
    void Release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

}  // namespace

TEST(WindowsFileSystem, ALockedSettingsFileIsNeverOverwrittenUnprotected) {
    TempFolder temp;
    IFileSystem& fs = SystemFileSystem();
    const std::string config = JoinPath(temp.Path(), "config.json");
    fs.WriteFlushed(config, R"({"pollSeconds": 120})");
    TrayFiles files(temp.Path(), fs, Tovra::Core::SystemClock::Instance(), SystemTimeZone(), [](auto) {});
    std::vector<std::string> logged;
    const StoreLog log = [&](const std::string& m, std::exception_ptr) { logged.push_back(m); };
    {
        HeldOpen other(config);
        ASSERT_TRUE(other.IsHeld());
        try {
            fs.ReadAll(config, ReadSharing::ReadOnly);
            FAIL();
        } catch (const FileError& e) {
            EXPECT_EQ(e.Kind(), FileErrorKind::Io);
            EXPECT_EQ(e.NativeCode(), ERROR_SHARING_VIOLATION);
        }
        TraySettings settings;
        EXPECT_FALSE(files.TryLoadSettings(settings, log));
        EXPECT_TRUE(files.IsSettingsLocked());
        EXPECT_EQ(logged, std::vector<std::string>{"配置读取失败"});
        // While the original stays unreadable, the save throws rather than going on without a copy
        // of the original.
        EXPECT_THROW(files.SaveSettings(settings, true, log), FileError);  // the copy cannot read it either
        EXPECT_EQ(logged.back(), "备份原配置失败，继续保护原文件");
    }
    TraySettings settings = TraySettings{}.Normalize();
    // Once the file is released, the save copies the original aside first. This leaves exactly one
    // config.locked-*.json with the old content and no temporary file.
    files.SaveSettings(settings, true, log);
    EXPECT_FALSE(files.IsSettingsLocked());
    const auto copies = fs.ListFiles(temp.Path(), "config.locked-", ".json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs.ReadAll(copies[0], ReadSharing::ReadOnly), R"({"pollSeconds": 120})");
    EXPECT_FALSE(fs.FileExists(config + ".tmp"));
}

TEST(WindowsFileSystem, ReplacementOfAFileInUseFailsAndKeepsBothVersions) {
    TempFolder temp;
    IFileSystem& fs = SystemFileSystem();
    TrayFiles files(temp.Path(), fs, Tovra::Core::SystemClock::Instance(), SystemTimeZone(), [](auto) {});
    TrayState state;
    ASSERT_TRUE(files.SaveState(state));
    const std::string path = JoinPath(temp.Path(), "state.json");
    const std::string before = fs.ReadAll(path, ReadSharing::ReadOnly);
    HeldOpen other(path);
    ASSERT_TRUE(other.IsHeld());
    state.RemovedOfflineDevices = {"x"};
    // The held file cannot be replaced, so the save throws and leaves the old content in place
    // with no .tmp behind.
    EXPECT_THROW(files.SaveState(state), FileError);
    other.Release();
    EXPECT_EQ(fs.ReadAll(path, ReadSharing::ReadOnly), before);
    EXPECT_FALSE(fs.FileExists(path + ".tmp"));
    EXPECT_TRUE(files.SaveState(state));
}

TEST(WindowsFileSystem, ALockedLogFileKeepsTheLineInMemory) {
    TempFolder temp;
    const std::string path = JoinPath(temp.Path(), "tovra.log");
    // The log is held before TrayLog opens it. OPEN_ALWAYS created the file empty, which is why
    // its size is still 0 after the write.
    HeldOpen other(path);
    ASSERT_TRUE(other.IsHeld());
    TrayLog log(path, SystemFileSystem(), Tovra::Core::SystemClock::Instance(), SystemTimeZone(), [](auto) {});
    log.Write("held");
    EXPECT_TRUE(log.Recent(1).ends_with(" held"));
    other.Release();
    EXPECT_EQ(SystemFileSystem().FileSize(path), 0u);
}

TEST(WindowsFileSystem, TimeZoneAndUnicodeSeamsAnswer) {
    using namespace std::chrono;
    const Tovra::Core::UtcTime now = time_point_cast<Tovra::Core::Ticks>(system_clock::now());
    const int offset = SystemTimeZone().OffsetMinutesAt(now);
    // UTC offsets reach at most 14 hours either way, so |offset| <= 840 minutes.
    EXPECT_LE(std::abs(offset), 14 * 60);
    // Wine ships no icuuc.dll; either way the answers must hold for aliases.
    EXPECT_TRUE(UnicodeText::IsWhiteSpace(0x3000));
    EXPECT_FALSE(UnicodeText::IsWhiteSpace(0x200B));
    // There are three clusters: e with a combining accent, a thumbs-up with its skin-tone
    // modifier, and a pair of regional indicators forming one flag.
    EXPECT_EQ(UnicodeText::GraphemeClusterEnds("e\u0301👍🏽🇨🇳").size(), 3u);
    std::printf("icuuc.dll %s\n", UnicodeText::HasIcu() ? "loaded" : "not present: built-in rule in use");
}
