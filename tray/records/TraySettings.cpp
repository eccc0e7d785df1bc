/*
 * Implements the settings record's queries and copy-returning edits for per-device thresholds,
 * tray membership and aliases, plus the alias cleaner and Normalize, which brings loaded values
 * into range. Every edit returns a changed copy and leaves *this as it was. A map an edit touches
 * is first rebuilt as a case-ignoring copy, so later lookups ignore case whatever mode the source
 * map had. Device ids in the lists are also compared ignoring case, and the text helpers walk
 * UTF-8 one code point at a time with Utf8::Next.
 */
#include "tray/records/TraySettings.h"

#include <algorithm>
#include <cstdlib>

#include "tray/base/UnicodeText.h"
#include "tray/base/Utf8.h"

namespace Tovra::Tray {
namespace {

// CleanAlias cuts aliases longer than this many grapheme clusters down to it.
constexpr std::size_t kMaxAliasClusters = 64;

// Also true for empty text, so empty keys, values and list entries count as blank.
bool IsBlank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (!UnicodeText::IsWhiteSpace(Utf8::Next(text, pos))) return false;
    return true;
}

// start ends just past the last leading white-space code point, and end moves past each later
// non-white code point: "  ab  " gives start 2, end 4, "ab"; all-white text gives an empty view.
std::string_view Trim(std::string_view text) {
    std::size_t start = 0, pos = 0;
    while (pos < text.size() && UnicodeText::IsWhiteSpace(Utf8::Next(text, pos))) start = pos;
    std::size_t end = start;
    for (pos = start; pos < text.size();)
        if (!UnicodeText::IsWhiteSpace(Utf8::Next(text, pos))) end = pos;
    return text.substr(start, end - start);
}

// Code points in this list are removed from aliases; CleanAlias tests IsWhiteSpace first, so a
// code point that counts as white space becomes a blank even if it is listed here.
bool IsDroppedFormatting(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Rebuilds the map with case-ignoring keys in the source order; source keys that differ only in
// case merge, with the later value kept under the first spelling.
template <typename V>
StringMap<V> IgnoreCaseCopy(const StringMap<V>& source) {
    StringMap<V> copy(KeyComparison::IgnoreCase);
    for (const auto& [key, value] : source) copy.Set(key, value);
    return copy;
}

bool ContainsIgnoreCase(const std::vector<std::string>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return Core::EqualsIgnoreCase(e, id); });
}

// Drops every entry equal to id ignoring case, not just the first one.
std::vector<std::string> WithoutIgnoreCase(const std::vector<std::string>& list, std::string_view id) {
    std::vector<std::string> out;
    for (const auto& e : list)
        if (!Core::EqualsIgnoreCase(e, id)) out.push_back(e);
    return out;
}

// Drops blank entries and later duplicates (ignoring case), keeping the order.
std::vector<std::string> DistinctIds(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        if (!IsBlank(e) && !ContainsIgnoreCase(out, e)) out.push_back(e);
    return out;
}

// Returns the PollChoices entry closest to seconds; the 64-bit difference keeps extreme int32
// inputs from overflowing.
std::int32_t NearestPollChoice(std::int32_t seconds) {
    std::int32_t best = TraySettings::PollChoices[0];
    std::int64_t bestDistance = INT64_MAX;
    for (std::int32_t choice : TraySettings::PollChoices) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(seconds) - choice);
        if (distance < bestDistance) {  // strict: on a tie the earlier, smaller choice stays
            best = choice;
            bestDistance = distance;
        }
    }
    return best;
}

bool IsThresholdChoice(std::int32_t value) {
    return std::find(TraySettings::ThresholdChoices.begin(), TraySettings::ThresholdChoices.end(), value) !=
           TraySettings::ThresholdChoices.end();
}

bool EndsWithExe(std::string_view name) {
    // Compares the last four bytes ignoring case, so "Game.EXE" counts.
    return name.size() >= 4 && Core::EqualsIgnoreCase(name.substr(name.size() - 4), ".exe");
}

}  // namespace

// A device's own threshold, looked up as the map compares keys, overrides the global
// LowBatteryThreshold.
std::int32_t TraySettings::ThresholdFor(std::string_view deviceId) const {
    const std::int32_t* own = DeviceThresholds.Find(deviceId);
    return own ? *own : LowBatteryThreshold;
}

// Steps through the choices: no own threshold gives the first choice, each choice moves to the
// next, and the last choice or an unlisted value removes the entry so the global threshold applies
// again.
TraySettings TraySettings::CycleDeviceThreshold(std::string_view deviceId) const {
    TraySettings copy = *this;
    // Converted before the lookup, so the Find ignores case whatever mode the stored map had.
    copy.DeviceThresholds = IgnoreCaseCopy(DeviceThresholds);
    const std::int32_t* current = copy.DeviceThresholds.Find(deviceId);
    if (current == nullptr) {
        copy.DeviceThresholds.Set(deviceId, ThresholdChoices[0]);
        return copy;
    }
    const auto it = std::find(ThresholdChoices.begin(), ThresholdChoices.end(), *current);
    if (it == ThresholdChoices.end() || it + 1 == ThresholdChoices.end()) copy.DeviceThresholds.Remove(deviceId);
    else copy.DeviceThresholds.Set(deviceId, *(it + 1));
    return copy;
}

