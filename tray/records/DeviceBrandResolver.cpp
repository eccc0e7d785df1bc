/*
 * Maps a device identity to the maker whose outline is drawn, and names each maker value. Resolve
 * tries the id's adapter prefixes first. When none matches, it works through the name in a fixed
 * order: names that carry two makers go straight to the fallback, then the IsAsusTufOrTx and ROG
 * tests run, then the family test with its line rule, then the LaterRules table. If nothing has
 * matched by then, Bluetooth or Unknown comes from the connection. Every text test uses one
 * case-folding byte search, either as a plain substring test or as a whole-word test bounded by
 * ASCII letters and digits.
 */
#include <algorithm>
#include <array>

#include "core/Text.h"
#include "tray/records/DeviceBrand.h"

namespace Tovra::Tray {

using Core::AsciiUpper;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::StartsWithIgnoreCase;

std::string_view ToString(DeviceBrand value) noexcept {
    // Indexed by the enumeration's numeric value, so the entries must stay in member order; the
    // array is sized by DeviceBrandCount.
    static constexpr std::array<std::string_view, DeviceBrandCount> names{
        "Unknown",    "Bluetooth",   "Razer",    "AsusRog",  "AsusTuf",  "GWolves",    "Logitech", "LogitechG",
        "Astro",      "SonyInzone",  "SteelSeries", "HyperX", "Corsair", "Finalmouse", "Pulsar",   "Hitscan",
        "Glorious",   "EndgameGear", "Cougar",   "Redragon", "Audeze",   "Keychron",   "Atk",      "Vxe",
        "Vgn",        "Scyrox",      "Lamzu",    "WLmouse",  "Mchose",   "Dareu",      "Ajazz",    "Eweadn",
        "Aula",       "AttackShark", "Delux",    "Inphic",   "Rapoo",    "Incott"};
    const auto index = static_cast<std::int32_t>(value);
    // Negative or too-large values, for example static_cast<DeviceBrand>(40), return the first
    // entry, "Unknown".
    return index >= 0 && index < DeviceBrandCount ? names[static_cast<std::size_t>(index)] : names[0];
}

namespace DeviceBrandResolver {
namespace {

// Only ASCII counts, so every byte of a multi-byte UTF-8 character is treated as a word boundary.
bool IsAsciiLetterOrDigit(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Byte-wise search with ASCII letters folded. Texts are UTF-8 and the patterns are whole UTF-8
// sequences, so a match can never start or end inside a character.
std::size_t FindIgnoreCase(std::string_view text, std::string_view pattern, std::size_t from) noexcept {
    // An empty pattern is found at `from` right away, which makes ContainsText true for it;
    // ContainsWord rules that case out before searching.
    if (pattern.size() > text.size()) return std::string_view::npos;
    // Tries each start position from `from` on, comparing the whole pattern at each one.
    for (std::size_t i = from; i + pattern.size() <= text.size(); ++i) {
        if (std::equal(pattern.begin(), pattern.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); })) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool ContainsText(std::string_view text, std::string_view pattern) noexcept {
    return FindIgnoreCase(text, pattern, 0) != std::string_view::npos;
}

// None marks the unused slots of a rule's fixed probe array; Holds returns false for it, so
// padding never matches.
enum class ProbeKind { None, Text, Word };
struct Probe {
    ProbeKind Kind = ProbeKind::None;
    std::string_view Value{};
};
// T probes match anywhere, even inside a longer word; W probes need boundaries, so W("Viper") does
// not match "Vipers".
constexpr Probe T(std::string_view value) { return Probe{ProbeKind::Text, value}; }
constexpr Probe W(std::string_view value) { return Probe{ProbeKind::Word, value}; }

bool Holds(std::string_view name, const Probe& probe) noexcept {
    switch (probe.Kind) {
        case ProbeKind::Text: return ContainsText(name, probe.Value);
        case ProbeKind::Word: return ContainsWord(name, probe.Value);
        case ProbeKind::None: break;
    }
    return false;
}

// One name rule: any of its probes decides for the brand.
struct NameRule {
    DeviceBrand Brand = DeviceBrand::Unknown;
    // Nine is the largest probe count of any rule (the Razer row); shorter rows are padded with
    // None probes.
    std::array<Probe, 9> Probes{};
};

template <std::size_t N>
bool AnyHolds(std::string_view name, const std::array<Probe, N>& probes) noexcept {
    // Stops at the first probe that holds; a row of only None probes never holds.
    return std::any_of(probes.begin(), probes.end(), [&](const Probe& p) { return Holds(name, p); });
}

// The brand rules after the Logitech test. The first rule that holds wins, so a name with words of
// two makers ("Delux" in an ATTACK SHARK name) goes to the earlier row: keep the order.
constexpr std::array<NameRule, 31> LaterRules{{
    {DeviceBrand::SonyInzone, {W("Sony"), W("INZONE"), T("索尼"), T("WH-1000"), T("WF-1000"), T("DualSense")}},
    {DeviceBrand::Razer,
     {W("Razer"), T("雷蛇"), T("BlackShark"), T("DeathAdder"), W("Viper"), T("Basilisk"), T("Huntsman"),
      T("BlackWidow"), T("Barracuda")}},
    {DeviceBrand::GWolves, {T("G-Wolves"), T("GWolves"), T("游狼")}},
    {DeviceBrand::SteelSeries, {T("SteelSeries"), T("赛睿"), W("Arctis"), W("Aerox")}},
    {DeviceBrand::HyperX, {T("HyperX"), T("极度未知")}},
    {DeviceBrand::Corsair, {W("Corsair"), T("海盗船")}},
    {DeviceBrand::Finalmouse, {T("Finalmouse"), T("UltralightX")}},
    {DeviceBrand::Pulsar, {W("Pulsar"), T("脉冲星")}},
    {DeviceBrand::Hitscan, {W("Hitscan")}},
    {DeviceBrand::Glorious, {W("Glorious")}},
    {DeviceBrand::EndgameGear, {T("Endgame Gear"), T("EndgameGear"), W("XM2we")}},
    {DeviceBrand::Cougar, {W("Cougar"), T("骨伽")}},
    {DeviceBrand::Redragon, {W("Redragon"), T("红龙")}},
    {DeviceBrand::Audeze, {W("Audeze")}},
    {DeviceBrand::Keychron, {W("Keychron"), T("渴创")}},
    {DeviceBrand::Atk, {W("ATK")}},
    {DeviceBrand::Vxe, {W("VXE"), W("MAD")}},
    {DeviceBrand::Vgn, {W("VGN")}},
    {DeviceBrand::Scyrox, {W("Scyrox")}},
    {DeviceBrand::Lamzu, {W("Lamzu"), T("兰族")}},
    {DeviceBrand::WLmouse, {T("WLmouse"), T("WL mouse"), T("万灵")}},
    {DeviceBrand::Mchose, {W("MCHOSE"), T("迈从")}},
    {DeviceBrand::Dareu, {W("DAREU"), T("达尔优")}},
    {DeviceBrand::Ajazz, {W("AJAZZ"), T("黑爵")}},
    {DeviceBrand::Eweadn, {W("EWEADN"), T("前行者")}},
    {DeviceBrand::Aula, {W("AULA"), T("狼蛛")}},
    {DeviceBrand::AttackShark, {T("ATTACK SHARK"), T("AttackShark"), T("攻击鲨")}},
    {DeviceBrand::Delux, {W("Delux"), T("多彩")}},
    {DeviceBrand::Inphic, {W("Inphic"), T("英菲克")}},
    {DeviceBrand::Rapoo, {W("Rapoo"), T("雷柏")}},
    {DeviceBrand::Incott, {W("Incott"), T("因科特")}},
}};

// Substring marks of the wider family; several also appear in LogitechGNameTexts, so such a name
// passes IsLogitechDevice and is then sorted into the gaming line.
constexpr std::array<Probe, 16> LogitechNameTexts{
    T("罗技"),          T("MX Keys"),     T("MX Master"),   T("MX Anywhere"), T("MX Vertical"), T("MX Ergo"),
    T("MX Mechanical"), T("ERGO M575"),   T("ERGO K860"),   T("Signature M"), T("Signature K"),
    T("Pebble "),  // the blank keeps "Pebbles" and similar words out
    T("LIGHTSPEED"),    T("POWERPLAY"),   T("SUPERLIGHT"),  T("G PRO")};
// Whole-word model numbers: "G309" matches alone or next to punctuation, but not inside "G3090" or
// "AG309".
constexpr std::array<Probe, 8> LogitechModelWords{W("G309"), W("G435"), W("G515"), W("G522"),
                                                  W("G325"), W("G705"), W("G715"), W("G915")};
// Any of these in the name picks LogitechG over Logitech.
constexpr std::array<Probe, 9> LogitechGNameTexts{T("LIGHTSPEED"), T("POWERPLAY"), T("SUPERLIGHT"),
                                                  T("Logitech G"), T("G PRO"),     T("PRO X"),
                                                  T("PRO 2"),      T("PRO Wireless"), T("PRO Gaming")};

// Last resort once no rule matched: a Bluetooth connection, or an id starting with "bt:" in any
// case, gives Bluetooth; anything else gives Unknown.
DeviceBrand Fallback(const DeviceIdentity& device) {
    if (device.Connection == DeviceConnection::Bluetooth || StartsWithIgnoreCase(device.Id, "bt:")) {
        return DeviceBrand::Bluetooth;
    }
    return DeviceBrand::Unknown;
}

// TUF is a whole word, while the two other texts match anywhere; a bare TX word counts only when
// one of the maker words is also present.
bool IsAsusTufOrTx(std::string_view name) {
    if (ContainsWord(name, "TUF") || ContainsText(name, "TX Gaming") || ContainsText(name, "天选")) return true;
    return ContainsWord(name, "TX") && (ContainsWord(name, "ASUS") || ContainsText(name, "华硕"));
}

// The source label is checked first, then whole maker words in the name, then the product texts
// and model words.
bool IsLogitechDevice(std::string_view name, std::string_view sourceLabel) {
    if (ContainsText(sourceLabel, "罗技") || ContainsWord(sourceLabel, "Logitech")) return true;
    if (ContainsWord(name, "Logitech") || ContainsWord(name, "Logi")) return true;
    return AnyHolds(name, LogitechNameTexts) || AnyHolds(name, LogitechModelWords);
}

// Gaming models are named G and three or four digits (G502 X, g915); "AG502" or "G12345" are not.
bool HasLogitechGModelNumber(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only a G that is not preceded by an ASCII letter or digit starts a candidate, so "AG502"
        // is skipped.
        if (name[i] != 'G' && name[i] != 'g') continue;
        if (i > 0 && IsAsciiLetterOrDigit(name[i - 1])) continue;
        std::size_t digits = 0;
        while (i + 1 + digits < name.size() && IsAsciiDigit(name[i + 1 + digits])) ++digits;
        // A failed run does not stop the scan, and any later G can still qualify.
        if (digits == 3 || digits == 4) return true;
    }
    return false;
}

DeviceBrand ResolveLogitechLine(std::string_view name, std::string_view sourceLabel) {
    // Runs before the gaming tests, so a name with this whole word resolves to Astro even when the
    // receiver label would pick LogitechG.
    if (ContainsWord(name, "ASTRO")) return DeviceBrand::Astro;
    // The receiver's own name tells a gaming receiver apart even when the device name is generic.
    if (ContainsText(sourceLabel, "LIGHTSPEED")) return DeviceBrand::LogitechG;
    // Name marks or a G model number are needed when the label did not settle it; otherwise the
    // result is the general family member.
    if (AnyHolds(name, LogitechGNameTexts) || HasLogitechGModelNumber(name)) return DeviceBrand::LogitechG;
    return DeviceBrand::Logitech;
}

// Asus set means the name picks between AsusTuf and AsusRog; Brand Unknown without Asus sends the
// name and label to ResolveLogitechLine.
struct PrefixRule {
    std::string_view Prefix{};
    DeviceBrand Brand = DeviceBrand::Unknown;  // Unknown: decided by the ASUS or Logitech line rule
    bool Asus = false;
};
// Every prefix ends in a colon and none is the start of another, so the row order does not change
// any result; the prefixes are compared ignoring case.
constexpr std::array<PrefixRule, 17> PrefixRules{{
    {"inzone-h9:", DeviceBrand::SonyInzone},
    {"razer-90b:", DeviceBrand::Razer},
    {"razer-headset:", DeviceBrand::Razer},
    {"ulx:", DeviceBrand::Finalmouse},
    {"corsair:", DeviceBrand::Corsair},
    {"steelseries:", DeviceBrand::SteelSeries},
    {"hyperx:", DeviceBrand::HyperX},
    {"mchose-kb:", DeviceBrand::Mchose},
    {"mchose-mouse:", DeviceBrand::Mchose},
    {"rapoo-vt9:", DeviceBrand::Rapoo},
    {"asus:", DeviceBrand::Unknown, true},
    {"asus-mouse:", DeviceBrand::Unknown, true},
    {"asus-headset:", DeviceBrand::Unknown, true},
    {"asus-omni:", DeviceBrand::Unknown, true},
    {"logitech-headset:", DeviceBrand::Unknown},
    {"logitech-hidpp:", DeviceBrand::Unknown},
    {"logitech-hidpp-direct:", DeviceBrand::Unknown},
}};

}  // namespace

bool ContainsWord(std::string_view text, std::string_view word) noexcept {
    // Also rejects a word longer than the text before any search.
    if (word.empty() || word.size() > text.size()) return false;
    std::size_t from = 0;
    while (true) {
        const std::size_t k = FindIgnoreCase(text, word, from);
        if (k == std::string_view::npos) return false;
        const std::size_t end = k + word.size();
        const bool boundaryBefore = k == 0 || !IsAsciiLetterOrDigit(text[k - 1]);
        const bool boundaryAfter = end == text.size() || !IsAsciiLetterOrDigit(text[end]);
        if (boundaryBefore && boundaryAfter) return true;
        // After a match without boundaries the search resumes at its end: ContainsWord("ATKX ATK",
        // "ATK") fails at 0, where X follows, and succeeds at 5.
        from = end;
    }
}

DeviceBrand Resolve(const std::optional<DeviceIdentity>& device) {
    // An empty optional gives Unknown, not the Bluetooth fallback, because there is no connection
    // to read.
    return device ? Resolve(*device) : DeviceBrand::Unknown;
}

DeviceBrand Resolve(const DeviceIdentity& device) {
    const std::string_view id = device.Id;
    const std::string_view name = device.Name;
    // A missing source label reads as empty, so every label test fails.
    const std::string_view sourceLabel = device.SourceLabel ? std::string_view(*device.SourceLabel) : "";

    for (const auto& rule : PrefixRules) {
        if (!StartsWithIgnoreCase(id, rule.Prefix)) continue;
        // The first matching prefix decides the result at once; name rules below never run for it.
        if (rule.Asus) return IsAsusTufOrTx(name) ? DeviceBrand::AsusTuf : DeviceBrand::AsusRog;
        if (rule.Brand == DeviceBrand::Unknown) return ResolveLogitechLine(name, sourceLabel);
        return rule.Brand;
    }

    // Compx receivers and names that carry two makers are sold under several brands: no tile fits.
    if (ContainsText(name, "Compx 方案")) return Fallback(device);
    // Both texts must be present; a name with only one of them goes on to LaterRules, where the
    // earlier row wins.
    if (ContainsText(name, "ATTACK SHARK") && ContainsText(name, "Delux")) return Fallback(device);
    if (ContainsWord(name, "VXE") && ContainsWord(name, "VGN")) return Fallback(device);
    // Runs before the ROG test, because these names can also carry the maker word, which alone
    // would give AsusRog.
    if (IsAsusTufOrTx(name)) return DeviceBrand::AsusTuf;
    if (ContainsWord(name, "ROG") || ContainsWord(name, "ASUS") || ContainsText(name, "华硕")) {
        return DeviceBrand::AsusRog;
    }
    // Gives the same result as the first test of the line rule, but here it applies even when no
    // family word is present.
    if (ContainsWord(name, "ASTRO")) return DeviceBrand::Astro;
    if (IsLogitechDevice(name, sourceLabel)) return ResolveLogitechLine(name, sourceLabel);
    // Rows are tried in table order and the first with a matching probe wins.
    for (const auto& rule : LaterRules) {
        if (AnyHolds(name, rule.Probes)) return rule.Brand;
    }
    return Fallback(device);
}

}  // namespace DeviceBrandResolver
}  // namespace Tovra::Tray
