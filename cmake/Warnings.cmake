# Every target of ours gets the same warnings, and they are errors: the build stays at zero.
add_library(tovra_warnings INTERFACE)
target_compile_options(tovra_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                       $<$<CXX_COMPILER_ID:Clang>:-Wno-potentially-evaluated-expression>)
# The ThreadSanitizer build looks for races: the warnings its optimizer adds are the other builds' to judge.
if(NOT TOVRA_TSAN)
  target_compile_options(tovra_warnings INTERFACE -Werror)
endif()

if(TOVRA_SANITIZE)
  # UBSan only reports and carries on unless told not to recover; we want the first report to fail.
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  # Not position-independent: a position-independent test executable with the sanitizers carried
  # three million relocations that every test's process applied at start (0.9 CPU-seconds of the
  # tray tests' 1.0 before a test ran; 0.35 without them).
  add_link_options(${_san} -no-pie)
endif()

if(TOVRA_TSAN)
  # ThreadSanitizer cannot share a build with AddressSanitizer. -O1 keeps the runs within reach; at
  # -O1 with the instrumentation g++ 12 takes some std::optional reads for uninitialized, wrongly,
  # so that warning is off here.
  if(TOVRA_SANITIZE)
    message(FATAL_ERROR "TOVRA_TSAN and TOVRA_SANITIZE exclude each other")
  endif()
  set(_tsan -fsanitize=thread -fno-omit-frame-pointer -O1 -g -Wno-maybe-uninitialized)
  add_compile_options(${_tsan})
  add_link_options(${_tsan})
endif()

if(WIN32)
  # Windows 10 1809 and later; x64 only. Linked statically so Tovra.exe needs no DLL beside it.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000006)
  add_link_options(-static)
endif()
