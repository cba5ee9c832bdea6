# se_add_lv2_bundle: a module's LV2 bundle, generated at build time.
#
#   se_add_lv2_bundle(<name>
#     MODULE <target>           the se_add_module target whose Module.sep it wraps
#     SIDE_FILE <file>          the rules the pin table cannot give (see
#                               lv2/generic/module_rules.h)
#     [OUTPUT_DIRECTORY <dir>]  where <name>.lv2/ goes; default SE_LV2_BUNDLE_PATH
#     [PLUGIN <target>]         the shared object that serves the plug-in; default
#                               the generic one. Another exports the generic
#                               plug-in's descriptor (generic_plugin.h) beside
#                               plug-ins of its own
#     [MORE_MANIFEST <file>])   Turtle appended to the manifest: the entries of
#                               PLUGIN's other plug-ins
#
# <name>.lv2/ holds manifest.ttl and <name>.ttl, written from the module's
# pin table by se_lv2_ttl; module.rules, the rules with the URI resolved;
# pins.digest, the digest of the table the plug-in checks its module by;
# a copy of the native Module.sep; and the plug-in's shared object, which
# drives it. Target <name>_lv2 builds it.
include_guard(GLOBAL)

function(se_add_lv2_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE;SIDE_FILE;OUTPUT_DIRECTORY;PLUGIN;MORE_MANIFEST"
    "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_MODULE OR NOT arg_SIDE_FILE)
    message(FATAL_ERROR "se_add_lv2_bundle(${name} MODULE <target> SIDE_FILE <file>)")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${SE_LV2_BUNDLE_PATH})
  endif()
  if(NOT arg_PLUGIN)
    set(arg_PLUGIN se_lv2_plugin)
  endif()
  cmake_path(ABSOLUTE_PATH arg_SIDE_FILE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(bundle ${arg_OUTPUT_DIRECTORY}/${name}.lv2)
  # The shared object's file name, as outputs need it before generation.
  get_target_property(binary_name ${arg_PLUGIN} OUTPUT_NAME)
  get_target_property(binary_prefix ${arg_PLUGIN} PREFIX)
  get_target_property(binary_suffix ${arg_PLUGIN} SUFFIX)
  if(NOT binary_name)
    set(binary_name ${arg_PLUGIN})
  endif()
  if(binary_prefix STREQUAL "binary_prefix-NOTFOUND")
    set(binary_prefix ${CMAKE_SHARED_MODULE_PREFIX})
  endif()
  if(NOT binary_suffix)
    set(binary_suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  set(binary ${binary_prefix}${binary_name}${binary_suffix})
  set(generator_options --binary ${binary})
  set(inputs ${arg_SIDE_FILE})
  if(arg_MORE_MANIFEST)
    cmake_path(ABSOLUTE_PATH arg_MORE_MANIFEST BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND generator_options --more-manifest ${arg_MORE_MANIFEST})
    list(APPEND inputs ${arg_MORE_MANIFEST})
  endif()
  set(outputs ${bundle}/manifest.ttl ${bundle}/${name}.ttl ${bundle}/module.rules
    ${bundle}/pins.digest ${bundle}/Module.sep ${bundle}/${binary})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_MODULE}> ${bundle}/Module.sep
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_PLUGIN}> ${bundle}/${binary}
    COMMAND se_lv2_ttl ${generator_options} ${bundle}/Module.sep ${arg_SIDE_FILE} ${bundle} ${name}
    DEPENDS ${arg_MODULE} ${arg_PLUGIN} se_lv2_ttl ${inputs}
    COMMENT "Generating the LV2 bundle ${name}.lv2 from ${arg_MODULE}'s pin table"
    VERBATIM)
  add_custom_target(${name}_lv2 ALL DEPENDS ${outputs})
endfunction()
