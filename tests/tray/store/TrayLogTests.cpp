/*
 * Tests for the tray's log writer. Each line goes to a file with a fixed prefix and a local
 * timestamp, and the last 160 lines are also kept in memory. The file is rotated to a ".1" sibling
 * before it would pass 1 MiB. A locked or read-only file loses the line on disk but not in memory.
 * Recent reads back from both files and memory. Describe and Win32Code format failures with their
 * codes.
 */
#include "tray/store/TrayLog.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Transport.h"
#include "tests/tray/store/FakeFileSystem.h"
#include "tray/diagnostics/DiagnosticsDesktop.h"
#include "tray/drawing/Graphics.h"

using namespace Tovra::Tray;
using Tovra::Tray::Testing::FakeClock;
using Tovra::Tray::Testing::FakeFileSystem;

namespace {

// Runs on fakes: a fake file system and clock, a fixed zone of 8 × 60 minutes, and a sleeper that
// only records the pauses it is asked for.
class TrayLogTest : public testing::Test {
protected:
    const std::string Path = JoinPath("Tovra", "tovra.log");
    FakeFileSystem Fs;
    FakeClock Clock;
    FixedTimeZone Zone{8 * 60};
    std::vector<std::chrono::milliseconds> Sleeps;
    // Declared last because members are built in declaration order, and Log takes Fs, Clock and
    // Zone by reference.
    TrayLog Log{Path, Fs, Clock, Zone, [this](std::chrono::milliseconds d) { Sleeps.push_back(d); }};
};

}  // namespace

TEST_F(TrayLogTest, WritesOnePrefixedLineWithLocalTime) {
    Clock.Now += std::chrono::milliseconds(1234);
    // CR LF, LF, U+2028, U+0085, form feed and a lone CR each become one space, so one Write gives
    // exactly one file line.
    Log.Write("a\r\nb\nc\u2028d\u0085e\ff\rg");
    EXPECT_EQ(Fs.Files[Path], "[Tovra日志 3] 2026-03-01 08:00:01.234 a b c d e f g\r\n");
    EXPECT_EQ(Log.Recent(1), "2026-03-01 08:00:01.234 a b c d e f g");
}

TEST_F(TrayLogTest, RotatesBeforeALineThatWouldPassOneMebibyte) {
    Fs.Folders.insert("Tovra");
    Fs.Files[Path + ".1"] = "old rotated";
    // The timestamp "2026-03-01 08:00:01.234" is 23 bytes, plus a space makes 24, and CR LF adds
    // 2.
    const std::size_t stampedPrefix = TrayLog::Prefix.size() + 24 + 2;  // time, space; CR LF
    Fs.Files[Path] = std::string(1'048'500, 'x');
    // 1,048,500 + 76 = 1,048,576, exactly 1 MiB, so the file is not rotated.
    Log.Write(std::string(76 - stampedPrefix, 'm'));  // a 76-byte line: exactly at the limit
    EXPECT_EQ(Fs.Files[Path].size(), 1'048'576u);
    EXPECT_EQ(Fs.Files[Path + ".1"], "old rotated");

    Fs.Files[Path] = std::string(1'048'500, 'x');
    // 1,048,500 + 100 passes 1 MiB, so the current file replaces ".1" and the new file holds only
    // this line.
    Log.Write(std::string(100 - stampedPrefix, 'm'));
    EXPECT_EQ(Fs.Files[Path + ".1"].size(), 1'048'500u);
    EXPECT_EQ(Fs.Files[Path].size(), 100u);
}

TEST_F(TrayLogTest, ALockedFileLosesTheLineButNotTheMemory) {
    Fs.Folders.insert("Tovra");
    Fs.LockedFiles.insert(Path);
    Log.Write("kept");
    // One 15 ms pause is requested, then the line is dropped from disk.
    EXPECT_EQ(Sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(15)});
    EXPECT_FALSE(Fs.Files.contains(Path));
    EXPECT_EQ(Log.Recent(1), "2026-03-01 08:00:00.000 kept");
    Fs.ReadOnly = true;
    Log.Write("read-only folder");
    EXPECT_EQ(Log.Recent(1), "2026-03-01 08:00:00.000 read-only folder");
}

TEST_F(TrayLogTest, KeepsTheLast160LinesInMemory) {
    for (int i = 1; i <= 161; ++i) Log.Write(std::to_string(i));
    const std::string recent = Log.Recent(160);
    EXPECT_TRUE(recent.starts_with("2026-03-01 08:00:00.000 2\r\n"));
    EXPECT_TRUE(recent.ends_with(" 161"));
    EXPECT_EQ(Log.Recent(0), "");
    EXPECT_EQ(Log.Recent(-3), "");
}

