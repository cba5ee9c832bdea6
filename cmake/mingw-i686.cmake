# Cross-builds the 32-bit Windows tree with MinGW-w64.
#
# The -posix compilers, because GoogleTest needs std::mutex and one tree has
# one compiler. Every binary links with -static: with the posix thread model
# -static-libgcc -static-libstdc++ alone would still import
# libwinpthread-1.dll, and the DLL the host loads must need nothing beyond
# the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(LEVELHAWK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LEVELHAWK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEVELHAWK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LEVELHAWK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LEVELHAWK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Test programs run under Wine in a prefix of their own, quietly.
# LEVELHAWK_WINEPREFIX defaults to build/wineprefix beside this tree.
if(NOT LEVELHAWK_WINEPREFIX)
  get_filename_component(LEVELHAWK_WINEPREFIX "${CMAKE_BINARY_DIR}/../wineprefix" ABSOLUTE)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${LEVELHAWK_WINEPREFIX} WINEDEBUG=-all wine)

# Test discovery asks the programs for their tests under Wine when ctest
# runs, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
