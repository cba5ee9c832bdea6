# Cross-builds the 32-bit Windows tree with MinGW-w64: se_sdk's toolchain,
# which the package installs for module authors, with this tree's Wine
# prefix. LEVELHAWK_WINEPREFIX defaults to build/wineprefix beside this tree.
if(NOT LEVELHAWK_WINEPREFIX)
  get_filename_component(LEVELHAWK_WINEPREFIX "${CMAKE_BINARY_DIR}/../wineprefix" ABSOLUTE)
endif()
set(SE_WINEPREFIX ${LEVELHAWK_WINEPREFIX})
include(${CMAKE_CURRENT_LIST_DIR}/../se_sdk/cmake/mingw-i686.cmake)
