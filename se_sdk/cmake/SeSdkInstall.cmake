# se_sdk as an installed package, component "sdk":
#   include/se_sdk/         the headers
#   share/se_sdk/src/       the sources a module compiles: the framework, the
#                           assertion report, DllMain
#   lib/cmake/se_sdk/       se_sdkConfig.cmake, its version, SeAddModule.cmake
#                           and SeExactMath.cmake, and mingw-i686.cmake, the
#                           toolchain of the 32-bit Windows build
# The package ships sources rather than a built library: a module is built
# with the project's own toolchain (natively, or as the 32-bit PE under
# MinGW), and se_sdkConfig.cmake builds the framework the same way. Either
# way the project gets the targets this folder defines, and se_add_module.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(SE_SDK_INSTALL_CMAKE_DIR lib/cmake/se_sdk)
# The kit's own version: its binary interface and its CMake functions.
set(SE_SDK_VERSION 1.0.0)
# The source lists from the targets themselves, so that a new file is
# installed without a second list to keep.
function(se_sdk_sources out)
  set(files "")
  foreach(target ${ARGN})
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      cmake_path(GET source FILENAME name)
      list(APPEND files ${name})
    endforeach()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
se_sdk_sources(SE_SDK_FRAMEWORK_SOURCES se_sdk)
se_sdk_sources(SE_SDK_REPORT_SOURCES se_assert_report)
set(SE_SDK_DLL_MAIN_SOURCES dll_main.cpp)

file(GLOB headers ${CMAKE_CURRENT_LIST_DIR}/../*.h)
install(FILES ${headers} DESTINATION include/se_sdk COMPONENT sdk)
set(installed_sources "")
foreach(name ${SE_SDK_FRAMEWORK_SOURCES} ${SE_SDK_REPORT_SOURCES} ${SE_SDK_DLL_MAIN_SOURCES})
  list(APPEND installed_sources ${CMAKE_CURRENT_LIST_DIR}/../${name})
endforeach()
install(FILES ${installed_sources} DESTINATION share/se_sdk/src COMPONENT sdk)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/se_sdkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/se_sdkConfig.cmake
  INSTALL_DESTINATION ${SE_SDK_INSTALL_CMAKE_DIR})
# Sources serve every target, so a 64-bit build's install serves the 32-bit
# Windows one too.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/se_sdkConfigVersion.cmake
  VERSION ${SE_SDK_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/se_sdkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/se_sdkConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/SeAddModule.cmake ${CMAKE_CURRENT_LIST_DIR}/SeExactMath.cmake
  ${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake
  DESTINATION ${SE_SDK_INSTALL_CMAKE_DIR} COMPONENT sdk)
