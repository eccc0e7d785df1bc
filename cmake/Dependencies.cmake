# GoogleTest: the host build uses Debian's packaged library; the cross build compiles the sources.
if(WIN32)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest SYSTEM EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
endif()

# The test helpers in the cross build link gmock from the compiled sources; on the host from Debian.
add_library(tovra_gtest INTERFACE)
if(WIN32)
  target_link_libraries(tovra_gtest INTERFACE gtest_main gmock)
else()
  target_link_libraries(tovra_gtest INTERFACE GTest::gtest_main GTest::gmock Threads::Threads)
endif()

# Platform libraries each layer may call: Windows system libraries in the cross build; on the host
# OpenSSL libcrypto (hashing) and ICU (text segmentation) stand in for CNG and the system ICU.
add_library(tovra_platform INTERFACE)
if(WIN32)
  target_link_libraries(tovra_platform INTERFACE hid setupapi cfgmgr32 bcrypt ole32 oleaut32 uuid dwmapi wtsapi32 d2d1 dwrite windowscodecs gdi32 user32 shell32 shcore)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(ICU REQUIRED COMPONENTS uc)
  target_link_libraries(tovra_platform INTERFACE OpenSSL::Crypto ICU::uc Threads::Threads)
endif()
