/*
 * Turns hover card values into debug text, derives the overflow label and the card's pixel height,
 * and supplies the std::hash specialisations. The anonymous helpers give enum, bool and optional
 * fields a printable or hashable form. HashAll feeds every argument through CombineOne from left
 * to right, so the member order in each hash call fixes the result.
 */
#include "tray/text/HoverCardContent.h"

#include <functional>
#include <sstream>
#include <type_traits>

namespace Tovra::Tray {

namespace {

// Each BatteryTone enumerator has a case, so "?" appears only for a value cast in from outside the
// enumeration.
std::string_view ToneName(BatteryTone tone) {
    switch (tone) {
        case BatteryTone::Normal: return "Normal";
        case BatteryTone::Warning: return "Warning";
        case BatteryTone::Low: return "Low";
        case BatteryTone::Charging: return "Charging";
        case BatteryTone::Idle: return "Idle";
    }
    return "?";
}

const char* Bool(bool value) { return value ? "True" : "False"; }

// An absent value prints as nothing, so the text reads "Percentage = ," with no number.
std::string Optional(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// The shifts of the running seed make the result depend on the order in which values arrive, so
// swapped members hash differently.
void Combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}
template <typename T>
void CombineOne(std::size_t& seed, const T& value) noexcept {
    // Enums hash through their underlying integer. An empty optional<int> contributes the constant
    // 0x5A5A, so an absent level still changes the seed.
    if constexpr (std::is_enum_v<T>) {
        Combine(seed, std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_same_v<T, std::optional<int>>) {
        Combine(seed, value ? std::hash<int>{}(*value) : 0x5A5Aull);
    } else {
        Combine(seed, std::hash<T>{}(value));
    }
}
// The seed starts at 0, and the comma fold applies CombineOne to each argument in turn.
template <typename... T>
std::size_t HashAll(const T&... values) noexcept {
    std::size_t seed = 0;
    (CombineOne(seed, values), ...);
    return seed;
}

}  // namespace

std::string_view ToString(HoverCardKind value) noexcept {
    switch (value) {
        case HoverCardKind::Single: return "Single";
        case HoverCardKind::List: return "List";
        case HoverCardKind::Empty: return "Empty";
    }
    return "?";
}

// A count of zero or less gives an empty string, which is what lets Height add the 24-pixel line
// only when this text is non-empty.
std::string HoverCardContent::OverflowText() const {
    return OverflowCount > 0 ? "还有 " + std::to_string(OverflowCount) + " 台" : std::string();
}

// Worked example: a list with 3 rows and an overflow count of 2 gives 42 * 3 + 36 + 24 = 186.
// Empty and any value outside the enumeration fall through to 64.
int HoverCardContent::Height() const {
    switch (Kind) {
        case HoverCardKind::Single: return RuntimeLine.empty() ? 126 : 144;
        case HoverCardKind::List:
            return 42 * static_cast<int>(Rows.size()) + 36 + (OverflowCount > 0 ? 24 : 0);
        case HoverCardKind::Empty: break;
    }
    return 64;
}

// Fields appear in declaration order, and string fields are written as they are, without quotes or
// escaping.
std::string ToString(const HoverCardRow& value) {
    std::ostringstream out;
    out << "HoverCardRow { DeviceId = " << value.DeviceId << ", Kind = " << Core::ToString(value.Kind)
        << ", Name = " << value.Name << ", StatusText = " << value.StatusText
        << ", Percentage = " << Optional(value.Percentage) << ", IsEstimated = " << Bool(value.IsEstimated)
        << ", ValueText = " << value.ValueText << ", Tone = " << ToneName(value.Tone)
        << ", FilledCells = " << value.FilledCells << ", IsCharging = " << Bool(value.IsCharging)
        << ", IsAsleep = " << Bool(value.IsAsleep) << ", Brand = " << ToString(value.Brand) << " }";
    return out.str();
}

std::string ToString(const HoverCardContent& value) {
    std::ostringstream out;
    out << "HoverCardContent { Kind = " << ToString(value.Kind) << ", Title = " << value.Title
        << ", DeviceKind = " << Core::ToString(value.DeviceKind) << ", DeviceName = " << value.DeviceName
        << ", ConnectionTag = " << value.ConnectionTag << ", SourceLabel = " << value.SourceLabel
        << ", Percentage = " << Optional(value.Percentage) << ", IsEstimated = " << Bool(value.IsEstimated)
        << ", ValueText = " << value.ValueText << ", Tone = " << ToneName(value.Tone)
        << ", FilledCells = " << value.FilledCells << ", IsCharging = " << Bool(value.IsCharging)
        << ", StatusLine = " << value.StatusLine << ", Rows = [";
    // Each row is printed in full through the row overload, with ", " only between rows.
    for (std::size_t i = 0; i < value.Rows.size(); ++i) out << (i ? ", " : "") << ToString(value.Rows[i]);
    // OverflowText and Height are computed at print time, so the output shows what the current
    // Kind, rows and count produce.
    out << "], TotalActiveCount = " << value.TotalActiveCount << ", OverflowCount = " << value.OverflowCount
        << ", RuntimeLine = " << value.RuntimeLine << ", Brand = " << ToString(value.Brand)
        << ", OverflowText = " << value.OverflowText() << ", Height = " << value.Height() << " }";
    return out.str();
}

}  // namespace Tovra::Tray

// Every HoverCardRow member is passed in declaration order; a new member has to be added here as
// well, or rows that differ only in it will always collide.
std::size_t std::hash<Tovra::Tray::HoverCardRow>::operator()(const Tovra::Tray::HoverCardRow& v) const noexcept {
    return Tovra::Tray::HashAll(v.DeviceId, v.Kind, v.Name, v.StatusText, v.Percentage, v.IsEstimated, v.ValueText,
                                v.Tone, v.FilledCells, v.IsCharging, v.IsAsleep, v.Brand);
}

// OverflowText and Height are not hashed because they derive entirely from members that are.
std::size_t std::hash<Tovra::Tray::HoverCardContent>::operator()(
    const Tovra::Tray::HoverCardContent& v) const noexcept {
    // The rows compare by identity, so they hash by the address of their shared list.
    return Tovra::Tray::HashAll(v.Kind, v.Title, v.DeviceKind, v.DeviceName, v.ConnectionTag, v.SourceLabel,
                                v.Percentage, v.IsEstimated, v.ValueText, v.Tone, v.FilledCells, v.IsCharging,
                                v.StatusLine, static_cast<const void*>(&*v.Rows), v.TotalActiveCount,
                                v.OverflowCount, v.RuntimeLine, v.Brand);
}
