/*
 * Table tests for the DiagnosticPrivacy text helpers. SanitizeText turns optional text into one
 * trimmed line: breaks become blanks and bars become a full-width look-alike. The whole text
 * becomes the mask marker if it holds an address, a path, a URL or a hardware address, and it is
 * cut to a budget counted in UTF-16 units. SafeDeviceLabel keeps exact model names and otherwise
 * gives a generic label chosen by device kind. Utf16Length and Utf16Prefix do the measuring and
 * cutting.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/diagnostics/DiagnosticPrivacyText.h"

namespace Tovra::Core::Diagnostics {
namespace {

using DiagnosticPrivacy::SafeDeviceLabel;
using DiagnosticPrivacy::SanitizeText;

// Each row is input, unit budget and expected output. Absent, empty and blank-only input all give
// "-". CutAfterTrim shows the trim comes before the cut: three blanks then abcdef, with a budget
// of 3, gives abc and not three blanks.
TEST(SanitizeText, FlattensMasksAndCuts) {
    const struct {
        const char* Name;
        std::optional<std::string> Text;
        std::size_t Max;
        std::string Expected;
    } cases[] = {
        {"Absent", std::nullopt, 64, "-"},
        {"Empty", "", 64, "-"},
        {"WhiteSpaceOnly", " \t\r\n\u3000", 64, "-"},
        {"BarAndLineBreak", "a|b\nc", 64, "a｜b c"},
        {"CrLfIsOneBlank", "a\r\nb\rc\u2028d", 64, "a b c d"},
        {"Trimmed", "  \u00A0hello\r\n", 64, "hello"},
        {"AtSign", "user@example.com", 64, "[已遮蔽]"},
        {"WindowsPath", "C:\\Users\\张三\\game.exe", 64, "[已遮蔽]"},
        {"Url", "see https://example.com/x", 64, "[已遮蔽]"},
        {"CutTo64", std::string(100, 'x'), 64, std::string(64, 'x')},
        {"ChineseCountsOneUnitEach", "接收器查询超时", 3, "接收器"},
        // A character outside the BMP takes two units: it is left out whole rather than split.
        {"NoHalfSurrogatePair", "ab\U0001F600c", 3, "ab"},
        {"PairFitsExactly", "ab\U0001F600c", 4, "ab\U0001F600"},
        {"CutAfterTrim", "   abcdef", 3, "abc"},
        {"MalformedByteBecomesReplacement", std::string("a\xFF" "b"), 64, "a\uFFFDb"},
        // Look-alikes of the path and address marks, and hardware addresses, are masked the same way.
        {"FullWidthBackslash", "C：＼Users＼张三", 64, "[已遮蔽]"},
        {"FullWidthSlash", "D:／games", 64, "[已遮蔽]"},
        {"DivisionSlash", "D:\u2215games", 64, "[已遮蔽]"},
        {"FractionSlash", "D:\u2044games", 64, "[已遮蔽]"},
        {"FullWidthAt", "bob＠example.com", 64, "[已遮蔽]"},
        {"MacWithColons", "耳机 A4:C1:38:5E:2F:10", 64, "[已遮蔽]"},
        {"MacWithDashes", "a4-c1-38-5e-2f-10 断开", 64, "[已遮蔽]"},
        {"MacBare", "Dev_A4C1385E2F10", 64, "[已遮蔽]"},
        {"ElevenHexDigitsStay", "A4C1385E2F1", 64, "A4C1385E2F1"},
    };
    for (const auto& c : cases) {
        // All rows share one expectation, so the row's Name labels any failure.
        SCOPED_TRACE(c.Name);
        // Max is counted in UTF-16 units, not bytes: each Chinese character in the row with budget
        // 3 counts once, so three characters are kept.
        EXPECT_EQ(SanitizeText(c.Text, c.Max), c.Expected);
    }
}

// Names are matched exactly, including case, so "mx keys" falls back to the keyboard label. A kind
// cast from 9, outside the enum, gets the same generic label as Other.
TEST(SafeDeviceLabel, KeepsPublicModelNamesAndMasksTheRest) {
    const struct {
        const char* Name;
        DeviceIdentity Device;
        std::string Expected;
    } cases[] = {
        {"PublicProductName", {.Name = "MX Keys Mini", .Kind = DeviceKind::Keyboard}, "MX Keys Mini"},
        {"KnownModelName", {.Name = "ROG Keris II Ace", .Kind = DeviceKind::Mouse}, "ROG Keris II Ace"},
        {"ChineseModelName", {.Name = "ATK 鼠标", .Kind = DeviceKind::Mouse}, "ATK 鼠标"},
        {"CatalogModel", {.Name = "MCHOSE K87", .Kind = DeviceKind::Keyboard}, "MCHOSE K87"},
        {"CaseMatters", {.Name = "mx keys", .Kind = DeviceKind::Keyboard}, "无线键盘"},
        {"UserNameMouse", {.Name = "张三的鼠标", .Kind = DeviceKind::Mouse}, "无线鼠标"},
        {"UserNameHeadset", {.Name = "Anna's headset", .Kind = DeviceKind::Headset}, "无线耳机"},
        {"OtherKind", {.Name = "Pad", .Kind = DeviceKind::Other}, "无线外设"},
        {"KindOutOfRange", {.Name = "x", .Kind = static_cast<DeviceKind>(9)}, "无线外设"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SafeDeviceLabel(c.Device), c.Expected);
    }
}

// Worked lengths: "a" is 1 unit, the Chinese character 1 and the non-BMP character 2, for 4. A
// prefix of 3 cannot hold that last pair, so it stops after two characters.
TEST(Utf16, MeasuresAndCutsInUtf16Units) {
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("a接\U0001F600"), 4u);
    EXPECT_EQ(Utf16Prefix("a接\U0001F600", 3), "a接");
    EXPECT_EQ(Utf16Prefix("a接\U0001F600", 4), "a接\U0001F600");
    EXPECT_EQ(Utf16Prefix("abc", 0), "");
    // A truncated sequence at the end counts as one replacement unit and is kept whole.
    EXPECT_EQ(Utf16Length(std::string("a\xE6\x8E")), 3u);
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
