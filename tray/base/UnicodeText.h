#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The few Unicode properties the tray needs (alias cleaning), answered by ICU: Debian's libicu in
// the host build, the system's icuuc.dll on Windows.
namespace Tovra::Tray::UnicodeText {

// The White_Space property.
bool IsWhiteSpace(char32_t c);

// Byte offsets, in the UTF-8 text, at which each extended grapheme cluster ends (the last one is
// text.size()). The text must be valid UTF-8.
std::vector<std::size_t> GraphemeClusterEnds(std::string_view utf8);

// Whether the answers come from ICU (false: the small built-in fallback, see UnicodeFallback.h).
bool HasIcu();

}  // namespace Tovra::Tray::UnicodeText
