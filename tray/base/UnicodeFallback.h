#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Helpers of the ICU seams, and the rule used when no ICU can be loaded (an old or stripped
// Windows): White_Space is a fixed list of 25 code points, and a grapheme cluster is a code
// point with the combining marks, joiners, variation selectors, emoji modifiers and tags that
// follow it, a joiner pulling in the next code point, and regional indicators taken in pairs.
// That keeps emoji sequences, flags and accented letters whole, which is what alias cutting needs.
namespace Tovra::Tray::UnicodeText {

// UTF-16 units of valid UTF-8 text, with the byte offset where each unit's code point starts
// (one more entry at the end: the text's size).
struct Utf16Text {
    std::u16string Units{};
    std::vector<std::size_t> ByteOffsets{};
};
Utf16Text ToUtf16(std::string_view utf8);

bool FallbackIsWhiteSpace(char32_t c);
std::vector<std::size_t> FallbackGraphemeClusterEnds(std::string_view utf8);

}  // namespace Tovra::Tray::UnicodeText
