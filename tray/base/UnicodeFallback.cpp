/*
 * Converts UTF-8 to UTF-16 with a per-unit map back to byte offsets. It also supplies the built-in
 * White_Space test and the grapheme cluster splitting used without ICU. Every function decodes
 * with Utf8::Next, so ill-formed bytes become U+FFFD one maximal part at a time.
 */
#include "tray/base/UnicodeFallback.h"

#include "tray/base/Utf8.h"

namespace Tovra::Tray::UnicodeText {

Utf16Text ToUtf16(std::string_view utf8) {
    Utf16Text out;
    // Each byte yields at most one unit (a four-byte code point gives two), so the byte count
    // bounds both vectors.
    out.Units.reserve(utf8.size());
    out.ByteOffsets.reserve(utf8.size() + 1);
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t start = pos;
        char32_t c = Utf8::Next(utf8, pos);
        if (c >= 0x10000) {
            // Supplementary code points become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600,
            // giving 0xD83D and 0xDE00. Both units record the same start offset, so a cut between
            // them maps to the code point's start.
            c -= 0x10000;
            out.Units += static_cast<char16_t>(0xD800 + (c >> 10));
            out.Units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            out.ByteOffsets.push_back(start);
            out.ByteOffsets.push_back(start);
        } else {
            out.Units += static_cast<char16_t>(c);
            out.ByteOffsets.push_back(start);
        }
    }
    // This closing entry makes ByteOffsets one longer than Units, so the end of unit i is
    // ByteOffsets[i + 1].
    out.ByteOffsets.push_back(utf8.size());
    return out;
}

bool FallbackIsWhiteSpace(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085: case 0x00A0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

bool Extends(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x0E31 && c <= 0x0E3A) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

std::vector<std::size_t> FallbackGraphemeClusterEnds(std::string_view utf8) {
    std::vector<std::size_t> ends;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = Utf8::Next(utf8, pos);
        // A regional indicator absorbs only the one right after it, so three in a row give a pair
        // followed by a lone third cluster.
        if (IsRegionalIndicator(c) && pos < utf8.size()) {
            std::size_t next = pos;
            if (IsRegionalIndicator(Utf8::Next(utf8, next))) pos = next;
        }
        while (pos < utf8.size()) {
            std::size_t next = pos;
            const char32_t following = Utf8::Next(utf8, next);
            if (!Extends(following)) break;
            pos = next;
            // After a joiner the next code point is taken whatever it is, and the loop then keeps
            // collecting extenders after it.
            if (following == 0x200D && pos < utf8.size()) Utf8::Next(utf8, pos);  // ZWJ joins the next one
        }
        // Each entry is the offset just past a cluster, and empty text gives no entries.
        ends.push_back(pos);
    }
    return ends;
}

}  // namespace Tovra::Tray::UnicodeText
