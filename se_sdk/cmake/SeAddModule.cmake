# se_add_module: one module library, Module.sep, for the target in use: an
# ELF shared object natively, the 32-bit PE DLL under the MinGW toolchain
# (which links every binary with -static).
#
#   se_add_module(<target>
#     SOURCES <file>...         the module's sources, SE_MODULE_ENTRY among them
#     [LINK <library>...]       libraries holding more of the module's code
#     [OUTPUT_DIRECTORY <dir>]  where Module.sep goes; default
#                               ${CMAKE_CURRENT_BINARY_DIR}/<target>
#     [ASSERT_REPORT <file>]    another report of failed checks than the
#                               platform's (tests: one that records and returns)
#     [EXPORTS <symbol>...]     more exports after main (ELF: version-script
#                               patterns; Windows: exact names)
#     [UNSANITIZED]             without the sanitizer flags of the directory:
#                               se_sdk's and the LINK libraries' own sources are
#                               compiled into the library instead of linked
#     [MISSING_OVERRIDE_WARNS]) a routine that overrides a virtual of the base
#                               without saying override is a warning, not an
#                               error (for code that cannot change yet)
#
# Every module is named Module.sep, so each one needs a folder of its own.
# Only main is exported (ELF: a generated version script; Windows: a
# generated .def file that names the library "Module.sep" and puts main at
# ordinal 1). The library carries DllMain on Windows, the assertion report,
# and the exactness flags of se_exact_math.
#
# A routine that overrides a virtual of SEModule_base without saying so is a
# compile error: a ProcessSamples named Process, say, would otherwise replace
# the block splitting silently, and no queued event would ever be delivered.
include_guard(GLOBAL)

set(SE_SDK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Gives up the sanitizer flags that the directory's options gave `target`,
# so that it loads into programs without the sanitizer runtime.
function(se_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()

# se_missing_override_checks(<target> [WARN]): overriding without override is
# an error in target's C++ sources (GCC: suggest-override; Clang:
# inconsistent-missing-override), or with WARN a warning.
function(se_missing_override_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WARN" "" "")
  if(arg_WARN)
    set(level "-W")
  else()
    set(level "-Werror=")
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU>:${level}suggest-override>
    $<$<COMPILE_LANG_AND_ID:CXX,Clang,AppleClang>:${level}inconsistent-missing-override>)
endfunction()

function(se_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNSANITIZED;MISSING_OVERRIDE_WARNS"
    "OUTPUT_DIRECTORY;ASSERT_REPORT"
    "SOURCES;LINK;EXPORTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_module(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "se_add_module(${target}): SOURCES is required")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)

  # MODULE: loaded at run time, never linked against, so no import library.
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "Module" PREFIX "" SUFFIX ".sep"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  target_link_libraries(${target} PRIVATE se_exact_math)
  if(arg_MISSING_OVERRIDE_WARNS)
    se_missing_override_checks(${target} WARN)
  else()
    se_missing_override_checks(${target})
  endif()

  set(libraries ${arg_LINK} se_sdk)
  if(arg_ASSERT_REPORT)
    target_sources(${target} PRIVATE ${arg_ASSERT_REPORT})
  else()
    list(APPEND libraries se_assert_report)
  endif()

  if(arg_UNSANITIZED)
    se_without_sanitizers(${target})
    foreach(library ${libraries})
      get_target_property(folder ${library} SOURCE_DIR)
      get_target_property(sources ${library} SOURCES)
      foreach(source ${sources})
        if(source MATCHES "\\.cpp$")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
          target_sources(${target} PRIVATE ${source})
        endif()
      endforeach()
      target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE ${arg_LINK} se_sdk)
    if(NOT arg_ASSERT_REPORT)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:se_assert_report>)
    endif()
  endif()

  if(WIN32)
    set(def "LIBRARY \"Module.sep\"\nEXPORTS\n    main = se_module_main @1\n")
    foreach(symbol ${arg_EXPORTS})
      if(symbol MATCHES "[*?]")
        message(FATAL_ERROR "se_add_module(${target}): Windows exports are exact names: ${symbol}")
      endif()
      string(APPEND def "    ${symbol}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${generated}/Module.def CONTENT "${def}")
    target_sources(${target} PRIVATE ${generated}/Module.def $<TARGET_OBJECTS:se_dll_main>)
  else()
    set(globals "main;")
    foreach(symbol ${arg_EXPORTS})
      string(APPEND globals " ${symbol};")
    endforeach()
    file(CONFIGURE OUTPUT ${generated}/module_exports.map
      CONTENT "{ global: ${globals} local: *; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${generated}/module_exports.map)
    # Every symbol resolved inside the library or by its own dependencies;
    # except under clang's sanitizers, whose runtime the loading program holds.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "${options}" MATCHES "-fsanitize="))
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${generated}/module_exports.map)
  endif()
endfunction()
