#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/DeviceRecords.h"

// The masking rules for texts that leave the program in logs and the diagnostic report: what of
// a device name or a free text may be written without telling who the user is or where their
// files are.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The device's name when it is a public model name (a built-in list, or the model of a catalog
// row), compared exactly; otherwise a label by kind ("无线鼠标", "无线耳机", "无线键盘", "无线外设").
// Never a name the user chose or a product string that might carry one.
std::string SafeDeviceLabel(const DeviceIdentity& device);

// True for one of the public product strings devices report (compared exactly), which the report
// may show unmasked.
bool IsPublicProductName(std::string_view name) noexcept;

// True when the text holds a mark of a path, a URL or a mail address: "\", "/", "@", or one of
// their look-alikes "＼" (U+FF3C), "／" (U+FF0F), "∕" (U+2215), "⁄" (U+2044), "＠" (U+FF20).
bool HoldsPathMark(std::string_view text) noexcept;

// The first Bluetooth or MAC address in the text at or after `from`, as (offset, length): six
// pairs of hexadecimal digits joined by one separator throughout (":" or "-"), or twelve
// hexadecimal digits in a row, with no ASCII letter or digit right before or after. Nullopt when
// there is none.
std::optional<std::pair<std::size_t, std::size_t>> FindHardwareAddress(std::string_view text, std::size_t from = 0) noexcept;

// One log-safe line: "-" for an absent or blank text; line breaks become blanks, "|" becomes "｜"
// (so the text cannot split a "|"-separated record), blanks at both ends go. A text that holds a
// path mark (HoldsPathMark: a path, a URL, an address) or a hardware address is replaced whole by
// "[已遮蔽]". A longer text is cut to maxLength UTF-16 units, without an ellipsis and never inside
// a character.
std::string SanitizeText(const std::optional<std::string>& text, std::size_t maxLength);
std::string SanitizeText(std::string_view text, std::size_t maxLength);
inline std::string SanitizeText(const std::string& text, std::size_t maxLength) {
    return SanitizeText(std::string_view(text), maxLength);
}
inline std::string SanitizeText(const char* text, std::size_t maxLength) {
    return text ? SanitizeText(std::string_view(text), maxLength) : std::string("-");
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy

// Windows counts text lengths in UTF-16 units (tooltips, cut limits); our texts are UTF-8.
namespace Tovra::Core::Diagnostics {

// Number of UTF-16 units the UTF-8 text takes (a character outside the BMP counts 2; a malformed
// sequence counts 1, as the replacement character it decodes to).
std::size_t Utf16Length(std::string_view text);

// The first `units` UTF-16 units of the text, one fewer when the last would be the first half of
// a surrogate pair, so no character is split. Malformed UTF-8 comes back as U+FFFD.
std::string Utf16Prefix(std::string_view text, std::size_t units);

// True for an empty text or one of Unicode white space only (ideographic space included).
bool IsBlank(std::string_view text);

}  // namespace Tovra::Core::Diagnostics
