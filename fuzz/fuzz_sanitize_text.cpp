#include <cstdint>
#include <string>
#include <string_view>

#include "core/diagnostics/DiagnosticLogMask.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"

using namespace Tovra::Core::Diagnostics;

// SanitizeText and the log-line masking over any bytes (malformed UTF-8 included): one line that
// cannot split a record, no path or address character, and a result no longer than asked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = 1 + data[0] % 80;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto line = DiagnosticPrivacy::SanitizeText(text, limit);
    // Empty only when the limit cannot hold the first character whole (one unit, a surrogate pair).
    if (line.empty() && limit > 1) __builtin_trap();
    if (line.find_first_of("\r\n|\\/@") != std::string::npos) __builtin_trap();
    if (line != "-" && line != "[已遮蔽]" && Utf16Length(line) > limit) __builtin_trap();

    const std::string secrets[] = {std::string(text.substr(0, std::min<std::size_t>(4, text.size()))), "ab"};
    const auto masked = DiagnosticPrivacy::MaskLogLine(text, secrets);
    if (masked.find_first_of("\r\n\\/@") != std::string::npos) __builtin_trap();
    return 0;
}
