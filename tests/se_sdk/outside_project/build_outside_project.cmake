# cmake -DSOURCE=<this folder> -DSE_SDK=<se_sdk folder> -DBUILD_TREE=<the
# project's build tree> -DWORK=<scratch folder> -DCXX=<compiler>
#   [-DMINGW=ON] -P this file
#
# Builds the outside project with se_sdk by add_subdirectory, and against
# se_sdk installed (component sdk) from the build tree into a prefix of its
# own; with MINGW, also for 32-bit Windows against that install, with the
# toolchain file it holds and the one configure line the authors' page
# gives. Each build must give a Module.sep that exports main and nothing
# else, compiled with the exactness flags although the project sets none.
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed:\n${out}")
  endif()
endfunction()

function(check_elf_module path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no ${path}")
  endif()
  execute_process(COMMAND nm -D --defined-only ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  if(NOT status EQUAL 0 OR NOT names STREQUAL "main")
    message(FATAL_ERROR "${path} exports '${names}', not main alone")
  endif()
endfunction()

# main alone at ordinal 1 of an export directory named Module.sep, and no
# imports beyond the system's KERNEL32.dll and msvcrt.dll.
function(check_pe_module path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no ${path}")
  endif()
  execute_process(COMMAND i686-w64-mingw32-objdump -p ${path} OUTPUT_VARIABLE dump
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${path}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(SORT imports)
  if(NOT imports STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
    message(FATAL_ERROR "${path} imports ${imports}")
  endif()
  # The name table's rows: a tab, "[ n]" and the name (the address table's
  # rows go on with "+base", relocations start with "reloc").
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^+\n][^\n]*" names "${dump}")
  string(STRIP "${names}" names)
  if(NOT names STREQUAL "[   0] main" OR NOT dump MATCHES "Ordinal Base[ \t]+1\n"
      OR NOT dump MATCHES "Name [ \t0-9a-f]+ Module\\.sep\n")
    message(FATAL_ERROR "${path} does not export main alone at ordinal 1 as Module.sep: ${names}")
  endif()
endfunction()

# The compile command of HalfGain.cpp holds every flag of "${ARGN}".
function(check_flags tree)
  file(READ ${tree}/compile_commands.json commands)
  string(REGEX MATCH "\"command\": \"[^\"]*HalfGain\\.cpp[^\"]*\"" command "${commands}")
  if(NOT command)
    message(FATAL_ERROR "no compile command for HalfGain.cpp in ${tree}")
  endif()
  foreach(flag ${ARGN})
    string(FIND "${command}" " ${flag} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "HalfGain.cpp compiled without ${flag}: ${command}")
    endif()
  endforeach()
endfunction()

set(exact_flags -ffp-contract=off -Werror=suggest-override)

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/by-subdirectory -DCMAKE_CXX_COMPILER=${CXX}
  -DSE_SDK_SOURCE_DIR=${SE_SDK} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} --build ${WORK}/by-subdirectory)
check_elf_module(${WORK}/by-subdirectory/half_gain/Module.sep)
check_flags(${WORK}/by-subdirectory ${exact_flags})

set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_TREE} --component sdk --prefix ${prefix})
foreach(file include/se_sdk/se_module_entry.h include/se_sdk/se_pin_table.h
    share/se_sdk/src/SEModule_base.cpp share/se_sdk/src/se_assert_report.cpp
    share/se_sdk/src/dll_main.cpp lib/cmake/se_sdk/se_sdkConfig.cmake
    lib/cmake/se_sdk/SeAddModule.cmake lib/cmake/se_sdk/mingw-i686.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the sdk component does not install ${file}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/by-package -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} --build ${WORK}/by-package)
check_elf_module(${WORK}/by-package/half_gain/Module.sep)
check_flags(${WORK}/by-package ${exact_flags})

if(MINGW)
  # The one line: the installed toolchain finds the package beside it.
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/windows
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/se_sdk/mingw-i686.cmake
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  run(${CMAKE_COMMAND} --build ${WORK}/windows)
  check_pe_module(${WORK}/windows/half_gain/Module.sep)
  check_flags(${WORK}/windows ${exact_flags} -msse2 -mfpmath=sse)
endif()
