#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace Tovra::Tray::Windows::PanelIcon {

inline constexpr const wchar_t* ResourceName = L"Tovra.PanelIcon";

// The byte length of the logo resource in the module, or -1 when it has none (the self-check
// reports both).
long long ResourceLength(HMODULE module);
// The logo's 16384 bytes from the module's resource. InvalidOperationError when the resource is
// missing or shorter.
std::vector<std::uint8_t> Load(HMODULE module);
// The program's own logo, read once for the process's life; every use after a failed read fails
// the same way. Any thread.
const std::vector<std::uint8_t>& Pixels();

}  // namespace Tovra::Tray::Windows::PanelIcon
