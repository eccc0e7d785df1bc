#include "core/diagnostics/DiagnosticPrivacyText.h"

#include <algorithm>
#include <array>

#include "core/DeviceCatalog.h"

namespace Tovra::Core::Diagnostics {

namespace {

struct Decoded {
    char32_t CodePoint = 0;
    std::size_t Bytes = 1;
};

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// One character at the start of `text` (not empty). A malformed or truncated sequence is one byte
// of U+FFFD, so product strings with stray bytes still measure and cut predictably.
Decoded DecodeOne(std::string_view text) noexcept {
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return {Replacement, 1};
    }
    if (text.size() < length) return {Replacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(b)) return {Replacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {Replacement, 1};
    return {cp, length};
}

std::size_t UnitsOf(char32_t cp) noexcept { return cp >= 0x10000 ? 2 : 1; }

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The white space .NET-era logs trimmed: the Unicode White_Space characters.
bool IsWhiteSpace(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Line endings: CR LF, CR, LF, form feed, NEL, line and paragraph separators.
bool IsLineBreak(char32_t cp) noexcept {
    return cp == 0x0A || cp == 0x0D || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::size_t Utf16Length(std::string_view text) noexcept {
    std::size_t units = 0;
    while (!text.empty()) {
        const Decoded d = DecodeOne(text);
        units += UnitsOf(d.CodePoint);
        text.remove_prefix(d.Bytes);
    }
    return units;
}

std::string_view Utf16Prefix(std::string_view text, std::size_t units) noexcept {
    std::size_t bytes = 0;
    std::size_t used = 0;
    while (bytes < text.size()) {
        const Decoded d = DecodeOne(text.substr(bytes));
        if (used + UnitsOf(d.CodePoint) > units) break;
        used += UnitsOf(d.CodePoint);
        bytes += d.Bytes;
    }
    return text.substr(0, bytes);
}

bool IsBlank(std::string_view text) noexcept {
    while (!text.empty()) {
        const Decoded d = DecodeOne(text);
        if (!IsWhiteSpace(d.CodePoint)) return false;
        text.remove_prefix(d.Bytes);
    }
    return true;
}

namespace DiagnosticPrivacy {

namespace {

// Public model names as devices report them; shown as they are because they name no person.
constexpr std::array<std::string_view, 14> PublicProductNames{
    "ATK ZERO",       "ATK Zero",     "ATK A9 Air+",          "ATK A9 Ultimate", "ATK F1 Ultimate",
    "Finalmouse UltralightX", "UltralightX", "G-Wolves Receiver RS", "Receiver RS",    "MX Anywhere 3S",
    "Logitech MX Anywhere 3S", "MX Keys",   "MX Keys S",            "MX Keys Mini"};

// Names our adapters give devices themselves.
constexpr std::array<std::string_view, 37> KnownModelNames{
    "ATK 鼠标",
    "Finalmouse ULX",
    "INZONE H9",
    "ATK F1 Pro",
    "ATK F1 Pro Max",
    "ATK F1 Ultimate",
    "ATK F1 Ultimate 2.0",
    "ATK F1 Extreme",
    "ATK X1 Pro",
    "ATK X1 Pro Max",
    "ATK X1 Ultra",
    "ATK X1 Ultimate",
    "ATK Z1 Pro Max",
    "ATK Z1 Ultra",
    "ATK U2 Pro Max",
    "ATK U2 Ultra",
    "ATK A9 Pro",
    "ATK A9 Ultra",
    "ATTACK SHARK X11",
    "ATTACK SHARK X3 Max",
    "ATTACK SHARK R1 / X6",
    "ATTACK SHARK X6",
    "ATTACK SHARK X3",
    "ATTACK SHARK X11 Pro",
    "ATTACK SHARK X11 SE",
    "Delux M600 Pro",
    "EWEADN S9",
    "EWEADN H2",
    "ROG Harpe Ace Mini",
    "ROG Keris II Origin",
    "ROG Keris II Origin KJP",
    "ROG Strix Impact III Wireless",
    "ROG Keris II Ace",
    "ROG Harpe Ace Extreme",
    "ROG Azoth Extreme SE",
    "ROG Falchion RX Low Profile",
    "ROG Strix Morph 96 Wireless",
};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) noexcept {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view KindLabel(DeviceKind kind) noexcept {
    switch (kind) {
        case DeviceKind::Mouse: return "无线鼠标";
        case DeviceKind::Headset: return "无线耳机";
        case DeviceKind::Keyboard: return "无线键盘";
        case DeviceKind::Other: break;
    }
    return "无线外设";
}

}  // namespace

std::string SafeDeviceLabel(const DeviceIdentity& device) {
    const std::string_view name = device.Name;
    if (Contains(PublicProductNames, name) || Contains(KnownModelNames, name)) return std::string(name);
    const auto& catalog = Core::DeviceCatalog::Entries();
    if (std::any_of(catalog.begin(), catalog.end(), [name](const DeviceCatalogEntry& row) { return row.Model == name; })) {
        return std::string(name);
    }
    return std::string(KindLabel(device.Kind));
}

std::string SanitizeText(const std::optional<std::string>& text, std::size_t maxLength) {
    return text ? SanitizeText(std::string_view(*text), maxLength) : std::string("-");
}

std::string SanitizeText(std::string_view text, std::size_t maxLength) {
    std::u32string flat;
    flat.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = DecodeOne(text.substr(i));
        i += d.Bytes;
        if (d.CodePoint == 0x0D && i < text.size() && text[i] == '\n') ++i;  // CR LF is one line ending
        flat += IsLineBreak(d.CodePoint) ? U' ' : d.CodePoint;
    }
    const auto first = std::find_if_not(flat.begin(), flat.end(), IsWhiteSpace);
    if (first == flat.end()) return "-";
    const auto last = std::find_if_not(flat.rbegin(), flat.rend(), IsWhiteSpace).base();
    const std::u32string_view trimmed(&*first, static_cast<std::size_t>(last - first));

    if (trimmed.find_first_of(U"\\/@") != std::u32string_view::npos) return "[已遮蔽]";
    std::string out;
    std::size_t units = 0;
    for (char32_t cp : trimmed) {
        // "|" separates the fields of report lines; the fullwidth bar reads the same.
        if (cp == U'|') cp = U'\uFF5C';
        units += UnitsOf(cp);
        if (units > maxLength) break;
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace DiagnosticPrivacy
}  // namespace Tovra::Core::Diagnostics
