# se_add_lv2_bundle: a module's LV2 bundle, generated at build time.
#
#   se_add_lv2_bundle(<name>
#     MODULE <target>           the se_add_module target whose Module.sep it wraps
#     SIDE_FILE <file>          the rules the pin table cannot give (see
#                               lv2/generic/module_rules.h)
#     [OUTPUT_DIRECTORY <dir>]) where <name>.lv2/ goes; default SE_LV2_BUNDLE_PATH
#
# <name>.lv2/ holds manifest.ttl and <name>.ttl, written from the module's
# pin table by se_lv2_ttl; module.rules, the rules with the URI resolved;
# pins.digest, the digest of the table the plug-in checks its module by;
# a copy of the native Module.sep; and the generic plug-in, which drives it.
include_guard(GLOBAL)

function(se_add_lv2_bundle name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE;SIDE_FILE;OUTPUT_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_MODULE OR NOT arg_SIDE_FILE)
    message(FATAL_ERROR "se_add_lv2_bundle(${name} MODULE <target> SIDE_FILE <file>)")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${SE_LV2_BUNDLE_PATH})
  endif()
  cmake_path(ABSOLUTE_PATH arg_SIDE_FILE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(bundle ${arg_OUTPUT_DIRECTORY}/${name}.lv2)
  set(outputs ${bundle}/manifest.ttl ${bundle}/${name}.ttl ${bundle}/module.rules
    ${bundle}/pins.digest ${bundle}/Module.sep ${bundle}/se_module_lv2.so)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_MODULE}> ${bundle}/Module.sep
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:se_lv2_plugin> ${bundle}/se_module_lv2.so
    COMMAND se_lv2_ttl ${bundle}/Module.sep ${arg_SIDE_FILE} ${bundle} ${name}
    DEPENDS ${arg_MODULE} se_lv2_plugin se_lv2_ttl ${arg_SIDE_FILE}
    COMMENT "Generating the LV2 bundle ${name}.lv2 from ${arg_MODULE}'s pin table"
    VERBATIM)
  add_custom_target(${name}_lv2 ALL DEPENDS ${outputs})
endfunction()
