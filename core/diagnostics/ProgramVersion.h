#pragma once
#include <string_view>

// The program's version as the build states it (the project version of the CMake build, passed
// in as TOVRA_VERSION). Everything that shows or sends the version reads it from here.
#ifndef TOVRA_VERSION
#define TOVRA_VERSION "0.0.0"
#endif

namespace Tovra::Core {

inline constexpr std::string_view ProgramVersion = TOVRA_VERSION;

}  // namespace Tovra::Core
