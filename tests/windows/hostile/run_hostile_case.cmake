# Runs one case of the hostile matrix (PROGRAM: emulator, program and its
# arguments) and judges it from the outside. A case whose model announced a
# report must end with exit code 3 and the platform's report of exactly that
# expression; any other must end with exit code 0 and "case done".
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\r" "" errors "${errors}")
set(said "exit ${status}\nstdout:\n${output}\nstderr:\n${errors}")
if(output MATCHES "expect report: ([^\n]*) \\(in [^)]*\\)")
  set(expression "${CMAKE_MATCH_1}")
  string(FIND "${errors}" "Assertion failed: ${expression}, file SEModule_base, line " at)
  if(NOT status EQUAL 3 OR at EQUAL -1)
    message(FATAL_ERROR "the case must end with the report \"${expression}\":\n${said}")
  endif()
  message(STATUS "reported as the model said: ${expression}")
else()
  if(NOT status EQUAL 0 OR NOT output MATCHES "case done")
    message(FATAL_ERROR "the case must run through without a report:\n${said}")
  endif()
  message(STATUS "ran through without a report")
endif()
