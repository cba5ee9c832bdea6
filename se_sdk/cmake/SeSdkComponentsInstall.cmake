# The package's components, as sources built by the author's project:
#   harness (SeSdkHarness.cmake): the checking harness and the part of the
#     generic host it stands on, for a module's tests;
#       include/se_sdk/harness/   their headers and se_module_test.h
#       share/se_sdk/harness/     their sources
#   lv2 (SeSdkLv2.cmake): the generic LV2 wrapper, its generator and
#     se_add_lv2_bundle, on the instance driver; needs the LV2 headers alone
#       include/se_sdk/lv2/       its headers
#       share/se_sdk/lv2/         its sources and the plug-in's export map
# None of them knows module/ or the tool. Included after host/ and harness/,
# whose files it installs.
include_guard(GLOBAL)

set(SE_SDK_HARNESS_HEADERS harness/module_harness.h harness/canaries.h
  harness/framework_reports.h harness/se_module_test.h host/module_description.h
  host/module_library.h host/pin_table.h host/float_environment.h)
set(SE_SDK_HARNESS_SOURCES harness/module_harness.cpp harness/framework_reports.cpp
  host/module_description.cpp host/module_library.cpp host/pin_table.cpp)
set(SE_SDK_LV2_HEADERS host/instance_driver.h lv2/bundled_module.h lv2/generic/generic_plugin.h
  lv2/generic/module_rules.h lv2/generic/pin_digest.h lv2/generic/plugin_files.h
  lv2/generic/port_layout.h lv2/generic/sample_rates.h lv2/generic/ttl_writer.h)
set(SE_SDK_LV2_SOURCES host/instance_driver.cpp lv2/bundled_module.cpp
  lv2/generic/module_rules.cpp lv2/generic/pin_digest.cpp lv2/generic/port_layout.cpp
  lv2/generic/ttl_writer.cpp)
set(SE_SDK_LV2_PROGRAMS lv2/generic/generator_main.cpp lv2/generic/generic_entry.cpp
  lv2/generic/generic_plugin.cpp lv2/lv2_exports.map)

# Installs the files of the list variable `list` (paths from the project's
# root) into `destination`, and sets `names` to their file names.
function(se_sdk_install_files list destination names)
  set(paths "")
  set(found "")
  foreach(file ${${list}})
    list(APPEND paths ${PROJECT_SOURCE_DIR}/${file})
    cmake_path(GET file FILENAME name)
    list(APPEND found ${name})
  endforeach()
  install(FILES ${paths} DESTINATION ${destination} COMPONENT sdk)
  set(${names} ${found} PARENT_SCOPE)
endfunction()
se_sdk_install_files(SE_SDK_HARNESS_HEADERS include/se_sdk/harness unused)
se_sdk_install_files(SE_SDK_HARNESS_SOURCES share/se_sdk/harness SE_SDK_HARNESS_SOURCE_NAMES)
se_sdk_install_files(SE_SDK_LV2_HEADERS include/se_sdk/lv2 unused)
se_sdk_install_files(SE_SDK_LV2_SOURCES share/se_sdk/lv2 SE_SDK_LV2_SOURCE_NAMES)
se_sdk_install_files(SE_SDK_LV2_PROGRAMS share/se_sdk/lv2 unused)

configure_file(${CMAKE_CURRENT_LIST_DIR}/SeSdkHarness.cmake.in
  ${CMAKE_BINARY_DIR}/se_sdk_package/SeSdkHarness.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SeSdkLv2.cmake.in
  ${CMAKE_BINARY_DIR}/se_sdk_package/SeSdkLv2.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/se_sdk_package/SeSdkHarness.cmake
  ${CMAKE_BINARY_DIR}/se_sdk_package/SeSdkLv2.cmake
  ${PROJECT_SOURCE_DIR}/lv2/generic/SeAddLv2Bundle.cmake
  DESTINATION lib/cmake/se_sdk COMPONENT sdk)
