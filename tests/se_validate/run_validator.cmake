# cmake -DVALIDATOR=<command> -DMODULE=<Module.sep> -DEXIT=<status>
#   -DEXPECT=<file> -P this file
#
# Runs the validator on one module; passes when it exits with EXIT and its
# report holds every line of the EXPECT file (each a regular expression).
separate_arguments(command UNIX_COMMAND "${VALIDATOR}")
execute_process(COMMAND ${command} ${MODULE} RESULT_VARIABLE status OUTPUT_VARIABLE report
  ERROR_VARIABLE errors)
if(NOT status STREQUAL EXIT)
  message(FATAL_ERROR "the validator exited with ${status}, not ${EXIT}:\n${report}${errors}")
endif()
file(STRINGS ${EXPECT} expectations)
foreach(expected ${expectations})
  if(NOT report MATCHES "${expected}")
    message(FATAL_ERROR "the report lacks '${expected}':\n${report}")
  endif()
endforeach()
