# Runs the fuzzer over a fresh work corpus and the committed seeds, with a
# fixed seed. Fails on any finding, and when the seeds were not all run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus-new ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} ${WORK}/corpus-new ${SEEDS} -seed=1 -runs=${RUNS}
          -max_total_time=${SECONDS} -max_len=1024 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix=${WORK}/artifacts/
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" executed "${output}")
string(REGEX MATCH "stat::peak_rss_mb: [0-9]+" peak "${output}")
message(STATUS "${executed}; ${peak}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (status ${status}):\n${output}")
endif()
if(NOT output MATCHES "INITED")
  message(FATAL_ERROR "the seed corpus was not run:\n${output}")
endif()
