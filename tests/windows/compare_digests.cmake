# Runs the native scenario_digests on the native Module.sep and the Windows
# one, under Wine, on the Windows Module.sep, and fails unless both print the
# same lines: then the two builds give bit-identical outputs in every
# scenario.
#   NATIVE_PROGRAM, NATIVE_MODULE    the native tree's program and library
#   WINDOWS_PROGRAM, WINDOWS_MODULE  emulator and program; the PE library
cmake_minimum_required(VERSION 3.25)

function(run_digests label program module result)
  execute_process(COMMAND ${program} ${module}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label} scenario_digests failed (${status}):\n${errors}")
  endif()
  # Windows programs end their lines with CR LF.
  string(REPLACE "\r\n" "\n" output "${output}")
  string(REGEX REPLACE "\n$" "" output "${output}")
  if(output STREQUAL "")
    message(FATAL_ERROR "${label} scenario_digests printed nothing")
  endif()
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

run_digests(native "${NATIVE_PROGRAM}" "${NATIVE_MODULE}" native)
run_digests(Windows "${WINDOWS_PROGRAM}" "${WINDOWS_MODULE}" windows)

string(REPLACE "\n" ";" native_lines "${native}")
string(REPLACE "\n" ";" windows_lines "${windows}")
list(LENGTH native_lines native_count)
list(LENGTH windows_lines windows_count)
if(NOT native STREQUAL windows)
  set(differences "")
  foreach(line IN LISTS native_lines)
    list(FIND windows_lines "${line}" found)
    if(found EQUAL -1)
      string(APPEND differences "  native only:  ${line}\n")
    endif()
  endforeach()
  foreach(line IN LISTS windows_lines)
    list(FIND native_lines "${line}" found)
    if(found EQUAL -1)
      string(APPEND differences "  Windows only: ${line}\n")
    endif()
  endforeach()
  message(FATAL_ERROR "the native and Windows builds disagree "
                      "(${native_count} and ${windows_count} lines):\n${differences}")
endif()
message(STATUS "native and Windows agree on ${native_count} scenario digest lines")
