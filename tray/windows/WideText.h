#pragma once

#include <string>
#include <string_view>

#include "core/Utf16Text.h"

// UTF-8, the program's own text, to and from the UTF-16 text of Windows calls.
namespace Tovra::Tray::Windows {

inline std::wstring Wide(std::string_view text) {
    const auto units = Core::Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view text) {
    return Core::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace Tovra::Tray::Windows
