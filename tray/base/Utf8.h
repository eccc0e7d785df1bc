#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the tray's text files and aliases use it. Text from the Windows boundary may hold
// unpaired surrogates (file names, device names) or broken bytes; decoding turns each maximal
// ill-formed part into U+FFFD, so what is written can always be read back.
namespace Tovra::Tray::Utf8 {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the code point at text[pos] and advances pos (by at least one byte).
char32_t Next(std::string_view text, std::size_t& pos) noexcept;
void Append(std::string& out, char32_t c);
bool IsValid(std::string_view text) noexcept;
// The text with every ill-formed part replaced by U+FFFD.
std::string Sanitize(std::string_view text);
std::size_t CodePointCount(std::string_view text) noexcept;

}  // namespace Tovra::Tray::Utf8
