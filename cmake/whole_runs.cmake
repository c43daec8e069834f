# Runs one test executable whole, in one process, and then shuffled once for each seed: cases
# must not depend on what an earlier case of the process left behind, nor on the order.
#   -DCOMMAND=<emulator;executable>  -DSEEDS=<seed;seed;...>  -DTIMEOUT=<seconds per run>
# Each run prints how to repeat it; the first run that fails ends the test with its output.
cmake_minimum_required(VERSION 3.25)

set(runs "whole")
foreach(seed IN LISTS SEEDS)
  list(APPEND runs "${seed}")
endforeach()

foreach(run IN LISTS runs)
  if(run STREQUAL "whole")
    set(arguments)
    set(what "run whole")
  else()
    set(arguments --gtest_shuffle --gtest_random_seed=${run})
    set(what "shuffled with seed ${run}")
  endif()
  string(REPLACE ";" " " shown "${COMMAND};${arguments}")
  message(STATUS "${what}: ${shown}")
  execute_process(COMMAND ${COMMAND} ${arguments}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE output
                  ERROR_VARIABLE output
                  TIMEOUT ${TIMEOUT})
  if(NOT status STREQUAL "0")
    message("${output}")
    message(FATAL_ERROR "${what} failed (${status}); repeat it with: ${shown}")
  endif()
  string(REGEX MATCH "\\[  PASSED  \\] [0-9]+ tests?" passed "${output}")
  message(STATUS "${what}: ${passed}")
endforeach()
