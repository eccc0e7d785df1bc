/*
 * Checks InstanceWake::Decide, which tells whether another running instance uses the same
 * executable file as this one. When both sides carry a FileIdentity, that identity alone decides:
 * short names, long-path prefixes and substituted drives match, and another file with the same
 * path text does not. Without an identity on both sides, only path text equal after normalisation
 * is trusted, and an empty path gives Unknown. RefusalText gives a log line for each refusal and
 * none for Wake.
 */
#include "tray/shell/InstanceWake.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

// The two identities share the first field and differ only in the second, so the comparison must
// use both.
constexpr FileIdentity Installed{0x1234ABCD, 0x0001000000004711};
constexpr FileIdentity Elsewhere{0x1234ABCD, 0x0001000000000815};
const std::string Long = R"(C:\Program Files\Tovra\Tovra.exe)";

TEST(InstanceWake, WakesOnlyTheSameExecutableFileHoweverItIsSpelled) {
    struct Case {
        const char* Name;
        ExecutableFacts Other;
        WakeDecision Expected;
    };
    const Case cases[] = {
        {"SamePath", {Long, Installed}, WakeDecision::Wake},
        {"ShortName", {R"(C:\PROGRA~1\Tovra\Tovra.exe)", Installed}, WakeDecision::Wake},
        {"LongPathPrefix", {R"(\\?\C:\Program Files\Tovra\Tovra.exe)", Installed}, WakeDecision::Wake},
        {"SubstitutedDrive", {R"(T:\Tovra.exe)", Installed}, WakeDecision::Wake},
        {"AnotherCopy", {R"(D:\Downloads\Tovra.exe)", Elsewhere}, WakeDecision::OtherProgram},
        {"SamePathTextOtherFile", {Long, Elsewhere}, WakeDecision::OtherProgram},
        // The other file could not be opened: only the same text is trusted.
        {"UnopenedSameText", {R"(c:\program files\tovra\TOVRA.EXE)", std::nullopt}, WakeDecision::Wake},
        {"UnopenedOtherText", {R"(C:\PROGRA~1\Tovra\Tovra.exe)", std::nullopt}, WakeDecision::Unknown},
        // An elevated copy does not tell a normal one its image path.
        {"Unreadable", {"", std::nullopt}, WakeDecision::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(InstanceWake::Decide({Long, Installed}, c.Other), c.Expected);
    }
    EXPECT_EQ(InstanceWake::Decide({Long, std::nullopt}, {R"(\\?\C:\Program Files\Tovra\Tovra.exe)", Installed}),
              WakeDecision::Wake);
    EXPECT_EQ(InstanceWake::Decide({"", std::nullopt}, {Long, Installed}), WakeDecision::Unknown);
    EXPECT_EQ(InstanceWake::Decide({R"(\\nas\apps\Tovra.exe)", std::nullopt},
                                   {R"(\\?\UNC\nas\apps\Tovra.exe)", std::nullopt}),
              WakeDecision::Wake);
}

TEST(InstanceWake, ARefusedWakeIsLogged) {
    EXPECT_EQ(InstanceWake::RefusalText(WakeDecision::Wake), std::nullopt);
    EXPECT_EQ(InstanceWake::RefusalText(WakeDecision::OtherProgram), "未唤醒已有实例：其窗口属于另一个程序文件");
    EXPECT_EQ(InstanceWake::RefusalText(WakeDecision::Unknown), "未唤醒已有实例：无法确认其程序文件");
}

}  // namespace
}  // namespace Tovra::Tray
