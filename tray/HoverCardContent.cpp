/*
 * Builds the derived values, text form and hash of the tray hover card and its rows. Height turns
 * the card's kind, row count and overflow into one number, and OverflowText gives the matching
 * footer. ToString writes every field, and then those two derived values, as one brace-delimited
 * line. The std::hash specializations fold the fields through one mixing step in a fixed order.
 * The anonymous helpers serve both the text and the hash forms.
 */
#include "tray/HoverCardContent.h"

#include <functional>
#include <sstream>

namespace Tovra::Tray {

namespace {

// Values outside the five listed tones fall out of the switch and print as "?";
// ToString(HoverCardKind) below does the same.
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

// Capitalised words rather than the stream's default 1 or 0.
const char* Bool(bool value) { return value ? "True" : "False"; }

// An empty optional prints as nothing, so "Percentage = " followed directly by a comma means no
// level.
std::string Optional(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// Mixes value into seed together with the seed's own shifted bits, so the result depends on call
// order: folding A then B generally differs from B then A, and reordering the calls below changes
// every hash.
void Combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}
template <typename T>
void CombineValue(std::size_t& seed, const T& value) noexcept {
    Combine(seed, std::hash<T>{}(value));
}
// An empty optional folds a fixed constant instead of a hash, so a missing level still moves the
// seed.
void CombineOptional(std::size_t& seed, const std::optional<int>& value) noexcept {
    Combine(seed, value ? std::hash<int>{}(*value) : 0x5A5Aull);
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

// Empty when the count is zero or negative, so no footer text appears; with OverflowCount 3 it
// reads "还有 3 台".
std::string HoverCardContent::OverflowText() const {
    return OverflowCount > 0 ? "还有 " + std::to_string(OverflowCount) + " 台" : std::string();
}

// A Single card is 126, or 144 with a runtime line. A List with 3 rows and an overflow gives 42*3
// + 36 + 24 = 186. Empty, and any kind outside the switch, give 64.
int HoverCardContent::Height() const {
    switch (Kind) {
        case HoverCardKind::Single: return RuntimeLine.empty() ? 126 : 144;
        case HoverCardKind::List:
            return 42 * static_cast<int>(Rows.size()) + 36 + (OverflowCount > 0 ? 24 : 0);
        case HoverCardKind::Empty: break;
    }
    return 64;
}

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
    // Rows are joined by ", " with no leading separator, since i is 0 only for the first row.
    for (std::size_t i = 0; i < value.Rows.size(); ++i) out << (i ? ", " : "") << ToString(value.Rows[i]);
    // The derived OverflowText and Height are printed after the stored fields, so changing Rows,
    // OverflowCount or RuntimeLine also changes those parts of the text.
    out << "], TotalActiveCount = " << value.TotalActiveCount << ", OverflowCount = " << value.OverflowCount
        << ", RuntimeLine = " << value.RuntimeLine << ", Brand = " << ToString(value.Brand)
        << ", OverflowText = " << value.OverflowText() << ", Height = " << value.Height() << " }";
    return out.str();
}

}  // namespace Tovra::Tray

// Enums are hashed as their int values, and every field that the row's ToString prints is folded
// in, in the same order.
std::size_t std::hash<Tovra::Tray::HoverCardRow>::operator()(const Tovra::Tray::HoverCardRow& value) const noexcept {
    using namespace Tovra::Tray;
    std::size_t seed = 0;
    CombineValue(seed, value.DeviceId);
    CombineValue(seed, static_cast<int>(value.Kind));
    CombineValue(seed, value.Name);
    CombineValue(seed, value.StatusText);
    CombineOptional(seed, value.Percentage);
    CombineValue(seed, value.IsEstimated);
    CombineValue(seed, value.ValueText);
    CombineValue(seed, static_cast<int>(value.Tone));
    CombineValue(seed, value.FilledCells);
    CombineValue(seed, value.IsCharging);
    CombineValue(seed, value.IsAsleep);
    CombineValue(seed, static_cast<int>(value.Brand));
    return seed;
}

// The derived OverflowText and Height are not folded; they follow from Kind, Rows, OverflowCount
// and RuntimeLine, which are.
std::size_t std::hash<Tovra::Tray::HoverCardContent>::operator()(
    const Tovra::Tray::HoverCardContent& value) const noexcept {
    using namespace Tovra::Tray;
    std::size_t seed = 0;
    CombineValue(seed, static_cast<int>(value.Kind));
    CombineValue(seed, value.Title);
    CombineValue(seed, static_cast<int>(value.DeviceKind));
    CombineValue(seed, value.DeviceName);
    CombineValue(seed, value.ConnectionTag);
    CombineValue(seed, value.SourceLabel);
    CombineOptional(seed, value.Percentage);
    CombineValue(seed, value.IsEstimated);
    CombineValue(seed, value.ValueText);
    CombineValue(seed, static_cast<int>(value.Tone));
    CombineValue(seed, value.FilledCells);
    CombineValue(seed, value.IsCharging);
    CombineValue(seed, value.StatusLine);
    CombineValue(seed, static_cast<const void*>(&*value.Rows));  // rows compare by identity
    CombineValue(seed, value.TotalActiveCount);
    CombineValue(seed, value.OverflowCount);
    CombineValue(seed, value.RuntimeLine);
    CombineValue(seed, static_cast<int>(value.Brand));
    return seed;
}