bool TraySettings::IsInTray(std::string_view deviceId) const {
    return !ContainsIgnoreCase(TrayExcludedDeviceIds, deviceId);
}

// Adding appends the id as given; removing drops every stored spelling that matches ignoring case.
TraySettings TraySettings::ToggleTrayDevice(std::string_view deviceId) const {
    TraySettings copy = *this;
    if (IsInTray(deviceId)) copy.TrayExcludedDeviceIds.emplace_back(deviceId);
    else copy.TrayExcludedDeviceIds = WithoutIgnoreCase(TrayExcludedDeviceIds, deviceId);
    return copy;
}

TraySettings TraySettings::WithAlias(std::string_view deviceId, std::string_view alias) const {
    const std::string cleaned = CleanAlias(alias);
    const std::string* existing = DeviceAliases.Find(deviceId);
    // Returns *this unchanged when the cleaned alias equals the stored one, or when an alias that
    // does not exist is being cleared; the stored lookup uses the source map's own mode.
    if ((existing != nullptr && *existing == cleaned) || (existing == nullptr && cleaned.empty())) return *this;
    TraySettings copy = *this;
    copy.DeviceAliases = IgnoreCaseCopy(DeviceAliases);
    // A value that cleans to empty text removes the alias instead of storing an empty one.
    if (cleaned.empty()) copy.DeviceAliases.Remove(deviceId);
    else copy.DeviceAliases.Set(deviceId, cleaned);
    return copy;
}

TraySettings TraySettings::WithoutDevice(std::string_view deviceId) const {
    const bool hasAlias = DeviceAliases.Contains(deviceId);
    const bool hasThreshold = DeviceThresholds.Contains(deviceId);
    const bool hidden = ContainsIgnoreCase(HiddenDeviceIds, deviceId);
    const bool excluded = ContainsIgnoreCase(TrayExcludedDeviceIds, deviceId);
    if (!hasAlias && !hasThreshold && !hidden && !excluded) return *this;
    // WithAlias with empty text removes the alias and returns a copy, and the steps below edit
    // that copy.
    TraySettings copy = hasAlias ? WithAlias(deviceId, "") : *this;
    if (hasThreshold) {
        copy.DeviceThresholds = IgnoreCaseCopy(DeviceThresholds);
        copy.DeviceThresholds.Remove(deviceId);
    }
    if (hidden) copy.HiddenDeviceIds = WithoutIgnoreCase(HiddenDeviceIds, deviceId);
    if (excluded) copy.TrayExcludedDeviceIds = WithoutIgnoreCase(TrayExcludedDeviceIds, deviceId);
    return copy;
}

std::string TraySettings::CleanAlias(std::string_view alias) {
    std::string mapped;
    mapped.reserve(alias.size());
    for (std::size_t pos = 0; pos < alias.size();) {
        const char32_t c = Utf8::Next(alias, pos);
        // White space becomes one blank, listed code points are dropped, and everything else is
        // re-encoded unchanged.
        if (UnicodeText::IsWhiteSpace(c)) mapped += ' ';
        else if (!IsDroppedFormatting(c)) Utf8::Append(mapped, c);
    }
    std::string joined;
    joined.reserve(mapped.size());
    for (std::size_t pos = 0; pos < mapped.size();) {
        // Splits on blanks and rejoins the words with single blanks, which also trims both ends: "
        // a   b " becomes "a b".
        const std::size_t start = mapped.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        std::size_t end = mapped.find(' ', start);
        if (end == std::string::npos) end = mapped.size();
        if (!joined.empty()) joined += ' ';
        joined.append(mapped, start, end - start);
        pos = end;
    }
    if (joined.empty()) return joined;
    const std::vector<std::size_t> ends = UnicodeText::GraphemeClusterEnds(joined);
    if (ends.size() > kMaxAliasClusters) {
        // ends[63] is the byte end of the 64th cluster, so this keeps exactly 64 clusters; a blank
        // left at the cut is removed.
        joined.resize(ends[kMaxAliasClusters - 1]);
        while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    }
    return joined;
}