TEST_F(TrayLogTest, RecentReadsBothFilesWhenMemoryHoldsTooFew) {
    Fs.Folders.insert("Tovra");
    // In the files, the BOM is skipped, a line without the prefix is dropped, and a lone CR or LF
    // ends a line.
    Fs.Files[Path + ".1"] = "\xEF\xBB\xBF[Tovra日志 3] r1\r\nforeign line\n[Tovra日志 3] r2\r\n";
    Fs.Files[Path] = "[Tovra日志 3] f1\r[Tovra日志 3] f2\n";
    for (int i = 0; i < 30; ++i) Log.Write("q");
    const std::string recent = Log.Recent(80);
    EXPECT_TRUE(recent.starts_with("r1\r\nr2\r\nf1\r\nf2\r\n")) << recent;
    // There are 34 lines: four from the files and the 30 "q" lines once each, although they are in
    // both memory and the file.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), '\n'), 33);

    // The folder "gone" does not exist and the file system is read-only, so Recent can only return
    // the memory lines.
    TrayLog unreadable(JoinPath("gone", "x.log"), Fs, Clock, Zone, [](auto) {});
    Fs.ReadOnly = true;
    for (int i = 0; i < 3; ++i) unreadable.Write("m");
    EXPECT_EQ(unreadable.Recent(80), "2026-03-01 08:00:00.000 m\r\n2026-03-01 08:00:00.000 m\r\n2026-03-01 08:00:00.000 m");
}

TEST_F(TrayLogTest, LinesFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) Log.Write("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    const std::string& file = Fs.Files[Path];
    // 4 threads × 50 lines; every line must begin with the prefix right after the previous CR LF.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 200);
    std::size_t pos = 0;
    while (pos < file.size()) {
        ASSERT_EQ(file.compare(pos, TrayLog::Prefix.size(), TrayLog::Prefix), 0);
        pos = file.find("\r\n", pos) + 2;
    }
}

TEST(TrayLogDescribe, NamesTheFailureWithItsCodes) {
    // The type name, HRESULT and, where known, the Win32 code are placed in full-width
    // parentheses.
    EXPECT_EQ(TrayLog::Describe("读取失败", FileError(FileErrorKind::AccessDenied, "denied", 5)),
              "读取失败（FileError HRESULT=0x80070005 Win32=5）");
    EXPECT_EQ(TrayLog::Describe("m", Tovra::Core::TransportException(Tovra::Core::ReadIssue::IoError, "x")),
              "m（TransportException HRESULT=0x80131620）");
    EXPECT_EQ(TrayLog::Describe("m", Tovra::Core::TransportException(Tovra::Core::ReadIssue::IoError, "x", nullptr, 31)),
              "m（TransportException HRESULT=0x80131620 Win32=31）");
    EXPECT_EQ(TrayLog::Describe("m", std::make_exception_ptr(std::runtime_error("x"))),
              "m（std::exception HRESULT=0x80004005）");
    // Foreground maps 0, 1 and any other value to three fixed labels.
    EXPECT_EQ(TrayLog::Foreground(0), "系统窗口");
    EXPECT_EQ(TrayLog::Foreground(1), "本程序");
    EXPECT_EQ(TrayLog::Foreground(7), "其他程序");
}

// The drawing layer's and the desktop calls' failures by their own names; a Windows error's code
// as Windows declares it (signed), so SetupAPI's 0xE000xxxx codes read as the same negative number
// the transport reports for them.
TEST(TrayLogDescribe, NamesComAndWindowsErrorsWithTheirCodes) {
    struct Case {
        std::exception_ptr Failure;
        const char* Expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ComError(static_cast<std::int32_t>(0x887A0005u), "x")),
         "m（ComError HRESULT=0x887A0005）"},
        {std::make_exception_ptr(Win32Error(5, "x")), "m（Win32Error HRESULT=0x80070005 Win32=5）"},
        {std::make_exception_ptr(Win32Error(1400, "x")), "m（Win32Error HRESULT=0x80070578 Win32=1400）"},
        {std::make_exception_ptr(Win32Error(0xE000020Bu, "x")), "m（Win32Error HRESULT=0xE000020B Win32=-536870389）"},
        {std::make_exception_ptr(DesktopCallError("x", 2)), "m（DesktopCallError HRESULT=0x80070002 Win32=2）"},
    };
    // A Win32 code of 5 or 1400 is shown as 0x8007xxxx, while a code with its top bit set keeps
    // its own bits as the HRESULT.
    for (const auto& c : cases) EXPECT_EQ(TrayLog::Describe("m", c.Failure), c.Expected);
    // The "（Win32 N）" texts of the shell print the code the same way.
    EXPECT_EQ(TrayLog::Win32Code(1400), "1400");
    // 0xE000020B read as a signed 32-bit value is 3,758,096,907 − 4,294,967,296 = −536,870,389.
    EXPECT_EQ(TrayLog::Win32Code(0xE000020Bu), "-536870389");
}
