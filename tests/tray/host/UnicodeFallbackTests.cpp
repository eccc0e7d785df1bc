#include <gtest/gtest.h>

#include "tray/base/UnicodeFallback.h"
#include "tray/base/UnicodeText.h"

using namespace Tovra::Tray::UnicodeText;

// The Windows build falls back to these rules when the system has no icuuc.dll (Wine has none);
// here they are checked against Debian's ICU.
TEST(UnicodeFallback, WhiteSpaceListMatchesIcu) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(FallbackIsWhiteSpace(c), IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeFallback, ClustersMatchIcuForTheTextsAliasesHold) {
    const char* texts[] = {"abc", "鼠标 键盘", "e\u0301a\u0308", "👍🏽👍🏽x", "🇨🇳🇯🇵🇺", "1\uFE0F\u20E3",
                           "🏳\uFE0F", "a b", "\u3099\u3099"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FallbackGraphemeClusterEnds(text), GraphemeClusterEnds(text));
    }
}
