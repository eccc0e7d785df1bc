#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Names that devices report about themselves (a HID product string, a Bluetooth friendly name)
// end up in tray tooltips, menus and the saved state. A firmware or a paired phone can put
// anything there, including control characters and bidirectional overrides that make a name
// display as something else. Such names get the same treatment as names read over HID++.
namespace Tovra::Core {

inline constexpr std::size_t kMaxDisplayNameCharacters = 64;

// Removes C0/C1 control characters and the bidirectional embedding, override and isolate marks,
// trims white space and keeps at most kMaxDisplayNameCharacters code points. None when nothing
// usable is left (the caller then uses its generic name).
std::optional<std::string> CleanDisplayName(std::string_view text);

}  // namespace Tovra::Core
