# cmake -DSOURCE=<this folder> -DSE_SDK=<se_sdk folder> -DBUILD_TREE=<the
# project's build tree> -DWORK=<scratch folder> -DCXX=<compiler> -P this file
#
# Builds the outside project twice: with se_sdk by add_subdirectory, and
# against se_sdk installed (component sdk) from the build tree into a prefix
# of its own. Each must give a Module.sep that exports main and nothing else.
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed:\n${out}")
  endif()
endfunction()

function(check_module path)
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

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/by-subdirectory -DCMAKE_CXX_COMPILER=${CXX}
  -DSE_SDK_SOURCE_DIR=${SE_SDK})
run(${CMAKE_COMMAND} --build ${WORK}/by-subdirectory)
check_module(${WORK}/by-subdirectory/half_gain/Module.sep)

run(${CMAKE_COMMAND} --install ${BUILD_TREE} --component sdk --prefix ${WORK}/prefix)
foreach(file include/se_sdk/se_module_entry.h include/se_sdk/se_pin_table.h
    share/se_sdk/src/SEModule_base.cpp share/se_sdk/src/se_assert_report.cpp
    share/se_sdk/src/dll_main.cpp lib/cmake/se_sdk/se_sdkConfig.cmake
    lib/cmake/se_sdk/SeAddModule.cmake)
  if(NOT EXISTS ${WORK}/prefix/${file})
    message(FATAL_ERROR "the sdk component does not install ${file}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/by-package -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run(${CMAKE_COMMAND} --build ${WORK}/by-package)
check_module(${WORK}/by-package/half_gain/Module.sep)
