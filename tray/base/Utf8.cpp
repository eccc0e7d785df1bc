/*
 * Decodes UTF-8 one code point at a time and encodes code points back; the validity check,
 * sanitizing and counting are built on that pair. Next accepts the three-byte encodings of lone
 * surrogates and joins two adjacent ones into one code point. Append never writes a surrogate, so
 * a round trip through Next and Append turns any input into well-formed UTF-8.
 */
#include "tray/base/Utf8.h"

namespace Tovra::Tray::Utf8 {

namespace {

// A UTF-16 surrogate encoded on its own as three bytes (ED A0..BF 80..BF), as a conversion of an
// ill-formed Windows string leaves it: 0 when the bytes at pos are not one.
char32_t SurrogateAt(std::string_view text, std::size_t pos) noexcept {
    // pos + 3 > size means fewer than three bytes remain, so no surrogate encoding fits.
    if (pos + 3 > text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return 0;
    const auto b1 = static_cast<unsigned char>(text[pos + 1]), b2 = static_cast<unsigned char>(text[pos + 2]);
    if (b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
    // With b1 from 0xA0 the result lies in 0xD800..0xDFFF and is never 0, so 0 can mean "none": ED
    // A0 80 gives 0xD800.
    return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

}  // namespace

char32_t Next(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must be below text.size(), because this byte is read before any bounds check.
    const unsigned char b0 = byte(pos);
    if (const char32_t high = SurrogateAt(text, pos)) {
        // A pair written as two such halves is the character; a lone half is one U+FFFD.
        const char32_t low = SurrogateAt(text, pos + 3);
        // Only a high half (up to 0xDBFF) directly followed by a low half joins. ED A0 80 ED B0 80
        // gives 0x10000 and advances six bytes.
        if (high <= 0xDBFF && low >= 0xDC00) {
            pos += 6;
            return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        }
        pos += 3;
        return ReplacementCharacter;
    }
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int length = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte (Unicode table 3-7)
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return ReplacementCharacter;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        if (i >= text.size()) {
            // A sequence cut off by the end of the text is one replacement spanning the remaining
            // bytes.
            pos = i;
            return ReplacementCharacter;
        }
        const unsigned char b = byte(i);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            // For example, with E0 80 the second byte must be at least 0xA0, so only E0 is
            // consumed and 80 is decoded next as its own replacement.
            pos = i;  // the maximal ill-formed part ends before this byte
            return ReplacementCharacter;
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos = i;
    return c;
}

void Append(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = ReplacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two-byte example: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Values past 0x10FFFF are written as the three bytes of U+FFFD.
        Append(out, ReplacementCharacter);
    }
}

bool IsValid(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        std::string canonical;
        Append(canonical, Next(text, pos));
        // Text is valid when every code point re-encodes to exactly the bytes it was read from. A
        // lone-surrogate encoding decodes to U+FFFD and so fails the check.
        if (text.substr(start, pos - start) != canonical) return false;
    }
    return true;
}

std::string Sanitize(std::string_view text) {
    // Valid text is copied unchanged, skipping the re-encoding.
    if (IsValid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) Append(out, Next(text, pos));
    return out;
}

std::size_t CodePointCount(std::string_view text) noexcept {
    std::size_t count = 0;
    // Each ill-formed part counts as one code point.
    for (std::size_t pos = 0; pos < text.size(); ++count) Next(text, pos);
    return count;
}

}  // namespace Tovra::Tray::Utf8
