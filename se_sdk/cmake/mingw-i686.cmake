# Cross-builds for 32-bit Windows with MinGW-w64: the Module.sep a host
# loads, and test programs that run under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=<se_sdk prefix>/lib/cmake/se_sdk/mingw-i686.cmake
#
# Installed beside se_sdkConfig.cmake, it points find_package(se_sdk) at its
# own folder: the toolchain's find root (the MinGW sysroot) would otherwise
# keep the package's prefix out of the search.
#
# The -posix compilers, because GoogleTest needs std::mutex and one tree has
# one compiler. Every binary links with -static: with the posix thread model
# -static-libgcc -static-libstdc++ alone would still import
# libwinpthread-1.dll, and the DLL the host loads must need nothing beyond
# the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(SE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/se_sdkConfig.cmake AND NOT se_sdk_DIR)
  set(se_sdk_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "The se_sdk package of this toolchain")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Test programs run under Wine in a prefix of their own, quietly.
# SE_WINEPREFIX defaults to wineprefix in the build tree.
if(NOT SE_WINEPREFIX)
  set(SE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${SE_WINEPREFIX} WINEDEBUG=-all wine)

# Test discovery asks the programs for their tests under Wine when ctest
# runs, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
