#include "core/DisplayNameText.h"

#include <cstdint>
#include <vector>

namespace Tovra::Core {
namespace {

bool IsUnsafe(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool IsBlank(char32_t cp) { return cp == ' ' || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200B); }

// Decodes UTF-8 into code points with their byte ranges; malformed bytes are dropped.
struct CodePoint {
    char32_t Value;
    std::size_t Begin;
    std::size_t Length;
};

std::vector<CodePoint> Decode(std::string_view text) {
    std::vector<CodePoint> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        bool ok = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok) {
            ++i;
            continue;
        }
        out.push_back({cp, i, static_cast<std::size_t>(extra) + 1});
        i += static_cast<std::size_t>(extra) + 1;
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
    if (last - first > kMaxDisplayNameCharacters) {
        last = first + kMaxDisplayNameCharacters;
        while (last > first && IsBlank(kept[last - 1].Value)) --last;
    }
    std::string out;
    for (std::size_t i = first; i < last; ++i) out.append(text.substr(kept[i].Begin, kept[i].Length));
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace Tovra::Core
