/*
 * Turns hex text into bytes and bytes back into upper-case hex for test frames. Bytes reads digits
 * in pairs and skips spaces, colons and newlines, so "51:01 40" and "510140" both give three
 * bytes; Padded builds on Bytes.
 */
#include "tests/support/Bytes.h"

#include <stdexcept>

namespace Tovra::Testing {
namespace {
// Gives a digit's value 0 to 15 in either case, or -1, which Bytes turns into an error.
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

ByteVector Bytes(std::string_view hex) {
    ByteVector out;
    int high = -1;
    for (char c : hex) {
        // Separators may even split a byte: "5 1" gives 0x51.
        if (c == ' ' || c == ':' || c == '\n') continue;
        const int n = Nibble(c);
        if (n < 0) throw std::invalid_argument("not a hex digit in \"" + std::string(hex) + "\"");
        if (high < 0) {
            high = n;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + n));
            high = -1;
        }
    }
    // A high nibble left with no partner means an odd digit count.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + std::string(hex) + "\"");
    return out;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

ByteVector Padded(std::string_view hex, std::size_t length) {
    ByteVector out = Bytes(hex);
    // resize also cuts a frame longer than length.
    out.resize(length, 0);
    return out;
}

}  // namespace Tovra::Testing
