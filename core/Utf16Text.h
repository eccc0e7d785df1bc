#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The one pair of conversions between the program's UTF-8 text and the UTF-16 text of Windows.
// Unpaired surrogates and malformed UTF-8 become U+FFFD rather than failing: device strings are
// whatever a firmware put there.
namespace Tovra::Core {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Decodes the code point at text[pos] and advances pos past it (by one byte for a malformed
// sequence, which gives U+FFFD).
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace Tovra::Core
