/*
 * Renders colours and palettes as text and builds the two theme palettes. Palette::Create picks
 * the dark or light table and puts the accent, either the given one or the table's default, into
 * Accent at full alpha and into AccentSoft as a translucent tint. Status maps a battery tone to
 * one of the palette's colours.
 */
#include "tray/drawing/Color.h"

#include <sstream>

namespace Tovra::Tray {

std::string ToString(const Color& value) {
    std::ostringstream out;
    // Alpha is cast to unsigned so the stream prints a number rather than a character. Rgb and the
    // premultiplied value print in decimal, because the stream's base is never changed.
    out << "Color { Rgb = " << value.Rgb << ", Alpha = " << static_cast<unsigned>(value.Alpha)
        << ", Premultiplied = " << value.Premultiplied() << " }";
    return out.str();
}

Palette Palette::Create(bool dark, std::optional<std::uint32_t> accent) {
    if (dark) {
        // Accent and AccentSoft share this RGB and differ only in alpha.
        const std::uint32_t a = accent.value_or(0x60CDFF);
        return Palette{
            .Ink = { 0xF3F3F3, 0xFF }, .Secondary = { 0xC5C5C5, 0xFF }, .Muted = { 0xA0A0A0, 0xFF },
            .Card = { 0x262626, 0xFF }, .CardStroke = { 0xFFFFFF, 0x14 }, .Chip = { 0x333333, 0xFF },
            .Flyout = { 0x282828, 0xC7 }, .Solid = { 0x2B2B2B, 0xFF }, .Border = { 0xFFFFFF, 0x17 },
            .Layer = { 0xFFFFFF, 0x0D }, .LayerStroke = { 0xFFFFFF, 0x0F }, .Hover = { 0xFFFFFF, 0x0F },
            .Press = { 0xFFFFFF, 0x17 }, .Accent = { a, 0xFF }, .AccentSoft = { a, 0x24 },
            .Warning = { 0xFCE100, 0xFF }, .Low = { 0xFF99A4, 0xFF }, .Charging = { 0x6CCB5F, 0xFF },
            .Idle = { 0x8F8F8F, 0xFF }, .Empty = { 0xFFFFFF, 0x1F }, .ButtonText = { 0x000000, 0xFF },
        };
    }
    const std::uint32_t a = accent.value_or(0x005FB8);
    // The light layer is a translucent white while every other light overlay is black.
    return Palette{
        .Ink = { 0x1B1B1B, 0xFF }, .Secondary = { 0x5E5E5E, 0xFF }, .Muted = { 0x6B6B6B, 0xFF },
        .Card = { 0xFFFFFF, 0xFF }, .CardStroke = { 0x000000, 0x14 }, .Chip = { 0xF0F0F0, 0xFF },
        .Flyout = { 0xF9F9F9, 0xCC }, .Solid = { 0xF9F9F9, 0xFF }, .Border = { 0x000000, 0x1A },
        .Layer = { 0xFFFFFF, 0x9E }, .LayerStroke = { 0x000000, 0x0D }, .Hover = { 0x000000, 0x0A },
        .Press = { 0x000000, 0x12 }, .Accent = { a, 0xFF }, .AccentSoft = { a, 0x1F },
        .Warning = { 0x9D5D00, 0xFF }, .Low = { 0xC42B1C, 0xFF }, .Charging = { 0x0F7B0F, 0xFF },
        .Idle = { 0x8A8A8A, 0xFF }, .Empty = { 0x000000, 0x17 }, .ButtonText = { 0xFFFFFF, 0xFF },
    };
}

Color Palette::Status(BatteryTone tone) const noexcept {
    switch (tone) {
        case BatteryTone::Warning: return Warning;
        case BatteryTone::Low: return Low;
        case BatteryTone::Charging: return Charging;
        case BatteryTone::Idle: return Idle;
        // Normal and every tone not listed above land here.
        default: return Accent;
    }
}

std::string ToString(const Palette& p) {
    std::string out = "Palette { ";
    // Lists every Palette member in declaration order. A member added to Palette must also be
    // added here, or it will be missing from the text.
    const std::pair<const char*, const Color*> members[] = {
        { "Ink", &p.Ink }, { "Secondary", &p.Secondary }, { "Muted", &p.Muted }, { "Card", &p.Card },
        { "CardStroke", &p.CardStroke }, { "Chip", &p.Chip }, { "Flyout", &p.Flyout }, { "Solid", &p.Solid },
        { "Border", &p.Border }, { "Layer", &p.Layer }, { "LayerStroke", &p.LayerStroke }, { "Hover", &p.Hover },
        { "Press", &p.Press }, { "Accent", &p.Accent }, { "AccentSoft", &p.AccentSoft }, { "Warning", &p.Warning },
        { "Low", &p.Low }, { "Charging", &p.Charging }, { "Idle", &p.Idle }, { "Empty", &p.Empty },
        { "ButtonText", &p.ButtonText },
    };
    bool first = true;
    for (const auto& [name, color] : members) {
        // The separator goes before every entry except the first, giving "Palette { Ink = …,
        // Secondary = … }".
        out += first ? "" : ", ";
        out += name;
        out += " = " + ToString(*color);
        first = false;
    }
    return out + " }";
}

}  // namespace Tovra::Tray
