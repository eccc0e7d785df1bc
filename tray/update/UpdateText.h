#pragma once
#include <string_view>

// White space as the release texts mean it (ASCII and the Unicode spaces, the ideographic space
// of Chinese notes included), for trimming release records, notes and checksum lines.
namespace Tovra::Tray::UpdateText {

bool IsWhiteSpace(char32_t c) noexcept;
// The length in bytes of the white-space character at text[pos], 0 when there is none.
std::size_t WhiteSpaceAt(std::string_view text, std::size_t pos) noexcept;
std::string_view TrimStart(std::string_view text) noexcept;
std::string_view TrimEnd(std::string_view text) noexcept;
inline std::string_view Trim(std::string_view text) noexcept { return TrimEnd(TrimStart(text)); }

}  // namespace Tovra::Tray::UpdateText
