/*
 * Holds the text rules of the diagnostic report and its logs. UTF-8 is converted to UTF-16
 * wherever a length counts, so limits are measured in UTF-16 units and no surrogate pair is cut. A
 * device name is shown only when it sits in one of two built-in lists or in the device catalog;
 * otherwise it becomes a label by kind. SanitizeText ties the rest together: it flattens and trims
 * a text, masks it whole when HoldsPathMark or FindHardwareAddress fires, and otherwise cuts it to
 * the limit.
 */
#include "core/diagnostics/DiagnosticPrivacyText.h"

#include <algorithm>
#include <array>

#include "core/DeviceCatalog.h"
#include "core/Utf16Text.h"

namespace Tovra::Core::Diagnostics {

namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

// The Unicode White_Space characters (all in the BMP), which the trimming of log texts removes.
bool IsWhiteSpace(char16_t unit) noexcept {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
           unit == 0x205F || unit == 0x3000;
}

// Line endings: CR LF, CR, LF, form feed, NEL, line and paragraph separators.
bool IsLineBreak(char16_t unit) noexcept {
    return unit == 0x0A || unit == 0x0D || unit == 0x0C || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// The first `units` units, one fewer when the last would be the first half of a surrogate pair.
std::u16string_view WholePrefix(std::u16string_view text, std::size_t units) noexcept {
    // "a😀" is the units a, D83D, DE00. A limit of 2 would end on D83D, so only "a" is kept; a
    // limit at or past the length keeps everything.
    if (units >= text.size()) return text;
    if (units > 0 && IsHighSurrogate(text[units - 1])) --units;
    return text.substr(0, units);
}

}  // namespace

// Counts after conversion: "中😀" is 1 + 2 = 3 units.
std::size_t Utf16Length(std::string_view text) { return Utf8ToUtf16(text).size(); }

std::string Utf16Prefix(std::string_view text, std::size_t units) {
    return Utf16ToUtf8(WholePrefix(Utf8ToUtf16(text), units));
}

// An empty text has no units, so all_of is true and it counts as blank.
bool IsBlank(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    return std::all_of(units.begin(), units.end(), IsWhiteSpace);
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

// Exact, case-sensitive comparison: a name that differs only in case or by a trailing blank
// matches nothing.
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) noexcept {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// DeviceKind::Other, and any value outside the named cases, falls through to the generic
// peripheral label.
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

bool IsPublicProductName(std::string_view name) noexcept { return Contains(PublicProductNames, name); }

std::string SafeDeviceLabel(const DeviceIdentity& device) {
    const std::string_view name = device.Name;
    // Both lists are checked before the catalog, which is then scanned row by row for a Model
    // equal to the name.
    if (Contains(PublicProductNames, name) || Contains(KnownModelNames, name)) return std::string(name);
    const auto& catalog = Core::DeviceCatalog::Entries();
    if (std::any_of(catalog.begin(), catalog.end(), [name](const DeviceCatalogEntry& row) { return row.Model == name; })) {
        return std::string(name);
    }
    return std::string(KindLabel(device.Kind));
}

namespace {

bool IsAsciiAlnum(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six pairs joined by `separator` starting at `at`, 17 characters.
bool SeparatedAddressAt(std::string_view text, std::size_t at) noexcept {
    constexpr std::size_t kLength = 17;
    if (at + kLength > text.size()) return false;
    // The separator is read at index 2, and every third character after it must equal it. So
    // "01:23:45:67:89:AB" passes and "01:23-45:67:89:AB" fails. All other positions must be hex
    // digits.
    const char separator = text[at + 2];
    if (separator != ':' && separator != '-') return false;
    for (std::size_t i = 0; i < kLength; ++i) {
        const char c = text[at + i];
        if (i % 3 == 2 ? c != separator : !IsHexDigit(c)) return false;
    }
    return true;
}

}  // namespace

bool HoldsPathMark(std::string_view text) noexcept {
    // The ASCII marks are single bytes; the look-alikes are multi-byte UTF-8 sequences, so they
    // are searched as substrings.
    if (text.find_first_of("\\/@") != std::string_view::npos) return true;
    constexpr std::string_view kLookAlikes[] = {"\uFF3C", "\uFF0F", "\u2215", "\u2044", "\uFF20"};
    return std::any_of(std::begin(kLookAlikes), std::end(kLookAlikes),
                       [&](std::string_view mark) { return text.find(mark) != std::string_view::npos; });
}

std::optional<std::pair<std::size_t, std::size_t>> FindHardwareAddress(std::string_view text, std::size_t from) noexcept {
    const auto boundedAfter = [&](std::size_t end) { return end == text.size() || !IsAsciiAlnum(text[end]); };
    for (std::size_t at = from; at < text.size(); ++at) {
        // A start right after an ASCII letter or digit lies inside a longer token and is skipped,
        // so "X001122334455" gives no match.
        if (!IsHexDigit(text[at]) || (at > 0 && IsAsciiAlnum(text[at - 1]))) continue;
        if (SeparatedAddressAt(text, at) && boundedAfter(at + 17)) return std::pair{at, std::size_t{17}};
        std::size_t end = at;
        while (end < text.size() && IsHexDigit(text[end])) ++end;
        // Only a run of exactly 12 hex digits counts. A run of 13 fails here, and every later
        // start inside that run fails the check before it, so none of it is reported.
        if (end - at == 12 && boundedAfter(end)) return std::pair{at, std::size_t{12}};
    }
    return std::nullopt;
}

std::string SanitizeText(const std::optional<std::string>& text, std::size_t maxLength) {
    return text ? SanitizeText(std::string_view(*text), maxLength) : std::string("-");
}

std::string SanitizeText(std::string_view text, std::size_t maxLength) {
    // Worked in UTF-16 units, the units the length limit counts.
    const std::u16string units = Utf8ToUtf16(text);
    std::u16string flat;
    flat.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // On CR LF the LF is skipped and the CR alone becomes one blank in the next test. A lone
        // CR or LF becomes one blank each, so "a\r\nb" gives "a b".
        if (unit == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') ++i;  // CR LF is one line ending
        if (IsLineBreak(unit)) {
            flat += u' ';
        } else if (unit == u'|') {
            flat += u'\uFF5C';  // "|" separates the fields of report lines; the fullwidth bar reads the same
        } else {
            flat += unit;
        }
    }
    // Trimming uses the wider Unicode white-space set, so a text of ideographic spaces only also
    // gives "-".
    const auto first = std::find_if_not(flat.begin(), flat.end(), IsWhiteSpace);
    if (first == flat.end()) return "-";
    const auto last = std::find_if_not(flat.rbegin(), flat.rend(), IsWhiteSpace).base();
    const std::u16string_view trimmed(&*first, static_cast<std::size_t>(last - first));
    const auto whole = Utf16ToUtf8(trimmed);
    // The check runs on the whole trimmed text before any cut, so a path lying past maxLength
    // still masks the whole text.
    if (HoldsPathMark(whole) || FindHardwareAddress(whole)) return "[已遮蔽]";
    // The cut counts UTF-16 units and backs off one unit rather than end on a high surrogate.
    return Utf16ToUtf8(WholePrefix(trimmed, maxLength));
}

}  // namespace DiagnosticPrivacy
}  // namespace Tovra::Core::Diagnostics