TraySettings TraySettings::Normalize() const {
    TraySettings n = *this;

    StringMap<std::string> aliases(KeyComparison::IgnoreCase);
    for (const auto& [key, value] : DeviceAliases) {
        // Entries with a blank key or value are skipped, a value that cleans to nothing is skipped
        // too, and keys equal ignoring case merge into the last value.
        if (IsBlank(key) || IsBlank(value)) continue;
        std::string cleaned = CleanAlias(value);
        if (!cleaned.empty()) aliases.Set(key, std::move(cleaned));
    }

    const std::int32_t poll = NearestPollChoice(PollSeconds);
    // Any mode other than LowestBattery, LegacyPerDevice and out-of-range values included, becomes
    // Custom.
    if (TrayMode != TrayDisplayMode::LowestBattery) n.TrayMode = TrayDisplayMode::Custom;
    // Any value other than TrayIcons becomes Taskbar.
    if (DisplayLocation != TrayDisplayLocation::TrayIcons) n.DisplayLocation = TrayDisplayLocation::Taskbar;
    const auto inRange = [](auto value, int low, int high) {
        const auto number = static_cast<std::int32_t>(value);
        return number >= low && number <= high;
    };
    // Values read outside 1 to 4 are replaced by Auto; the colour and theme ranges below work the
    // same way.
    if (!inRange(TaskbarStyle, 1, 4)) n.TaskbarStyle = TaskbarStripStyle::Auto;
    if (!inRange(TaskbarColor, 1, 8)) n.TaskbarColor = TaskbarStripColorScheme::Auto;
    if (!inRange(Theme, 1, 2)) n.Theme = ThemeMode::Auto;
    n.LowBatteryThreshold = std::clamp(LowBatteryThreshold, 0, 100);
    n.AutoCheckUpdates = AutoUpdateEnabled();
    n.GameEntryReminder = GameEntryReminderEnabled();

    StringMap<std::int32_t> thresholds(KeyComparison::IgnoreCase);
    for (const auto& [key, value] : DeviceThresholds)
        if (!IsBlank(key) && IsThresholdChoice(value)) thresholds.Set(key, value);
    n.DeviceThresholds = std::move(thresholds);

    n.PollSeconds = poll;
    // Game polling is never faster than the normalized regular polling, and is capped at 86400
    // seconds.
    n.GamePollSeconds = std::clamp(GamePollSeconds, poll, 86400);
    n.DeviceAliases = std::move(aliases);

    // Each name is trimmed and loses one ".exe" suffix; names with a path separator and duplicates
    // ignoring case are dropped, so " Game.EXE " becomes "Game".
    std::vector<std::string> games;
    for (const auto& name : GameProcessNames) {
        if (IsBlank(name)) continue;
        std::string_view trimmed = Trim(name);
        if (EndsWithExe(trimmed)) trimmed.remove_suffix(4);
        // Also drops a name that was only ".exe" and is empty once the suffix is gone.
        if (trimmed.empty() || trimmed.find_first_of("/\\") != std::string_view::npos) continue;
        if (!ContainsIgnoreCase(games, trimmed)) games.emplace_back(trimmed);
    }
    n.GameProcessNames = std::move(games);
    // Blank ids and later case-ignoring duplicates are removed from both lists, in their original
    // order.
    n.HiddenDeviceIds = DistinctIds(HiddenDeviceIds);
    n.TrayExcludedDeviceIds = DistinctIds(TrayExcludedDeviceIds);
    return n;
}

std::string_view ToString(TrayDisplayLocation value) {
    switch (value) {
        case TrayDisplayLocation::Taskbar: return "Taskbar";
        case TrayDisplayLocation::TrayIcons: return "TrayIcons";
    }
    // A value outside the enumeration yields an empty view; each ToString below does the same.
    return {};
}
std::string_view ToString(TaskbarStripStyle value) {
    switch (value) {
        case TaskbarStripStyle::Auto: return "Auto";
        case TaskbarStripStyle::Frameless: return "Frameless";
        case TaskbarStripStyle::Capsule: return "Capsule";
        case TaskbarStripStyle::Badges: return "Badges";
        case TaskbarStripStyle::Meter: return "Meter";
    }
    return {};
}
std::string_view ToString(TaskbarStripColorScheme value) {
    switch (value) {
        case TaskbarStripColorScheme::Auto: return "Auto";
        case TaskbarStripColorScheme::Light: return "Light";
        case TaskbarStripColorScheme::Dark: return "Dark";
        case TaskbarStripColorScheme::HighContrast: return "HighContrast";
        case TaskbarStripColorScheme::Monochrome: return "Monochrome";
        case TaskbarStripColorScheme::IceBlue: return "IceBlue";
        case TaskbarStripColorScheme::Sakura: return "Sakura";
        case TaskbarStripColorScheme::Amber: return "Amber";
        case TaskbarStripColorScheme::NeonGreen: return "NeonGreen";
    }
    return {};
}
std::string_view ToString(ThemeMode value) {
    switch (value) {
        case ThemeMode::Auto: return "Auto";
        case ThemeMode::Light: return "Light";
        case ThemeMode::Dark: return "Dark";
    }
    return {};
}
std::string_view ToString(TrayDisplayMode value) {
    switch (value) {
        case TrayDisplayMode::Custom: return "Custom";
        case TrayDisplayMode::LowestBattery: return "LowestBattery";
        case TrayDisplayMode::LegacyPerDevice: return "LegacyPerDevice";
    }
    return {};
}

}  // namespace Tovra::Tray
