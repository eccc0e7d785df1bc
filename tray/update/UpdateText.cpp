/*
 * Finds white space one UTF-8 code point at a time and trims it from either end of a view without
 * copying. TrimEnd steps back to the lead byte of the last sequence and asks WhiteSpaceAt whether
 * that whole sequence is white space.
 */
#include "tray/update/UpdateText.h"

#include "core/Utf16Text.h"

namespace Tovra::Tray::UpdateText {

bool IsWhiteSpace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// NextCodePoint moves next past the decoded sequence, so next - pos is its byte length, e.g. 3 for
// U+3000.
std::size_t WhiteSpaceAt(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) return 0;
    std::size_t next = pos;
    const char32_t c = Core::NextCodePoint(text, next);
    return IsWhiteSpace(c) ? next - pos : 0;
}

std::string_view TrimStart(std::string_view text) noexcept {
    while (const auto n = WhiteSpaceAt(text, 0)) text.remove_prefix(n);
    return text;
}

std::string_view TrimEnd(std::string_view text) noexcept {
    // Step back over one UTF-8 sequence at a time.
    for (;;) {
        if (text.empty()) return text;
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // A trailing sequence is trimmed only if it is white space and reaches exactly to the end
        // of the text.
        if (WhiteSpaceAt(text, start) != text.size() - start) return text;
        text.remove_suffix(text.size() - start);
    }
}

}  // namespace Tovra::Tray::UpdateText
