#pragma once
#include <string_view>

// The program's version as the build states it (the CMake project version and its suffix, passed
// in as TOVRA_PRODUCT_VERSION). Everything that shows or sends the version reads it from here.
#ifndef TOVRA_PRODUCT_VERSION
#error "TOVRA_PRODUCT_VERSION is set by the build"
#endif

namespace Tovra::Core {

inline constexpr std::string_view ProgramVersion = TOVRA_PRODUCT_VERSION;

}  // namespace Tovra::Core
