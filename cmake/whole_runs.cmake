# Runs one test executable whole, in one process, or shuffled with one seed: cases must not
# depend on what an earlier case of the process left behind, nor on the order.
#   -DCOMMAND=<emulator;executable>  [-DSEED=<seed>: shuffled with that seed; else whole]
# The run says how to repeat it; when it fails, the test ends with its output.
cmake_minimum_required(VERSION 3.25)

if(DEFINED SEED)
  set(arguments --gtest_shuffle --gtest_random_seed=${SEED})
  set(what "shuffled with seed ${SEED}")
else()
  set(arguments)
  set(what "run whole")
endif()
string(REPLACE ";" " " shown "${COMMAND};${arguments}")
message(STATUS "${what}: ${shown}")
execute_process(COMMAND ${COMMAND} ${arguments}
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status STREQUAL "0")
  message("${output}")
  message(FATAL_ERROR "${what} failed (${status}); repeat it with: ${shown}")
endif()
string(REGEX MATCH "\\[  PASSED  \\] [0-9]+ tests?" passed "${output}")
message(STATUS "${what}: ${passed}")
