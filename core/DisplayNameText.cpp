/*
 * Cleans a name a device reports about itself. It decodes the UTF-8 text into code points while
 * keeping each one's byte range, drops malformed bytes and unsafe marks, trims blanks at both ends
 * and caps the length. It then rebuilds the result by copying the original bytes of the code
 * points it kept.
 */
#include "core/DisplayNameText.h"

#include <cstdint>
#include <vector>

#include "core/Utf16Text.h"

namespace Tovra::Core {
namespace {

// 0x7F..0x9F covers DEL and the C1 controls. The remaining values are the single bidirectional
// marks, the embedding/override range 0x202A..0x202E, the isolate range 0x2066..0x2069, and
// 0xFEFF.
bool IsUnsafe(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Used only for trimming, so blanks inside a name are kept. The 0x2000..0x200B range includes
// 0x200B.
bool IsBlank(char32_t cp) { return cp == ' ' || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200B); }

// Code points with their byte ranges; malformed bytes are dropped.
struct CodePoint {
    char32_t Value;
    std::size_t Begin;
    std::size_t Length;
};

std::vector<CodePoint> Decode(std::string_view text) {
    std::vector<CodePoint> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto begin = pos;
        const char32_t cp = NextCodePoint(text, pos);
        // A 0xFFFD result counts as malformed input unless it consumed exactly the three bytes of
        // a real U+FFFD, so a name that genuinely contains U+FFFD keeps it.
        const bool malformed = cp == 0xFFFD && !(pos - begin == 3 && text.substr(begin, 3) == "\xEF\xBF\xBD");
        if (!malformed) out.push_back({cp, begin, pos - begin});
    }
    return out;
}

}  // namespace

std::optional<std::string> CleanDisplayName(std::string_view text) {
    std::vector<CodePoint> kept;
    for (const auto& cp : Decode(text))
        if (!IsUnsafe(cp.Value)) kept.push_back(cp);
    std::size_t first = 0;
    while (first < kept.size() && IsBlank(kept[first].Value)) ++first;
    std::size_t last = kept.size();
    while (last > first && IsBlank(kept[last - 1].Value)) --last;
    // After cutting to 64 code points, trailing blanks are trimmed again. For example, with 70
    // kept code points of which the 64th is a space, last goes from 64 to 63.
    if (last - first > kMaxDisplayNameCharacters) {
        last = first + kMaxDisplayNameCharacters;
        while (last > first && IsBlank(kept[last - 1].Value)) --last;
    }
    std::string out;
    for (std::size_t i = first; i < last; ++i) out.append(text.substr(kept[i].Begin, kept[i].Length));
    // A name made only of blanks and removed marks ends up here as empty.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace Tovra::Core
