#pragma once
#include <string_view>

namespace Tovra::Tray {

// Text-format choices shared by every text back end.
namespace TextFormats {
// Segoe UI Variable (Display for display text, Text otherwise) from Windows 11 (build 22000) on;
// plain Segoe UI before, where the variable font is not installed.
constexpr std::u16string_view FontFamily(bool display, unsigned windowsBuild) noexcept {
    if (windowsBuild >= 22000) return display ? u"Segoe UI Variable Display" : u"Segoe UI Variable Text";
    return u"Segoe UI";
}
// DirectWrite word wrapping: EMERGENCY_BREAK (2) for wrapped text, NO_WRAP (1) otherwise.
constexpr int WordWrapping(bool wrap) noexcept { return wrap ? 2 : 1; }
// Paragraph alignment: NEAR (0, from the top) for wrapped text, CENTER (2) for one line.
constexpr int ParagraphAlignment(bool wrap) noexcept { return wrap ? 0 : 2; }
}  // namespace TextFormats

}  // namespace Tovra::Tray
