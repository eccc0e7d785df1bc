/*
 * Answers Unicode questions with ICU: white space by the Unicode property, and grapheme clusters
 * by a character break iterator, with a fallback when ICU fails to open one.
 */
#include "tray/base/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

#include "tray/base/UnicodeFallback.h"

namespace Tovra::Tray::UnicodeText {

bool IsWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::vector<std::size_t> GraphemeClusterEnds(std::string_view utf8) {
    if (utf8.empty()) return {};
    const Utf16Text text = ToUtf16(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.Units.data()),
                  static_cast<int32_t>(text.Units.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status) || !it) return FallbackGraphemeClusterEnds(utf8);
    std::vector<std::size_t> ends;
    // ubrk_next skips the start boundary 0 and ends at the text's end, so the result lists each
    // cluster's end. Each UTF-16 position is mapped to a UTF-8 byte offset through ByteOffsets.
    for (int32_t b = ubrk_next(it.get()); b != UBRK_DONE; b = ubrk_next(it.get()))
        ends.push_back(text.ByteOffsets[static_cast<std::size_t>(b)]);
    return ends;
}

bool HasIcu() { return true; }

}  // namespace Tovra::Tray::UnicodeText
