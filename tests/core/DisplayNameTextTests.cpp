/*
 * Tests that CleanDisplayName trims, strips bidirectional and control characters, and caps length
 * by characters, returning nothing when no text remains. They also check that UTF-8/UTF-16
 * conversion round-trips valid text and replaces broken input with U+FFFD.
 */
#include <gtest/gtest.h>

#include "core/DisplayNameText.h"
#include "core/Utf16Text.h"

namespace Tovra::Core {
namespace {

TEST(DisplayNameText, RemovesWhatCouldDisguiseAName) {
    struct Case {
        const char* Name;
        std::string Input;
        std::optional<std::string> Expected;
    };
    const Case cases[] = {
        {"Plain", "Razer Viper", "Razer Viper"},
        {"Trimmed", "  MX Master 3 \t", "MX Master 3"},
        {"BidiOverride", "\u202Egnp.exe", "gnp.exe"},
        {"IsolatesAndMarks", "A\u2066B\u2069\u200FC", "ABC"},
        {"Controls", std::string("Mo\x01use\x7F", 7), "Mouse"},
        {"Chinese", "蓝牙鼠标", "蓝牙鼠标"},
        {"NothingLeft", "\u202E \u0007", std::nullopt},
        {"Empty", "", std::nullopt},
        {"Capped", std::string(100, 'x'), std::string(kMaxDisplayNameCharacters, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CleanDisplayName(c.Input), c.Expected);
    }
    // The cap counts characters, not bytes: a Chinese name is never cut inside a character.
    std::string longChinese;
    for (int i = 0; i < 70; ++i) longChinese += "鼠";
    // Seventy three-byte characters exceed the cap, so the result holds exactly the cap in
    // characters at three bytes each.
    EXPECT_EQ(CleanDisplayName(longChinese)->size(), kMaxDisplayNameCharacters * 3);
}

TEST(Utf16Text, RoundTripsAndReplacesBrokenText) {
    EXPECT_EQ(Utf8ToUtf16("COM12 鼠标 😀"), u"COM12 鼠标 😀");
    EXPECT_EQ(Utf16ToUtf8(u"COM12 鼠标 😀"), "COM12 鼠标 😀");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"A"), "\uFFFDA");
    EXPECT_EQ(Utf8ToUtf16("\xFF" "A"), u"\uFFFDA");
    EXPECT_EQ(Utf8ToUtf16("\xE9\xBC"), u"\uFFFD\uFFFD");
    // Malformed UTF-8 gives one replacement per byte here: two for the overlong pair and three for
    // the encoded surrogate.
    EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");            // overlong NUL
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

}  // namespace
}  // namespace Tovra::Core
