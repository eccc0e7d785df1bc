/*
 * Upper-cases one UTF-16 unit by a linear search of a table of ranges. Each range maps its units
 * by adding a fixed Delta, and units outside every range come back unchanged.
 */
#include "tray/base/InvariantCase.h"

namespace Tovra::Tray {

namespace {
// Lower-case ranges: every unit (Step 1) or every other unit from First (Step 2) maps to unit + Delta.
struct UpperRange {
    char16_t First, Last;
    int Step, Delta;
};
constexpr UpperRange UpperTable[] = {
    { 0x0061, 0x007A, 1, -32 },  { 0x00B5, 0x00B5, 1, 743 },   { 0x00E0, 0x00F6, 1, -32 },
    { 0x00F8, 0x00FE, 1, -32 },  { 0x00FF, 0x00FF, 1, 121 },   { 0x0101, 0x012F, 2, -1 },
    { 0x0131, 0x0131, 1, -232 }, { 0x0133, 0x0137, 2, -1 },    { 0x013A, 0x0148, 2, -1 },
    { 0x014B, 0x0177, 2, -1 },   { 0x017A, 0x017E, 2, -1 },    { 0x017F, 0x017F, 1, -300 },
    { 0x01CE, 0x01DC, 2, -1 },   { 0x01DF, 0x01EF, 2, -1 },    { 0x01F9, 0x021F, 2, -1 },
    { 0x03AC, 0x03AC, 1, -38 },  { 0x03AD, 0x03AF, 1, -37 },   { 0x03B1, 0x03C1, 1, -32 },
    { 0x03C2, 0x03C2, 1, -31 },  { 0x03C3, 0x03CB, 1, -32 },   { 0x03CC, 0x03CC, 1, -64 },
    { 0x03CD, 0x03CE, 1, -63 },  { 0x0430, 0x044F, 1, -32 },   { 0x0450, 0x045F, 1, -80 },
    { 0x0461, 0x0481, 2, -1 },   { 0x048B, 0x04BF, 2, -1 },    { 0x04D1, 0x04FF, 2, -1 },
    { 0x0561, 0x0586, 1, -48 },  { 0x1E01, 0x1E95, 2, -1 },    { 0x1EA1, 0x1EFF, 2, -1 },
    { 0x2170, 0x217F, 1, -16 },  { 0x24D0, 0x24E9, 1, -26 },   { 0xFF41, 0xFF5A, 1, -32 },
};
}  // namespace

char16_t UpperInvariant(char16_t unit) noexcept {
    for (const auto& range : UpperTable) {
        // The first range containing the unit decides the result. A unit that range skips is not
        // looked up in later ranges.
        if (unit < range.First || unit > range.Last) continue;
        // In a Step 2 range only units an even distance from First change. In { 0x0101, 0x012F, 2,
        // -1 }, 0x0103 gives 0x0102, while 0x0102 is returned as it is.
        if ((unit - range.First) % range.Step != 0) return unit;
        return static_cast<char16_t>(unit + range.Delta);
    }
    return unit;
}

}  // namespace Tovra::Tray
