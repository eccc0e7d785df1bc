/*
 * Implements the ASCII-only case-insensitive helpers. Only 'a' to 'z' are folded, so bytes of
 * multi-byte UTF-8 text compare exactly. Hex formatting writes a fixed digit count, keeping
 * leading zeros.
 */
#include "core/Text.h"

#include <algorithm>

namespace Tovra::Core {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string ToUpperInvariant(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
    return out;
}

std::size_t IgnoreCaseHash::operator()(std::string_view text) const noexcept {
    // FNV-1a over the upper-cased bytes.
    std::size_t hash = 1469598103934665603ull;
    for (char c : text) {
        // Hashing the upper-cased byte gives "abc" and "ABC" one hash, which IgnoreCaseEqual needs
        // to treat them as the same key.
        hash ^= static_cast<unsigned char>(AsciiUpper(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool IgnoreCaseLess::operator()(std::string_view a, std::string_view b) const noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned so bytes above 0x7F sort after every ASCII character instead of
        // before.
        return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
    });
}

namespace {
std::string HexDigits(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    // Fills from the rightmost digit: 0x54C with 4 digits gives C, 4, 5, then 0, so "054C".
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}
}  // namespace

// Masking drops higher bits, so Hex2(0x1AB) gives "AB" and Hex4(0x12345) gives "2345".
std::string Hex4(unsigned value) { return HexDigits(value & 0xFFFF, 4); }
std::string Hex2(unsigned value) { return HexDigits(value & 0xFF, 2); }

}  // namespace Tovra::Core
