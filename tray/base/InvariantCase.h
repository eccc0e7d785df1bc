#pragma once
#include <string>
#include <string_view>

namespace Tovra::Tray {

// Invariant upper-casing of one UTF-16 code unit from a fixed table (Latin, Greek, Cyrillic,
// Armenian, Latin Extended Additional, Roman numerals, circled and full-width letters). The table
// is ours, not the C library's or the system's, so that an icon id computed on any machine, and in
// the host tests, is the same number. Do not "fix" it to follow a locale: ids are kept for the
// process's life and the shell matches icons by them.
char16_t UpperInvariant(char16_t unit) noexcept;

}  // namespace Tovra::Tray
