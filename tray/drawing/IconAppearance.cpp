/*
 * Writes an IconAppearance as one log line, printing each empty optional as none and the tone as
 * its integer value.
 */
#include "tray/drawing/IconAppearance.h"

#include <sstream>

namespace Tovra::Tray {

std::string ToString(const IconAppearance& v) {
    std::ostringstream out;
    auto optional = [&out](const std::optional<int>& value) {
        if (value) out << *value;
        else out << "none";
    };
    out << "IconAppearance { Percentage = ";
    optional(v.Percentage);
    // Kind is named through Core::ToString only when present.
    out << ", Tone = " << static_cast<int>(v.Tone) << ", FillInk = " << ToString(v.FillInk) << ", Kind = "
        << (v.Kind ? Core::ToString(*v.Kind) : std::string_view("none")) << ", DimInk = " << ToString(v.DimInk)
        << ", FillPercentage = ";
    optional(v.FillPercentage);
    out << " }";
    return out.str();
}

}  // namespace Tovra::Tray
